#pragma once
#include <stdexcept>

// What the records database can answer besides a result.
namespace records {

// A request the database refused or could not carry out; the text says why.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The database cannot be reached: the server is down or gone, the connection
// broke, the SQLite file cannot be opened. Callers may spool or refuse; the
// command line ends with one line and exit status 3.
struct Unreachable : Error {
  using Error::Error;
};

// The database was made by a newer program: it is left untouched.
struct SchemaTooNew : Error {
  using Error::Error;
};

}  // namespace records
