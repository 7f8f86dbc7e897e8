/*
 * Tests how a bench file becomes a QEMU machine and how that machine becomes QEMU's argument list.
 * ParseQemuBench returns no value for text that is not a QEMU machine file, TOML syntax errors
 * included, leaving such text to the simulated bench loader. It throws sim::BenchError with a
 * file:line prefix when a QEMU file breaks a rule. QemuCommandLine's result is checked through
 * helpers that find options and split their comma-separated values, so the tests depend on which
 * options appear, not on their order. QemuBinary chooses the QEMU program.
 */
#include "platform/qemu/qemu_bench_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/qemu/qemu_machine.h"
#include "sim/bench.h"

namespace {

// ---- ParseQemuBench ----

TEST(QemuBenchFile, FullFileParses) {
  // The second tulip's MAC keeps its dashes and capitals as written, while localhost in udp_local
  // is turned into 127.0.0.1.
  const char* text =
      "# two adapters\n"
      "[qemu]\n"
      "description = \"bench 7\"\n"
      "ram_mib = 128\n"
      "dma_base = 0x00400000\n"
      "start_seconds = 45\n"
      "binary = \"/opt/qemu/bin/qemu-system-x86_64\"\n"
      "\n"
      "[[qemu.tulip]]\n"
      "mac = \"02:00:00:00:00:0a\"\n"
      "\n"
      "[[qemu.tulip]]\n"
      "mac = \"02-00-00-00-00-0B\"\n"
      "udp_local = \"localhost:47001\"\n"
      "udp_remote = \"127.0.0.1:47002\"\n";
  const std::optional<QemuMachineSpec> spec = ParseQemuBench(text, "q.toml");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->description, "bench 7");
  EXPECT_EQ(spec->ramMiB, 128u);
  EXPECT_EQ(spec->dmaBase, 0x00400000u);
  EXPECT_EQ(spec->startSeconds, 45);
  EXPECT_EQ(spec->binary, "/opt/qemu/bin/qemu-system-x86_64");
  ASSERT_EQ(spec->tulips.size(), 2u);
  // Neither table names a device, so they take slots 2 and 3.
  EXPECT_EQ(spec->tulips[0].device, 2);
  EXPECT_EQ(spec->tulips[0].mac, "02:00:00:00:00:0a");
  EXPECT_EQ(spec->tulips[0].udpLocal, "");
  EXPECT_EQ(spec->tulips[0].udpRemote, "");
  EXPECT_EQ(spec->tulips[1].device, 3);
  EXPECT_EQ(spec->tulips[1].mac, "02-00-00-00-00-0B");
  EXPECT_EQ(spec->tulips[1].udpLocal, "127.0.0.1:47001");  // written the way QEMU takes it
  EXPECT_EQ(spec->tulips[1].udpRemote, "127.0.0.1:47002");
}

TEST(QemuBenchFile, MinimalFileTakesTheDefaults) {
  const std::optional<QemuMachineSpec> spec =
      ParseQemuBench("[qemu]\n[[qemu.tulip]]\nmac = \"02:00:00:00:00:83\"\n", "q.toml");
  ASSERT_TRUE(spec);
  // A default-constructed spec supplies the expected values, so this test does not fix the
  // numbers.
  const QemuMachineSpec defaults;
  EXPECT_EQ(spec->description, "QEMU PC");
  EXPECT_EQ(spec->binary, "");
  EXPECT_EQ(spec->ramMiB, defaults.ramMiB);
  EXPECT_EQ(spec->dmaBase, defaults.dmaBase);
  EXPECT_EQ(spec->startSeconds, defaults.startSeconds);
  ASSERT_EQ(spec->tulips.size(), 1u);
  EXPECT_EQ(spec->tulips[0].device, 2);
}

