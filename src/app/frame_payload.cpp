/*
 * Turns the operator's hexadecimal text into bytes, and fills each frame's payload according to
 * the kind chosen at construction.
 */
#include "app/frame_payload.h"

#include <cctype>

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':'; }
}  // namespace

std::optional<std::vector<uint8_t>> FramePayload::ParsePattern(std::string_view text) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    std::string_view token = text.substr(i, end - i);
    // "0xAA55" becomes "AA55", which gives AA and 55. A bare "0x" keeps its 'x' and is refused.
    if (token.size() > 2 && (token[0] == '0') && (token[1] == 'x' || token[1] == 'X')) token.remove_prefix(2);
    // One or two digits are one byte; a longer run is read as pairs.
    if (token.size() > 2 && token.size() % 2 != 0) return std::nullopt;
    for (size_t at = 0; at < token.size(); at += 2) {
      const size_t digits = token.size() == 1 ? 1 : 2;
      int value = 0;
      for (size_t d = 0; d < digits; ++d) {
        const int digit = HexDigit(token[at + d]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
      }
      bytes.push_back(static_cast<uint8_t>(value));
    }
    i = end;
  }
  // Text made only of separators yields no bytes, so it is refused.
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

FramePayload::FramePayload(PayloadKind kind, std::vector<uint8_t> pattern)
    : kind_(kind), pattern_(std::move(pattern)), random_(std::random_device{}()) {
  // A single zero byte keeps Fill's modulo from dividing by zero when no pattern is given.
  if (pattern_.empty()) pattern_.push_back(0);
}

void FramePayload::Fill(uint8_t* out, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    switch (kind_) {
      // The cast wraps the value, so byte 256 of a frame is 00 again.
      case PayloadKind::Incrementing: out[i] = static_cast<uint8_t>(i); break;
      case PayloadKind::Random: out[i] = static_cast<uint8_t>(random_() >> 8); break;
      // Each frame starts again at the first pattern byte: AA 55 over five bytes gives AA 55 AA 55
      // AA.
      case PayloadKind::Specific: out[i] = pattern_[i % pattern_.size()]; break;
    }
  }
}
