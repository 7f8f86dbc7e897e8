#pragma once
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

// What a raw frame of the Send/Receive bench carries after its header.
enum class PayloadKind { Incrementing, Random, Specific };

// Fills payloads of one kind frame after frame: incrementing bytes from 00,
// fresh random bytes for every frame, or the operator's bytes repeated.
class FramePayload {
 public:
  // The "Data Patterns" text for Specific: hexadecimal bytes of one or two
  // digits, separated by blanks, commas, colons or line breaks ("AA 55 0f"),
  // or written as one run of pairs ("AA550F"). None when the text holds no
  // byte or anything else.
  static std::optional<std::vector<uint8_t>> ParsePattern(std::string_view text);

  FramePayload(PayloadKind kind, std::vector<uint8_t> pattern = {});

  void Fill(uint8_t* out, size_t length);

 private:
  PayloadKind kind_;
  std::vector<uint8_t> pattern_;
  std::minstd_rand random_;
};
