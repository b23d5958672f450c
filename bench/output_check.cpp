/*
 * Judges output files by size or by content; a file that cannot be measured or opened gives false,
 * and the content check streams both files in pieces, the source setting each length.
 */
#include "output_check.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

bool Size_Is(const fs::path& file, uintmax_t size) {
  std::error_code ec;
  return fs::file_size(file, ec) == size && !ec;
}

bool Size_Near(const fs::path& file, uintmax_t want, uintmax_t slack) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec) return false;
  // Adding slack on both sides avoids want - slack, which would wrap to a huge unsigned value when
  // slack is larger.
  return size <= want + slack && size + slack >= want;
}

bool Same_Payload(const fs::path& out, uint64_t out_from, const fs::path& src, uint64_t src_from,
                  bool second_samples) {
  std::ifstream a(out, std::ios::binary), b(src, std::ios::binary);
  if (!a || !b) return false;
  a.seekg(std::streamoff(out_from));
  b.seekg(std::streamoff(src_from));
  constexpr size_t Piece = 1 << 20;  // a whole number of frames
  std::vector<char> x(Piece), y(Piece);
  for (;;) {
    b.read(y.data(), std::streamsize(y.size()));
    size_t n = size_t(b.gcount());
    if (second_samples) {
      size_t kept = 0;
      // Packs in place, as kept never passes k; 10 bytes read leave 4, the cut-off frame dropped.
      for (size_t k = 0; k + 4 <= n; k += 4) {
        y[kept++] = y[k + 2];
        y[kept++] = y[k + 3];
      }
      n = kept;
    }
    a.read(x.data(), std::streamsize(n));
    if (size_t(a.gcount()) != n || !std::equal(x.begin(), x.begin() + long(n), y.begin())) return false;
    // Tested after the comparison because the last, short read also ends the stream.
    if (!b) break;
  }
  // Nothing more in the output than the source gave.
  return a.peek() == std::char_traits<char>::eof();
}
