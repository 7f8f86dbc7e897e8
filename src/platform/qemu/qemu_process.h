#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/qemu/child_file.h"

// A QEMU child process that cannot outlive the program: it runs in its own
// process group (a Ctrl-C at the terminal reaches only the program, which
// then stops QEMU itself), it is killed by the kernel when the program dies
// by any means, and it is killed and reaped when this object goes away. Its
// standard output and error are kept for messages.
class QemuProcess {
 public:
  // Starts `argv` (argv[0] looked up on PATH). `inheritedFds` stay open in
  // the child under the same numbers. Throws std::runtime_error when the
  // program cannot be started.
  QemuProcess(const std::vector<std::string>& argv, const std::vector<int>& inheritedFds);
  ~QemuProcess();
  QemuProcess(const QemuProcess&) = delete;
  QemuProcess& operator=(const QemuProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once the child has exited (the exit is then recorded).
  bool Running();
  // "QEMU exited with status N" or "QEMU was killed by signal N", with the
  // last line QEMU printed; empty while it runs.
  std::string ExitDescription();
  // The last non-empty line QEMU printed, if any.
  std::string LastOutputLine() const;
  // Waits up to `milliseconds` for the child to exit by itself; true once it has.
  bool WaitExit(int milliseconds);
  // Kills and reaps the child; idempotent.
  void Stop();

 private:
  pid_t pid_ = -1;
  ChildFile output_{"orvdiag-qemu-output"};
  bool reaped_ = false;
  int status_ = 0;
};
