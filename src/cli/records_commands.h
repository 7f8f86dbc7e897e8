#pragma once
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/commands.h"

class AddressPool;

// `orvdiag pool create|import|status`: the MAC pools in the records database.
void AddPoolCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run);

// The MAC pool `name` in the records database, for `eeprom program --pool`
// (reservations made for run `runId`, a new one when empty). Throws when the database cannot be
// opened (exit status 3) or this build has none (exit status 2).
std::unique_ptr<AddressPool> OpenDatabaseAddressPool(const GlobalOptions& options, const std::string& name,
                                                     const std::string& runId);

// `eeprom give-back --pool NAME --mac ADDRESS`: a reserved address of a pool
// in the records database goes back. Answers the line to print.
std::string GiveBackToDatabasePool(const GlobalOptions& options, const std::string& name, const std::string& address);
