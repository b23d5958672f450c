/*
 * Turns a screen grid into comparable text and checks it against a stored file and against a list
 * of things it must show. Expect_Golden looks for the witnesses first, through Row_Text, and only
 * then dumps the grid and either writes or compares the file. The witness builders return plain
 * lists that operator+ joins, so a screen's expectations can be put together from boxes, titles
 * and single lines.
 */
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
  // Letters are given in order of first appearance, reading row by row. If the first cell is 1F
  // and the next new attribute is 1E, the legend starts "A=1F B=1E"; the 27th attribute gets 'a'.
  // A new attribute early on the screen therefore shifts the letters after it.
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
  // Takes off the blank after the last entry; pop_back on an empty string would be undefined.
  if (!legend.empty()) legend.pop_back();
  out += legend + "\n";
  char cur[64];
  std::snprintf(cur, sizeof cur, "cursor %d,%d shape %d\n", grid.cursor_col, grid.cursor_row,
                int(grid.cursor_shape));
  out += cur;
  return out;
}

// The half length rounds down: " Help " has 6 characters and starts at column 37.
Witness Centred(int row, const std::string& text, int attr) {
  return Witness{40 - int(text.size()) / 2, row, text, attr};
}

Witnesses Double_Box_Corners(int x1, int y1, int x2, int y2, int attr) {
  return {{x1, y1, "\xC9", attr}, {x2, y1, "\xBB", attr}, {x1, y2, "\xC8", attr}, {x2, y2, "\xBC", attr}};
}

Witnesses operator+(Witnesses a, const Witnesses& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last two witnesses lie two columns right of and one row below the lower right corners of the
// two inner boxes, (24,15) and (76,14). Attribute 0x00 is black on black there, so they check a
// character that the eye would not see.
Witnesses Main_Menu_Witnesses() {
  return Double_Box_Corners(1, 1, 80, 4, 0x1F) + Double_Box_Corners(1, 23, 80, 25, 0x1F) +
         Double_Box_Corners(3, 6, 24, 15, 0x1F) + Double_Box_Corners(33, 6, 76, 14, 0x1F) +
         Witnesses{{3, 2, "Ver 1.00", 0x1F},
                   {66, 2, "Dato 06/06/99", 0x1F},
                   Centred(2, "KORDAVEN II SOUND CONVERTER.", 0x1F),
                   {1, 5, "\xB0\xB0\xB0\xB0", 0x0F},
                   {9, 6, " Main Menu ", 0x1F},
                   {8, 15, " ESC : Exit ", 0x1F},
                   {5, 8, "F1 : WAV to MEL.", 0x1E},
                   {5, 13, "F6 : About.", 0x1E},
                   {48, 6, " Information ", 0x1F},
                   {35, 13, "This general means all 16bit WAV files.", 0x1E},
                   {26, 16, "\xBC", 0x00},
                   {78, 15, "\xBC", 0x00}};
}

Witnesses Help_Screen_Witnesses() {
  return Double_Box_Corners(1, 1, 80, 25, 0x1F) +
         Witnesses{Centred(1, " Help ", 0x1F), Centred(25, " ESC : Return ", 0x1F),
                   {3, 2, "WAV to MEL.", 0x1E},
                   {3, 3, "Converts any *UNCOMPRESSED* 16bit xxxx rate stereo/mono WAV file to a KD2 ", 0x1F},
                   {3, 8, "Random sample rate, is used in some of the originals. If a number is entered", 0x1F},
                   {2, 10, std::string(78, ' '), 0x1F},
                   {3, 21, "MUS to WAV.", 0x1E},
                   {3, 24, "converted back to 16bit 22050 Stereo WAV files.", 0x1F}};
}

void Expect_Golden(const platform::Grid& grid, const std::string& name, const Witnesses& witnesses) {
  EXPECT_FALSE(witnesses.empty()) << name << ": a golden screen needs witnesses from its description";
  for (const Witness& w : witnesses) {
    const int length = int(w.text.size());
    // Row_Text has no range check of its own, so the place is checked here first. Text of 13
    // characters at column 66 ends at 78 and passes. A failed ASSERT leaves the function, so the
    // file is then neither compared nor written.
    ASSERT_TRUE(w.row >= 0 && w.row <= 25 && w.col >= 0 && w.col - 1 + length <= 80 && length > 0);
    // Each place the witness may stand, until one holds it.
    bool found = false;
    // A given row or column makes its loop run once, and 0 scans the whole range.
    for (int row = w.row ? w.row : 1; !found && row <= (w.row ? w.row : 25); ++row) {
      // The last start keeps the text inside the row: 10 characters may start no further than
      // column 71.
      for (int col = w.col ? w.col : 1; !found && col <= (w.col ? w.col : 81 - length); ++col) {
        if (Row_Text(grid, row, col, col + length - 1) != w.text) continue;
        bool colours = true;
        for (int k = 0; k < length && w.attr != Any_Attr; ++k)
          colours = colours && int(grid.cells[row - 1][col - 1 + k].attr) == w.attr;
        // Matching text in other colours does not end the search, as the same text may stand
        // elsewhere in the right ones.
        found = colours;
      }
    }
    EXPECT_TRUE(found) << name << ": \"" << w.text << "\" in attribute " << w.attr << " at " << w.col << ","
                       << w.row << " (0: anywhere)";
  }
  const std::string path = std::string(KD2_GOLDEN_DIR) + "/" + name + ".txt";
  const std::string actual = Dump(grid);
  // Only the exact value "1" rewrites the file; with anything else the screens are compared.
  const char* update = std::getenv("KD2_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // Stops here when the file is absent, rather than comparing the screen with empty text.
  ASSERT_TRUE(in.good()) << "no golden screen " << path << "; run with KD2_UPDATE_GOLDEN=1 to make it";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), actual) << "screen differs from " << path;
}

// Gives one byte for each cell, unconverted, so string lengths can serve as column counts. Dump's
// UTF-8 would not allow that.
std::string Row_Text(const platform::Grid& grid, int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += char(grid.cells[row - 1][c - 1].ch);
  return s;
}

}  // namespace testing_support