TEST(QemuBenchFile, SlotsFollowTheLastOneGiven) {
  const std::optional<QemuMachineSpec> spec = ParseQemuBench(
      "[qemu]\n"
      "[[qemu.tulip]]\nmac = \"02:00:00:00:00:01\"\ndevice = 0x10\n"
      "[[qemu.tulip]]\nmac = \"02:00:00:00:00:02\"\n"
      "[[qemu.tulip]]\nmac = \"02:00:00:00:00:03\"\ndevice = 5\n"
      "[[qemu.tulip]]\nmac = \"02:00:00:00:00:04\"\n"
      "[[qemu.tulip]]\nmac = \"02:00:00:00:00:05\"\ndevice = 31\n",
      "q.toml");
  ASSERT_TRUE(spec);
  std::vector<int> slots;
  for (const QemuTulipSpec& tulip : spec->tulips) slots.push_back(tulip.device);
  // Worked through: 0x10 is 16, and the next table without a device takes 17. An explicit 5 is
  // followed by 6, and the last table gives 31 itself.
  EXPECT_EQ(slots, (std::vector<int>{16, 17, 5, 6, 31}));
}

TEST(QemuBenchFile, LimitsThatStillFit) {
  // The DMA block may end exactly at the top of RAM; start_seconds up to 600.
  const std::optional<QemuMachineSpec> spec = ParseQemuBench(
      "[qemu]\nram_mib = 16\ndma_base = 0xFF0000\nstart_seconds = 600\n[[qemu.tulip]]\nmac = \"02:00:00:00:00:0a\"\n",
      "q.toml");
  ASSERT_TRUE(spec);
  // 16 MiB ends at 0x1000000, and 0xFF0000 plus the 64 KiB block is exactly that.
  EXPECT_EQ(spec->dmaBase, 0xFF0000u);
  EXPECT_EQ(spec->startSeconds, 600);
}

TEST(QemuBenchFile, OtherTextIsLeftToTheSimulatedBenchLoader) {
  // Empty text, the built-in simulated bench and a file with only a [machine] table all give no
  // value rather than an error.
  EXPECT_FALSE(ParseQemuBench("", "q.toml"));
  EXPECT_FALSE(ParseQemuBench(sim::BuiltinBenchText(), "basic.toml"));
  EXPECT_FALSE(ParseQemuBench("[machine]\ndma_base = 0x300000\n", "q.toml"));
  // Syntax errors, even in a file that means to be a QEMU one.
  EXPECT_FALSE(ParseQemuBench("[qemu\n", "q.toml"));
  EXPECT_FALSE(ParseQemuBench("[qemu]\nram_mib = \n[[qemu.tulip]]\nmac = \"02:00:00:00:00:0a\"\n", "q.toml"));
}

// Returns the BenchError message, or "(parsed)" when no exception is thrown, which also covers
// text that yields no value.
std::string ParseError(const std::string& text) {
  try {
    ParseQemuBench(text, "q.toml");
  } catch (const sim::BenchError& e) {
    return e.what();
  }
  return "(parsed)";
}

struct BrokenQemuBench {
  const char* what;
  const char* text;
  const char* error;
};

#define TULIP_A "[[qemu.tulip]]\nmac = \"02:00:00:00:00:0a\"\n"

