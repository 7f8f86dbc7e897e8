#include "sim/segment_table.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sim/echo_station.h"
#include "sim/ethernet_segment.h"
#include "sim/machine.h"
#include "sim/udp_link.h"

namespace sim {

namespace {

const std::vector<std::string_view> kSegmentKeys = {
    "name",           "link",         "pacing",          "udp_local",          "udp_remote",
    "echo_station",   "echo_silent",  "echo_drop_every", "echo_corrupt_every", "echo_answer_limit",
    "talker",         "talker_every", "talker_length", "talker_duplex"};

const std::vector<std::string_view> kEchoKnobs = {"echo_silent", "echo_drop_every",
                                                  "echo_corrupt_every", "echo_answer_limit"};

UdpEndpoint ReadEndpoint(const BenchEntry& entry, std::string_view key) {
  const std::string text = *entry.optionalString(key);
  try {
    return UdpEndpoint::parse(text);
  } catch (const UdpLinkError& e) {
    entry.fail(key, "\"" + std::string(key) + "\": " + e.what());
  }
}

EchoFaults ReadEchoFaults(const BenchEntry& entry) {
  constexpr uint64_t kMax = 0xFFFFFFFF;
  EchoFaults faults;
  faults.enabled = !entry.boolean("echo_silent", false);
  faults.dropEvery = entry.integer("echo_drop_every", kMax, 0);
  faults.corruptEvery = entry.integer("echo_corrupt_every", kMax, 0);
  faults.answerLimit = entry.integer("echo_answer_limit", kMax, 0);
  return faults;
}

EchoStation::Mac ReadUnicast(const BenchEntry& entry, std::string_view key, std::string_view what) {
  const std::string k(key);
  const std::optional<EchoStation::Mac> mac = EchoStation::parseMac(*entry.optionalString(key));
  if (!mac) entry.fail(key, "\"" + k + "\" must be an Ethernet address such as \"02:00:00:00:00:ee\"");
  if ((*mac)[0] & 0x01) {
    entry.fail(key, "\"" + k + "\" = \"" + EchoStation::formatMac(*mac) + "\" is a multicast address; " +
                        std::string(what) + " needs its own unicast address");
  }
  return *mac;
}

// A second station that talks on the segment: half-duplex boards defer to it
// and collide with it.
void ReadTalker(const BenchEntry& entry, EthernetSegment& segment) {
  if (!entry.has("talker")) {
    for (std::string_view knob : {"talker_every", "talker_length", "talker_duplex"}) {
      if (entry.has(knob)) entry.fail(knob, "\"" + std::string(knob) + "\" needs \"talker\"");
    }
    return;
  }
  const EchoStation::Mac mac = ReadUnicast(entry, "talker", "a talking station");
  const uint64_t every = entry.integer("talker_every", 10000000, 1000);
  if (every == 0) entry.fail("talker_every", "\"talker_every\" must be 1 to 10000000 (microseconds)");
  const uint64_t length = entry.integer("talker_length", 1514, 1514);
  if (length < 60) entry.fail("talker_length", "\"talker_length\" must be 60 to 1514 (bytes)");
  const bool fullDuplex = entry.choice("talker_duplex", {"half", "full"}, "half") == "full";
  segment.setTalker(mac, every, static_cast<size_t>(length), fullDuplex);
}

void LoadSegment(BenchContext& context, const BenchEntry& entry, std::map<std::string, int>& seen) {
  const std::optional<std::string> name = entry.optionalString("name");
  if (!name) entry.fail("missing key \"name\"");
  if (name->empty()) entry.fail("name", "\"name\" must not be empty");
  if (auto it = seen.find(*name); it != seen.end()) {
    entry.fail("name", "duplicate segment \"" + *name + "\" (first at line " +
                           std::to_string(it->second) + ")");
  }
  seen[*name] = entry.line();

  auto segment = std::make_unique<EthernetSegment>(*name);
  segment->setLinkUp(entry.boolean("link", true));
  // A bench's wire has a line rate: the boards' negotiated speed, and this one
  // for the stations without a PHY (echo station, UDP link).
  const uint64_t pacing = entry.integer("pacing", 0xFFFFFFFF, 100);
  if (pacing != 10 && pacing != 100) {
    entry.fail("pacing", "\"pacing\" must be 10 or 100 (Mb/s), not " + std::to_string(pacing));
  }
  segment->setPacing(static_cast<unsigned>(pacing), &context.machine().clock());

  const bool local = entry.has("udp_local");
  const bool remote = entry.has("udp_remote");
  if (local != remote) {
    entry.fail(local ? "udp_local" : "udp_remote",
               local ? "\"udp_local\" needs \"udp_remote\" (where the frames go)"
                     : "\"udp_remote\" needs \"udp_local\" (the address to receive on)");
  }
  std::optional<UdpEndpoint> udpLocal, udpRemote;
  if (local) {
    udpLocal = ReadEndpoint(entry, "udp_local");
    udpRemote = ReadEndpoint(entry, "udp_remote");
    if (udpLocal->text() == udpRemote->text()) {
      entry.fail("udp_remote", "\"udp_remote\" is \"udp_local\" itself: the segment would hear "
                               "its own frames");
    }
  }

  ReadTalker(entry, *segment);
  if (entry.has("echo_station")) {
    const EchoStation::Mac mac = ReadUnicast(entry, "echo_station", "an echo station");
    segment->adopt(std::make_unique<EchoStation>(*segment, mac, ReadEchoFaults(entry)));
  } else {
    for (std::string_view knob : kEchoKnobs) {
      if (entry.has(knob)) entry.fail(knob, "\"" + std::string(knob) + "\" needs \"echo_station\"");
    }
  }

  // Bound last, so that a mistake further down the table leaves no port taken.
  if (udpLocal) {
    try {
      segment->adopt(std::make_unique<UdpLink>(*segment, *udpLocal, *udpRemote));
    } catch (const UdpLinkError& e) {
      entry.fail("udp_local", e.what());
    }
  }
  context.machine().addSegment(std::move(segment));
}

void LoadSegments(BenchContext& context, const std::vector<const toml::table*>& tables) {
  std::map<std::string, int> seen;
  for (const toml::table* t : tables) {
    BenchEntry entry(context, *t, kSegmentKeys);
    LoadSegment(context, entry, seen);
  }
}

}  // namespace

BenchTableKind SegmentTableKind() { return {"segment", 5, true, LoadSegments}; }

}  // namespace sim
