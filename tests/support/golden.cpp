#include "support/golden.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/console/cp437.h"

namespace testing_support {

std::string Dump(const platform::Grid& grid) {
  std::string out;
  for (const auto& row : grid.cells) {
    for (const auto& cell : row) out += platform::Utf8(platform::Cp437_To_Unicode(cell.ch));
    out += "|\n";
  }
  std::map<uint8_t, char> letters;
  std::string legend;
  for (const auto& row : grid.cells) {
    for (const auto& cell : row) {
      auto it = letters.find(cell.attr);
      if (it == letters.end()) {
        const char letter = char(letters.size() < 26 ? 'A' + letters.size() : 'a' + letters.size() - 26);
        it = letters.emplace(cell.attr, letter).first;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%c=%02X ", letter, cell.attr);
        legend += buf;
      }
      out += it->second;
    }
    out += "|\n";
  }
  if (!legend.empty()) legend.pop_back();
  out += legend + "\n";
  char cur[64];
  std::snprintf(cur, sizeof cur, "cursor %d,%d shape %d\n", grid.cursor_col, grid.cursor_row,
                int(grid.cursor_shape));
  out += cur;
  return out;
}

void Expect_Golden(const platform::Grid& grid, const std::string& name) {
  const std::string path = std::string(KD2_GOLDEN_DIR) + "/" + name + ".txt";
  const std::string actual = Dump(grid);
  const char* update = std::getenv("KD2_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden screen " << path << "; run with KD2_UPDATE_GOLDEN=1 to make it";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), actual) << "screen differs from " << path;
}

std::string Row_Text(const platform::Grid& grid, int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += char(grid.cells[row - 1][c - 1].ch);
  return s;
}

}  // namespace testing_support
