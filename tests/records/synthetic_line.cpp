// Fills a records database with a made-up line, for the report's picture.
// Usage: orv_synthetic_line LOCATOR BOARDS DAYS STATIONS
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "records/database.h"
#include "records/synthetic_line.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: orv_synthetic_line LOCATOR BOARDS DAYS STATIONS\n");
    return 2;
  }
  try {
    auto db = records::Database::Open(argv[1]);
    synthetic_line::Fill(*db, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orv_synthetic_line: %s\n", e.what());
    return 1;
  }
  return 0;
}
