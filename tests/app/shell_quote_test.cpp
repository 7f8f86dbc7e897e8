#include "app/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What the system's shell hands a program for the quoted word.
std::string ThroughShell(const std::string& quoted) {
  FILE* pipe = ::popen(("printf '%s' " + quoted).c_str(), "r");
  if (!pipe) return "(no shell)";
  std::string out;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(ShellQuoteTest, EveryWordReachesTheProgramAsWritten) {
  const char* words[] = {"pool.ini",          "/srv/pools/line 2/pool.ini", "it's.ini", "a\"b'c d",
                         "$HOME/*.ini;rm x", "back\\slash",                 "-dash",    "tab\there"};
  for (const std::string word : words) {
    const std::string quoted = ShellQuoted(word);
    EXPECT_EQ(ThroughShell(quoted), word) << quoted;
  }
  EXPECT_EQ(ShellQuoted("/srv/pool.ini"), "/srv/pool.ini") << "a plain path stays as it is";
}

}  // namespace