const BrokenQemuBench kBroken[] = {
    {"unknown key", "[qemu]\nram = 64\n" TULIP_A, "q.toml:2: unknown key \"ram\""},
    {"unknown tulip key", "[qemu]\n" TULIP_A "slot = 3\n", "q.toml:4: unknown key \"slot\""},
    {"extra top-level table", "[qemu]\n" TULIP_A "\n[machine]\ndma_base = 0x300000\n",
     "q.toml:5: unknown table \"machine\" (a QEMU machine file holds only [qemu])"},
    {"simulated tables beside it", "[[function]]\ndevice = 3\n[qemu]\n" TULIP_A,
     "q.toml:1: unknown table \"function\" (a QEMU machine file holds only [qemu])"},
    {"qemu not a table", "qemu = 1\n", "q.toml:1: \"qemu\" must be one [qemu] table"},
    {"no tulip", "\n[qemu]\ndescription = \"x\"\n", "q.toml:2: a QEMU machine needs at least one [[qemu.tulip]]"},
    {"single tulip table", "[qemu]\n[qemu.tulip]\nmac = \"02:00:00:00:00:0a\"\n",
     "q.toml:2: \"tulip\" must be an array of tables, not a table"},
    {"missing mac", "[qemu]\n\n[[qemu.tulip]]\ndevice = 3\n", "q.toml:3: missing key \"mac\""},
    {"mac not a string", "[qemu]\n[[qemu.tulip]]\nmac = 0x02000000000a\n",
     "q.toml:3: \"mac\" must be a string, not an integer"},
    {"bad mac", "[qemu]\n[[qemu.tulip]]\nmac = \"02:00:00:00:0a\"\n",
     "q.toml:3: \"mac\" must be an Ethernet address such as \"02:00:00:00:00:0a\""},
    {"mixed mac separators", "[qemu]\n[[qemu.tulip]]\nmac = \"02:00-00:00:00:0a\"\n",
     "q.toml:3: \"mac\" must be an Ethernet address such as \"02:00:00:00:00:0a\""},
    {"multicast mac", "[qemu]\n[[qemu.tulip]]\nmac = \"03:00:00:00:00:0a\"\n",
     "q.toml:3: \"mac\" is a multicast address; a NIC needs a unicast one"},
    {"broadcast mac", "[qemu]\n[[qemu.tulip]]\nmac = \"ff:ff:ff:ff:ff:ff\"\n",
     "q.toml:3: \"mac\" is a multicast address; a NIC needs a unicast one"},
    {"device 1", "[qemu]\n" TULIP_A "device = 1\n",
     "q.toml:4: \"device\" must be 2 to 31: slots 0 and 1 hold QEMU's bridges"},
    {"device 0", "[qemu]\n" TULIP_A "device = 0\n",
     "q.toml:4: \"device\" must be 2 to 31: slots 0 and 1 hold QEMU's bridges"},
    {"device 32", "[qemu]\n" TULIP_A "device = 32\n", "q.toml:4: \"device\" = 32 is out of range (0 to 31)"},
    {"duplicate device",
     "[qemu]\n" TULIP_A "device = 4\n\n[[qemu.tulip]]\nmac = \"02:00:00:00:00:0b\"\ndevice = 4\n",
     "q.toml:8: two tulips in slot 4 (the first at line 2)"},
    {"default slot already taken",
     "[qemu]\n" TULIP_A "device = 3\n[[qemu.tulip]]\nmac = \"02:00:00:00:00:0b\"\ndevice = 2\n"
     "[[qemu.tulip]]\nmac = \"02:00:00:00:00:0c\"\n",
     "q.toml:8: two tulips in slot 3 (the first at line 2)"},
    {"no slot left after 31", "[qemu]\n" TULIP_A "device = 31\n[[qemu.tulip]]\nmac = \"02:00:00:00:00:0b\"\n",
     "q.toml:5: no free slot is left for this tulip"},
    {"udp_local without udp_remote", "[qemu]\n" TULIP_A "udp_local = \"127.0.0.1:47001\"\n",
     "q.toml:2: a UDP link needs both \"udp_local\" and \"udp_remote\""},
    {"udp_remote without udp_local", "[qemu]\n" TULIP_A "udp_remote = \"127.0.0.1:47002\"\n",
     "q.toml:2: a UDP link needs both \"udp_local\" and \"udp_remote\""},
    {"endpoint without port", "[qemu]\n" TULIP_A "udp_local = \"127.0.0.1\"\nudp_remote = \"127.0.0.1:47002\"\n",
     "q.toml:4: \"udp_local\": \"127.0.0.1\" is not HOST:PORT"},
    {"endpoint port 0", "[qemu]\n" TULIP_A "udp_local = \"127.0.0.1:0\"\nudp_remote = \"127.0.0.1:47002\"\n",
     "q.toml:4: \"udp_local\": port \"0\" of \"127.0.0.1:0\" is not a number from 1 to 65535"},
    {"endpoint off loopback",
     "[qemu]\n" TULIP_A "udp_local = \"127.0.0.1:47001\"\nudp_remote = \"10.0.0.2:47002\"\n",
     "q.toml:5: \"udp_remote\": host \"10.0.0.2\" is not allowed: UDP links use loopback only "
     "(127.0.0.0/8, ::1, localhost)"},
    {"endpoint IPv6", "[qemu]\n" TULIP_A "udp_local = \"[::1]:47001\"\nudp_remote = \"[::1]:47002\"\n",
     "q.toml:4: \"udp_local\": QEMU's UDP link takes IPv4 addresses only"},
    {"ram_mib too small", "[qemu]\nram_mib = 8\n" TULIP_A, "q.toml:2: \"ram_mib\" must be 16 to 2048"},
    {"ram_mib too large", "[qemu]\nram_mib = 4096\n" TULIP_A,
     "q.toml:2: \"ram_mib\" = 4096 is out of range (0 to 2048)"},
    {"ram_mib a string", "[qemu]\nram_mib = \"64\"\n" TULIP_A,
     "q.toml:2: \"ram_mib\" must be an integer, not a string"},
    {"dma_base unaligned", "[qemu]\ndma_base = 0x200800\n" TULIP_A,
     "q.toml:2: \"dma_base\" must be page aligned (a multiple of 0x1000)"},
    {"dma_base below 1 MiB", "[qemu]\ndma_base = 0xF0000\n" TULIP_A,
     "q.toml:2: the 64 KiB DMA block must lie in the guest's RAM from 1 MiB up"},
    {"dma_base past the RAM", "[qemu]\nram_mib = 16\ndma_base = 0xFF1000\n" TULIP_A,
     "q.toml:3: the 64 KiB DMA block must lie in the guest's RAM from 1 MiB up"},
    {"dma_base past the default RAM", "[qemu]\ndma_base = 0x4000000\n" TULIP_A,
     "q.toml:2: the 64 KiB DMA block must lie in the guest's RAM from 1 MiB up"},
    {"start_seconds 0", "[qemu]\nstart_seconds = 0\n" TULIP_A, "q.toml:2: \"start_seconds\" must be 1 to 600"},
    {"start_seconds too large", "[qemu]\nstart_seconds = 601\n" TULIP_A,
     "q.toml:2: \"start_seconds\" = 601 is out of range (0 to 600)"},
};

