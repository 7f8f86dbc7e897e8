/*
 * Encodes text so that any byte string is stored as valid UTF-8, and decodes it back. ToStored
 * copies well-formed UTF-8 sequences unchanged. Each stray byte, and each byte of a code point in
 * U+10FF00..U+10FFFF, becomes a four-byte escape in that range. FromStored turns each escape back
 * into its byte and copies everything else, so FromStored(ToStored(s)) yields s.
 */
#include "records/stored_text.h"

namespace records {

namespace {

bool Continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The length of the valid UTF-8 sequence at `at`, 0 when there is none.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const size_t left = text.size() - at;
  const unsigned char c = byte(0);
  // A NUL byte falls outside this range and gets length 0, so it too is escaped.
  if (c >= 0x01 && c <= 0x7f) return 1;
  if (c >= 0xc2 && c <= 0xdf) return left >= 2 && Continuation(byte(1)) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    if (left < 3 || !Continuation(byte(1)) || !Continuation(byte(2))) return 0;
    if (c == 0xe0 && byte(1) < 0xa0) return 0;  // overlong
    if (c == 0xed && byte(1) > 0x9f) return 0;  // a surrogate
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    if (left < 4 || !Continuation(byte(1)) || !Continuation(byte(2)) || !Continuation(byte(3))) return 0;
    if (c == 0xf0 && byte(1) < 0x90) return 0;  // overlong
    if (c == 0xf4 && byte(1) > 0x8f) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// U+10FF00..U+10FFFF: F4 8F BC..BF 80..BF.
bool EscapeAt(std::string_view text, size_t at) {
  return text.size() - at >= 4 && static_cast<unsigned char>(text[at]) == 0xf4 &&
         static_cast<unsigned char>(text[at + 1]) == 0x8f && static_cast<unsigned char>(text[at + 2]) >= 0xbc &&
         Continuation(static_cast<unsigned char>(text[at + 3]));
}

void AppendEscape(std::string& out, unsigned char byte) {
  out += static_cast<char>(0xf4);
  out += static_cast<char>(0x8f);
  // The top two bits of the byte choose the third byte (BC..BF) and the low six bits fill the
  // fourth. Byte 0xff becomes F4 8F BF BF; byte 0x00 becomes F4 8F BC 80.
  out += static_cast<char>(0xbc + (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3f));
}

}  // namespace

std::string ToStored(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length == 0 || EscapeAt(text, at)) {
      // A byte that is no UTF-8, or the bytes of a code point this encoding uses.
      const size_t count = length == 0 ? 1 : length;
      for (size_t i = 0; i < count; ++i) AppendEscape(out, static_cast<unsigned char>(text[at + i]));
      at += count;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string FromStored(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (size_t at = 0; at < stored.size();) {
    if (EscapeAt(stored, at)) {
      // Inverts AppendEscape: the third byte minus BC gives the top two bits, and the fourth
      // byte's low six bits give the rest.
      const auto high = static_cast<unsigned char>(stored[at + 2]) - 0xbc;
      const auto low = static_cast<unsigned char>(stored[at + 3]) & 0x3f;
      out += static_cast<char>((high << 6) | low);
      at += 4;
    } else {
      out += stored[at++];
    }
  }
  return out;
}

}  // namespace records
