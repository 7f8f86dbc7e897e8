#pragma once
#include <string>
#include <string_view>

namespace records {

// Names typed by a user (pools, stations, boards) are bytes, not always UTF-8
// text; a PostgreSQL database in UTF-8 refuses other bytes, and a name must
// read back exactly as it was given on every engine. So text is stored as
// UTF-8: valid UTF-8 as it is, and each other byte (and NUL) as one code
// point of U+10FF00..U+10FFFF, the end of a private-use plane. A name that
// itself holds such code points has their bytes stored the same way, so
// FromStored(ToStored(x)) == x for every x, and equal names stay equal.
std::string ToStored(std::string_view text);
std::string FromStored(std::string_view stored);

}  // namespace records
