/*
 * Turns a TOML bench file with a [qemu] table into a QemuMachineSpec, checking each key's range
 * and reporting problems at the offending key's line through sim::BenchEntry. ParseQemuBench
 * checks the top level and reads the machine keys. It then hands each [[qemu.tulip]] table to
 * ReadTulip, with the slot after the previous tulip as its default, and rejects two tulips in one
 * slot.
 */
#include "platform/qemu/qemu_bench_file.h"

#include <map>

#include "sim/bench.h"
#include "sim/bench_registry.h"
#include "sim/echo_station.h"
#include "sim/udp_link.h"

namespace {

constexpr int kFirstFreeSlot = 2;  // 00:00 is the host bridge, 00:01 the ISA bridge
constexpr size_t kMaxTulips = 8;

// Reads an endpoint key the caller has seen present, refuses IPv6, and returns the parsed
// endpoint's text().
std::string ReadEndpoint(const sim::BenchEntry& entry, std::string_view key) {
  const std::string text = *entry.optionalString(key);
  sim::UdpEndpoint endpoint;
  try {
    endpoint = sim::UdpEndpoint::parse(text);
  } catch (const sim::UdpLinkError& e) {
    entry.fail(key, "\"" + std::string(key) + "\": " + e.what());
  }
  if (endpoint.ipv6) entry.fail(key, "\"" + std::string(key) + "\": QEMU's UDP link takes IPv4 addresses only");
  return endpoint.text();
}

QemuTulipSpec ReadTulip(const sim::BenchEntry& entry, int defaultSlot) {
  QemuTulipSpec tulip;
  const uint64_t slot = entry.integer("device", 31, static_cast<uint64_t>(defaultSlot));
  // The default can pass 31: after a tulip at device 31 the next slot is 32, so a following tulip
  // without "device" ends here.
  if (slot > 31) entry.fail("no free slot is left for this tulip");
  if (slot < kFirstFreeSlot) entry.fail("device", "\"device\" must be 2 to 31: slots 0 and 1 hold QEMU's bridges");
  tulip.device = static_cast<int>(slot);

  const std::optional<std::string> mac = entry.optionalString("mac");
  if (!mac) entry.fail("missing key \"mac\"");
  const auto parsed = sim::EchoStation::parseMac(*mac);
  if (!parsed) entry.fail("mac", "\"mac\" must be an Ethernet address such as \"02:00:00:00:00:0a\"");
  // Bit 0 of the first octet marks a group address: "03:00:00:00:00:01" starts with 0x03 and is
  // refused.
  if ((*parsed)[0] & 1) entry.fail("mac", "\"mac\" is a multicast address; a NIC needs a unicast one");
  tulip.mac = *mac;

  // The link keys come as a pair or not at all.
  if (entry.has("udp_local") != entry.has("udp_remote"))
    entry.fail("a UDP link needs both \"udp_local\" and \"udp_remote\"");
  if (entry.has("udp_local")) {
    tulip.udpLocal = ReadEndpoint(entry, "udp_local");
    tulip.udpRemote = ReadEndpoint(entry, "udp_remote");
  }
  return tulip;
}

}  // namespace

std::optional<QemuMachineSpec> ParseQemuBench(std::string_view text, const std::string& name) {
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  const toml::node* node = root.get("qemu");
  if (node == nullptr) return std::nullopt;

  sim::BenchContext context(name);
  // Every top-level key other than "qemu" is an error, reported at its own line.
  for (auto&& [key, value] : root) {
    if (key.str() != "qemu")
      context.fail(static_cast<int>(key.source().begin.line),
                   std::string(value.is_table() || value.is_array_of_tables() ? "unknown table" : "unknown key") +
                       " \"" + std::string(key.str()) + "\" (a QEMU machine file holds only [qemu])");
  }
  const toml::table* table = node->as_table();
  if (table == nullptr) context.fail(static_cast<int>(node->source().begin.line), "\"qemu\" must be one [qemu] table");

  sim::BenchEntry entry(context, *table, {"description", "ram_mib", "dma_base", "start_seconds", "binary", "tulip"});
  QemuMachineSpec spec;
  spec.description = entry.optionalString("description").value_or("QEMU PC");
  spec.binary = entry.optionalString("binary").value_or("");
  spec.ramMiB = static_cast<uint32_t>(entry.integer("ram_mib", 2048, spec.ramMiB));
  if (spec.ramMiB < 16) entry.fail("ram_mib", "\"ram_mib\" must be 16 to 2048");
  spec.dmaBase = static_cast<uint32_t>(entry.integer("dma_base", 0xFFFFFFFF, spec.dmaBase));
  if (spec.dmaBase % 0x1000 != 0) entry.fail("dma_base", "\"dma_base\" must be page aligned (a multiple of 0x1000)");
  // The sum is taken in 64 bits so a dma_base near 4 GiB cannot wrap. With ram_mib 16 the RAM ends
  // at 0x1000000, so 0xFF0000 is the highest dma_base accepted.
  if (spec.dmaBase < 0x100000 || uint64_t{spec.dmaBase} + 0x10000 > (uint64_t{spec.ramMiB} << 20))
    entry.fail("dma_base", "the 64 KiB DMA block must lie in the guest's RAM from 1 MiB up");
  spec.startSeconds = static_cast<int>(entry.integer("start_seconds", 600, static_cast<uint64_t>(spec.startSeconds)));
  if (spec.startSeconds < 1) entry.fail("start_seconds", "\"start_seconds\" must be 1 to 600");

  const std::vector<const toml::table*> tulips = entry.tables("tulip");
  if (tulips.empty()) entry.fail("a QEMU machine needs at least one [[qemu.tulip]]");
  if (tulips.size() > kMaxTulips) entry.fail("tulip", "at most 8 [[qemu.tulip]] tables");
  std::map<int, int> slots;  // slot -> line
  int nextSlot = kFirstFreeSlot;
  for (const toml::table* tulipTable : tulips) {
    sim::BenchEntry tulipEntry(context, *tulipTable, {"mac", "device", "udp_local", "udp_remote"});
    QemuTulipSpec tulip = ReadTulip(tulipEntry, nextSlot);
    // A duplicate slot is refused, naming the first tulip's line.
    if (auto seen = slots.find(tulip.device); seen != slots.end())
      tulipEntry.fail("device", "two tulips in slot " + std::to_string(tulip.device) + " (the first at line " +
                                    std::to_string(seen->second) + ")");
    slots[tulip.device] = tulipEntry.line();
    // Unnumbered tulips follow the one before: a tulip at device 5 followed by one without
    // "device" puts the second at 6.
    nextSlot = tulip.device + 1;
    spec.tulips.push_back(tulip);
  }
  return spec;
}
