/*
 * Holds the fixed roff text of the manual page and puts it into a ManualPage: the one-line
 * summary, the synopsis, one section in leading and four in trailing, each a title paired with its
 * body. The bodies are raw strings, so roff's backslash escapes stay as written: \fB starts bold,
 * \fI italic, \fR returns to roman, and \- is a plain hyphen. AddOrvdiagManualSections only
 * assigns fields, so a second call gives the same page.
 */
#include "cli/manual_sections.h"

namespace {

// .PP separates paragraphs. No text line may start with a dot or a quote, since roff would read
// such a line as a request.
constexpr const char* kDescription = R"(\fBorvdiag\fR is the bench and production test program for Orvane's PCI
Ethernet adapters, the R51 and the R83, built on the DEC 21143 controller
with a Level One LXT970 or LXT971 PHY and a 64-word serial EEPROM.
It finds every adapter in the PC, runs the board-level tests
(configuration space, controller registers, EEPROM, PHY, loopbacks),
programs the EEPROM, dumps and writes registers, and runs an echo test
between two machines through its own polled packet engine.
.PP
Results go to standard output line by line (with \fB\-\-results\-file\fR
also to \fIresults.txt\fR); \fB\-\-json\fR prints a machine-readable report
instead, and the exit status says whether everything passed.
.PP
Without \fB\-\-bench\fR the program runs on a built-in simulated bench: a
simulated PC with two R83 boards and an R51 board and an echo station on
their segment. \fB\-\-bench\fR \fIFILE\fR runs on the simulated PC a bench
file describes (examples in \fI/usr/share/orvdiag/bench/\fR),
\fB\-\-bench qemu\fR on the DEC 21143 that QEMU emulates, and
\fB\-\-bench hw\fR on this PC's own adapters through the orvanedrive kernel
module (package \fBorvanedrive\-dkms\fR), as root.
.PP
Global options come before the command, the command's own options after
it. \fB\-\-board\fR \fIBUS\fR:\fISLOT\fR takes the bus and slot in decimal as
\fBorvdiag list\fR shows them; without it a command acts on every listed
board. \fB\-h\fR, \fB\-\-help\fR after any command describes that command.)";

// Each .TP starts a tagged paragraph: the next line (here ".B 0") is the tag, and the lines after
// it are the body.
constexpr const char* kExitStatus = R"(.TP
.B 0
Everything passed.
.TP
.B 1
A test or check failed, or nothing was tested.
.TP
.B 2
Bad options, an unusable bench file, or output that could not be written.
.TP
.B 3
The hardware backend or the PC failed (a state directory that cannot be
made or written included).)";

constexpr const char* kEnvironment = R"(.TP
.B ORVDIAG_STATE_DIR
Where the built-in bench keeps its boards' EEPROM images and the EEPROM
test journal.
.TP
.B XDG_STATE_HOME
Without \fBORVDIAG_STATE_DIR\fR, the state is kept in
\fI$XDG_STATE_HOME/orvdiag\fR, else in \fI~/.local/state/orvdiag\fR.
.TP
.B ORVDIAG_QEMU
The QEMU binary that \fB\-\-bench qemu\fR starts (default
\fBqemu\-system\-x86_64\fR).)";

// Paths and file names are set in italics with \fI or .I, and commands in bold.
constexpr const char* kFiles = R"(.TP
.I results.txt
The results log, appended to in the current directory with
\fB\-\-results\-file\fR.
.TP
.I dump.dbg
Diagnostic output, appended to in the current directory with
\fB\-\-debug\-to\-file\fR.
.TP
.I eeprom\-backup\-*.txt
The old image of a board, saved before \fBeeprom program\fR or an EEPROM
test writes it; \fBeeprom restore \-\-from\fR writes one back.
.TP
.I ~/.local/state/orvdiag/
The built-in bench's board EEPROMs and \fIeeprom\-journal.ini\fR.
.TP
.I global.ini
Read from the current directory by \fBflash\fR (section [Diag]).
.TP
.I /usr/share/orvdiag/bench/
Bench files to start from.
.TP
.I /dev/orvanedrive
The orvanedrive module's device, for \fB\-\-bench hw\fR.
.TP
.I /lib/modules/$(uname \-r)/updates/dkms/orvanedrive.ko
Where DKMS installs the module; \fB\-\-bench hw\fR loads it from beside the
program, from here, or from \fI/lib/modules/$(uname \-r)/extra/\fR when it is
not loaded yet.
.TP
.I /usr/share/doc/orvdiag/
The README and the notes on bench files, faults, QEMU's 21143 and the
module.)";

// References as name(section), with each name in bold.
constexpr const char* kSeeAlso = R"(\fBorvdiag\-gui\fR(1), \fBdkms\fR(8), \fBlspci\fR(8))";

}  // namespace

void AddOrvdiagManualSections(ManualPage& page) {
  page.summary = "bench and production tests for Orvane R51 and R83 Ethernet adapters";
  // An ordinary string, so every roff backslash is doubled. .br breaks the line between the two
  // forms of the command.
  page.synopsisRoff =
      "\\fBorvdiag\\fR [\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
      ".br\n"
      "\\fBorvdiag\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
  page.leading = {{"DESCRIPTION", kDescription}};
  // The trailing sections in the order EXIT STATUS, ENVIRONMENT, FILES, SEE ALSO.
  page.trailing = {{"EXIT STATUS", kExitStatus}, {"ENVIRONMENT", kEnvironment}, {"FILES", kFiles}, {"SEE ALSO", kSeeAlso}};
}
