#pragma once
#include <functional>
#include <string>
#include <vector>

// The PCI functions the kernel knows that the program's scan through ports
// 0xCF8/0xCFC did not reach: those behind a second root bus (a PCI expander
// bridge, another host bridge), in another PCI domain, or on a bus the scan
// does not read. A card there would otherwise be missed without a word.
//
// `scanned(bus, device)` tells whether the scan found function 0 of that
// slot. The scan lists function 0 of each slot only, so the other functions
// of a slot it found are named only when they are DEC 21143s. Answers one
// sentence per function for the results log, in the kernel's order of
// addresses; `sysfsRoot` is normally "/sys" (tests pass a tree of their own).
std::vector<std::string> UnscannedFunctionWarnings(const std::string& sysfsRoot,
                                                   const std::function<bool(int bus, int device)>& scanned);
