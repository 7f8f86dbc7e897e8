// Names are stored as UTF-8 whatever bytes they hold, and read back as given.
#include "records/stored_text.h"

#include <gtest/gtest.h>

namespace {

bool ValidUtf8WithoutNul(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c == 0 ? 0 : c < 0x80 ? 1 : c >= 0xc2 && c < 0xe0 ? 2 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xf0 && c < 0xf5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(StoredText, EveryTextComesBackAsGivenAndIsStoredAsUtf8) {
  std::vector<std::string> texts = {
      "", "line 1", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa7",  // valid UTF-8: kept as it is
      "o'ne;\"two\"; DROP TABLE mac_pools; --",
      "\xff\xfe", "abc\x80", "\xc3", "\xe2\x82", "\xed\xa0\x80",  // not UTF-8: a stray, cut or surrogate sequence
      "\xc0\xaf", "\xf4\x90\x80\x80",                             // overlong, past U+10FFFF
      "\xf4\x8f\xbc\x80", "x\xf4\x8f\xbf\xbfy",                    // the code points the escapes use
      std::string("nul\0inside", 10),
  };
  for (int byte = 0; byte < 256; ++byte) texts.push_back(std::string(1, static_cast<char>(byte)));
  for (const std::string& text : texts) {
    const std::string stored = records::ToStored(text);
    EXPECT_EQ(records::FromStored(stored), text) << ::testing::PrintToString(text);
    EXPECT_TRUE(ValidUtf8WithoutNul(stored)) << ::testing::PrintToString(text);
  }
  EXPECT_EQ(records::ToStored("caf\xc3\xa9"), "caf\xc3\xa9") << "UTF-8 text is stored unchanged";
  EXPECT_NE(records::ToStored("\xf4\x8f\xbc\x80"), records::ToStored(std::string(1, '\0')))
      << "an escape's own code point and the byte it stands for stay apart";
}

}  // namespace
