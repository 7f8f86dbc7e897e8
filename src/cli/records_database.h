#pragma once
#include <memory>

#include "cli/options.h"
#include "records/database.h"

// The records database the options name (--db, $ORVDIAG_DB, global.ini's
// [Records] Database, else records.sqlite in the state directory), opened
// and brought up to date. Throws records::Unreachable, records::SchemaTooNew
// or records::Error (each ends the program with one line and exit status 3),
// StateDirectoryError when the default's directory cannot be made.
std::unique_ptr<records::Database> OpenRecordsDatabase(const GlobalOptions& options);

// The --db option to repeat in a printed command, so that it reaches the same
// database: empty unless --db was given.
std::string DatabaseOptionText(const GlobalOptions& options);
