/*
 * Decodes one sequence at a time from its lead byte, and splitting builds on that by stepping over
 * each decoded length, or one byte where decoding fails.
 */
#include "platform/files/utf8.h"

namespace platform {

namespace {

bool Is_Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

size_t Utf8_Decode(std::string_view text, size_t i, char32_t& code) {
  const unsigned char b0 = text[i];
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, code = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, code = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, code = b0 & 0x07;
  } else {
    return 0;
  }
  // Keeps the reads of text[i + k] below inside the view.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = text[i + k];
    if (!Is_Continuation(b)) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  // min catches overlong forms: C0 80 decodes to 0, below 0x80.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

size_t Utf8_Length(std::string_view text, size_t i) {
  char32_t code;
  const size_t n = Utf8_Decode(text, i, code);
  return n == 0 ? 1 : n;
}

std::vector<std::string> Utf8_Characters(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8_Length(text, i);
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace platform
