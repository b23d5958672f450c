/*
 * Assembles RIFF files whose stated sizes may differ from the real ones. Riff_File puts a
 * Chunk_Header before each body and joins them; Format_Body makes one such body. The wider appends
 * write their low half first, which keeps every number little-endian.
 */
#include "support/wav_layouts.h"

namespace testing_support {

void Append16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Append32(Bytes& b, uint32_t v) {
  Append16(b, uint16_t(v));
  Append16(b, uint16_t(v >> 16));
}
void Append64(Bytes& b, uint64_t v) {
  Append32(b, uint32_t(v));
  Append32(b, uint32_t(v >> 32));
}

Bytes Chunk_Header(const std::string& id, uint32_t stated) {
  Bytes b(id.begin(), id.end());
  // A short id is filled with spaces and a long one cut, so the size always lands at offset 4.
  b.resize(4, ' ');
  Append32(b, stated);
  return b;
}

Bytes Riff_File(const std::vector<Chunk>& chunks, const std::string& signature, std::optional<uint32_t> riff_size,
                const std::string& form) {
  Bytes b(signature.begin(), signature.end());
  Append32(b, 0);
  b.insert(b.end(), form.begin(), form.end());
  for (const Chunk& c : chunks) {
    const Bytes head = Chunk_Header(c.id, c.stated.value_or(uint32_t(c.body.size())));
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), c.body.begin(), c.body.end());
    // The real body length decides the pad, not the stated size.
    if (c.pad && c.body.size() % 2 == 1) b.push_back(0);
  }
  const uint32_t stated = riff_size.value_or(uint32_t(b.size() - 8));
  // Fills the placeholder now that the length is known; offset 4 relies on a four-character
  // signature.
  for (int k = 0; k < 4; ++k) b[4 + size_t(k)] = uint8_t(stated >> (8 * k));
  return b;
}

Bytes Format_Body(uint16_t channels, uint16_t bits, uint32_t rate, size_t size, uint16_t tag, uint16_t sub_format) {
  Bytes b;
  const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
  Append16(b, size == 40 ? 0xFFFE : tag);
  Append16(b, channels);
  Append32(b, rate);
  Append32(b, rate * align);
  Append16(b, align);
  Append16(b, bits);
  if (size == 18) Append16(b, 0);
  if (size == 40) {
    // The bytes still to come: 2 + 4 + 4 + 12 = 22, which makes 40 with the 18 before them.
    Append16(b, 22);
    Append16(b, bits);                                        // valid bits
    Append32(b, channels == 1 ? 0x4u : channels == 2 ? 0x3u : 0u);  // speaker mask
    Append32(b, sub_format);
    for (uint8_t x : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) b.push_back(x);
  }
  return b;
}

}  // namespace testing_support