TEST(QemuBenchFile, BrokenFilesAreRefusedWithFileAndLine) {
  for (const BrokenQemuBench& b : kBroken) EXPECT_EQ(ParseError(b.text), b.error) << b.what;
}

TEST(QemuBenchFile, AtMostEightTulips) {
  // Nine tables with MACs ending 10 to 18. Only the prefix and the text of the error are pinned,
  // not its line.
  std::string text = "[qemu]\n";
  for (int i = 0; i < 9; ++i) text += "[[qemu.tulip]]\nmac = \"02:00:00:00:00:1" + std::to_string(i) + "\"\n";
  const std::string error = ParseError(text);
  EXPECT_EQ(error.rfind("q.toml:", 0), 0u) << error;
  EXPECT_NE(error.find(": at most 8 [[qemu.tulip]] tables"), std::string::npos) << error;
  // Cutting from the last table header leaves eight tables, which parse.
  text.erase(text.rfind("[[qemu.tulip]]"));
  EXPECT_EQ(ParseQemuBench(text, "q.toml")->tulips.size(), 8u);
}

// ---- QemuCommandLine ----

// The value after each occurrence of `option`.
std::vector<std::string> ValuesOf(const std::vector<std::string>& args, const std::string& option) {
  std::vector<std::string> values;
  // The i + 1 < size bound skips an option that ends the list without a value.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) values.push_back(args[i + 1]);
  return values;
}

