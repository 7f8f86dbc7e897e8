#include "app/manual_page.h"

#include <gtest/gtest.h>

namespace {

// Help texts reach the manual page as roff text: what roff would take as a
// request or an escape must stay text, and option names keep real minus
// signs (searchable, copyable), while words with hyphens keep hyphens.
TEST(ManualPageText, KeepsHelpTextAsText) {
  struct Case {
    const char* text;
    const char* roff;
  } cases[] = {
      {"--board BUS:SLOT", "\\-\\-board BUS:SLOT"},
      {"With --bench hw: let", "With \\-\\-bench hw: let"},
      {"(default: --no-verify)", "(default: \\-\\-no\\-verify)"},
      {"a read-back verify", "a read-back verify"},
      {"C:\\Tools", "C:\\eTools"},
      {".ini is added", "\\&.ini is added"},
      {"'quoted' first", "\\&'quoted' first"},
      {"two\n.lines", "two\n\\&.lines"},
      {"a.b", "a.b"},
  };
  for (const Case& c : cases) EXPECT_EQ(RoffText(c.text), c.roff) << c.text;
}

}  // namespace
