#include "cli/records_database.h"

#include "app/shell_quote.h"
#include "platform/backend_choice.h"

std::unique_ptr<records::Database> OpenRecordsDatabase(const GlobalOptions& options) {
  std::string locator = records::DatabaseLocator(options.db);
  if (locator.empty()) locator = records::DefaultLocator(StateDirectory());
  return records::Database::Open(locator);
}

std::string DatabaseOptionText(const GlobalOptions& options) {
  return options.db.empty() ? std::string() : "--db " + ShellQuoted(options.db) + " ";
}