// "driver,key=value,..." split: the first word under "", the rest by key.
std::map<std::string, std::string> Fields(const std::string& value) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t comma = value.find(',', start);
    const std::string word = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t equals = word.find('=');
    if (first && equals == std::string::npos) {
      fields[""] = word;
    } else {
      fields[word.substr(0, equals)] = equals == std::string::npos ? "" : word.substr(equals + 1);
    }
    first = false;
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// The fields of each -OPTION value whose first word is `driver`.
std::vector<std::map<std::string, std::string>> Objects(const std::vector<std::string>& args, const std::string& option,
                                                        const std::string& driver) {
  std::vector<std::map<std::string, std::string>> out;
  for (const std::string& value : ValuesOf(args, option)) {
    std::map<std::string, std::string> fields = Fields(value);
    // fields[""] is read with operator[], so a value whose first word holds '=' has an empty
    // driver and is skipped.
    if (fields[""] == driver) out.push_back(fields);
  }
  return out;
}

bool Has(const std::vector<std::string>& args, const std::string& word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

// One plain tulip in slot 2 and one UDP-linked tulip in slot 17, whose address must come out in
// hex.
QemuMachineSpec TwoTulips() {
  QemuMachineSpec spec;
  spec.binary = "/opt/qemu/bin/qemu-system-x86_64";
  spec.ramMiB = 128;
  QemuTulipSpec plain;
  plain.device = 2;
  plain.mac = "02:00:00:00:00:0a";
  QemuTulipSpec linked;
  linked.device = 17;
  linked.mac = "02:00:00:00:00:0b";
  linked.udpLocal = "127.0.0.1:47001";
  linked.udpRemote = "127.0.0.1:47002";
  spec.tulips = {plain, linked};
  return spec;
}

TEST(QemuCommandLine, MachineRamQtestAndFirmwareLog) {
  const std::vector<std::string> args =
      QemuCommandLine(TwoTulips(), "/proc/self/fd/7", "orvdiag-qtest-1234", "/proc/self/fd/8");
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args[0], "/opt/qemu/bin/qemu-system-x86_64");

  const std::vector<std::string> machine = ValuesOf(args, "-machine");
  ASSERT_EQ(machine.size(), 1u);
  std::map<std::string, std::string> machineFields = Fields(machine[0]);
  EXPECT_EQ(machineFields[""], "pc");
  const std::string backend = machineFields["memory-backend"];
  ASSERT_FALSE(backend.empty()) << machine[0];

  // The machine's memory-backend must name this file-backed object. Its size matches -m, so the
  // guest RAM is the shared file given as the first path.
  const auto ram = Objects(args, "-object", "memory-backend-file");
  ASSERT_EQ(ram.size(), 1u);
  EXPECT_EQ(ram[0].at("id"), backend);
  EXPECT_EQ(ram[0].at("mem-path"), "/proc/self/fd/7");
  EXPECT_EQ(ram[0].at("share"), "on");
  EXPECT_EQ(ram[0].at("size"), "128M");
  EXPECT_EQ(ValuesOf(args, "-m"), std::vector<std::string>{"128M"});

  EXPECT_EQ(ValuesOf(args, "-accel"), std::vector<std::string>{"tcg"});
  // The qtest channel is an abstract Unix socket, and server=on with wait=off lets QEMU start
  // without waiting for the client.
  const auto qtest = Objects(args, "-qtest", "unix:orvdiag-qtest-1234");
  ASSERT_EQ(qtest.size(), 1u) << "no -qtest unix:orvdiag-qtest-1234";
  EXPECT_EQ(qtest[0].at("abstract"), "on");
  EXPECT_EQ(qtest[0].at("server"), "on");
  EXPECT_EQ(qtest[0].at("wait"), "off");
  EXPECT_TRUE(Has(args, "-nodefaults"));
  EXPECT_EQ(ValuesOf(args, "-display"), std::vector<std::string>{"none"});

  const auto chardev = Objects(args, "-chardev", "file");
  ASSERT_EQ(chardev.size(), 1u);
  EXPECT_EQ(chardev[0].at("path"), "/proc/self/fd/8");
  // Firmware output written to the debug console at port 0x402 goes to the file chardev, which is
  // linked by its id.
  const auto debugcon = Objects(args, "-device", "isa-debugcon");
  ASSERT_EQ(debugcon.size(), 1u);
  EXPECT_EQ(debugcon[0].at("iobase"), "0x402");
  EXPECT_EQ(debugcon[0].at("chardev"), chardev[0].at("id"));
}

