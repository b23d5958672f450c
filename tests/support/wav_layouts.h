// WAV files of any chunk layout, built as bytes: the layouts real writers
// leave (LIST and JUNK chunks, longer format chunks, WAVE_FORMAT_EXTENSIBLE,
// RF64, stream sizes) and broken ones.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

// One chunk: its id, its body, and the size its header states (the body's
// length unless given). An odd-sized body is followed by its pad byte
// unless pad is false.
struct Chunk {
  std::string id;
  Bytes body;
  std::optional<uint32_t> stated = std::nullopt;
  bool pad = true;
};

// signature, RIFF size (file length - 8 unless given), form type, chunks.
Bytes Riff_File(const std::vector<Chunk>& chunks, const std::string& signature = "RIFF",
                std::optional<uint32_t> riff_size = std::nullopt, const std::string& form = "WAVE");

// A format chunk's body of 16, 18 (cbSize 0) or 40 bytes; 40 bytes are
// WAVE_FORMAT_EXTENSIBLE with the given sub-format code in the standard GUID.
Bytes Format_Body(uint16_t channels, uint16_t bits = 16, uint32_t rate = 22050, size_t size = 16,
                  uint16_t tag = 1, uint16_t sub_format = 1);

// A chunk header: four characters and a stated size.
Bytes Chunk_Header(const std::string& id, uint32_t stated);

void Append16(Bytes& b, uint16_t v);
void Append32(Bytes& b, uint32_t v);
void Append64(Bytes& b, uint64_t v);

}  // namespace testing_support