TEST(QemuCommandLine, TulipsAndTheirUdpLinks) {
  const std::vector<std::string> args = QemuCommandLine(TwoTulips(), "/r", "q", "/l");
  const auto tulips = Objects(args, "-device", "tulip");
  ASSERT_EQ(tulips.size(), 2u);
  EXPECT_EQ(tulips[0].at("addr"), "02.0");
  EXPECT_EQ(tulips[0].at("mac"), "02:00:00:00:00:0a");
  EXPECT_EQ(tulips[0].count("netdev"), 0u);
  EXPECT_EQ(tulips[1].at("addr"), "11.0");  // QEMU reads the slot in hex
  EXPECT_EQ(tulips[1].at("mac"), "02:00:00:00:00:0b");

  const std::vector<std::string> netdevs = ValuesOf(args, "-netdev");
  // Only the linked tulip gets a socket netdev; the plain one has no netdev field.
  ASSERT_EQ(netdevs.size(), 1u);
  std::map<std::string, std::string> netdev = Fields(netdevs[0]);
  EXPECT_EQ(netdev[""], "socket");
  EXPECT_EQ(netdev["udp"], "127.0.0.1:47002");
  EXPECT_EQ(netdev["localaddr"], "127.0.0.1:47001");
  ASSERT_EQ(tulips[1].count("netdev"), 1u);
  // The netdev's id ties the linked tulip to its UDP socket.
  EXPECT_EQ(tulips[1].at("netdev"), netdev["id"]);
}

TEST(QemuCommandLine, DefaultMachine) {
  const QemuMachineSpec spec = DefaultQemuMachine();
  const std::vector<std::string> args = QemuCommandLine(spec, "/r", "q", "/l");
  const auto tulips = Objects(args, "-device", "tulip");
  ASSERT_EQ(tulips.size(), 1u);
  EXPECT_EQ(tulips[0].at("addr"), "02.0");
  EXPECT_EQ(tulips[0].at("mac"), kDefaultQemuMac);
  EXPECT_TRUE(ValuesOf(args, "-netdev").empty());
  EXPECT_EQ(ValuesOf(args, "-m"), std::vector<std::string>{std::to_string(spec.ramMiB) + "M"});
}

TEST(QemuCommandLine, BinaryFromFileThenEnvironmentThenPath) {
  // The variable is saved so other tests see it as before. If it was unset, the unsetenv below has
  // already left it that way.
  const char* saved = std::getenv("ORVDIAG_QEMU");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  QemuMachineSpec spec = DefaultQemuMachine();

  ::setenv("ORVDIAG_QEMU", "/env/qemu", 1);
  // The environment variable wins over an empty binary field.
  EXPECT_EQ(QemuCommandLine(spec, "/r", "q", "/l")[0], "/env/qemu");
  spec.binary = "/file/qemu";
  // A binary named in the file wins over the environment.
  EXPECT_EQ(QemuBinary(spec), "/file/qemu");
  spec.binary.clear();
  ::setenv("ORVDIAG_QEMU", "", 1);
  // An empty variable counts as unset, which leaves the plain program name to be found on the
  // PATH.
  EXPECT_EQ(QemuBinary(spec), "qemu-system-x86_64");
  ::unsetenv("ORVDIAG_QEMU");
  EXPECT_EQ(QemuBinary(spec), "qemu-system-x86_64");

  if (restore) ::setenv("ORVDIAG_QEMU", restore->c_str(), 1);
}

}  // namespace
