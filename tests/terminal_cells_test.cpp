#include "platform/terminal/terminal_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Cell_Colours;

// The low four bits of attr are the foreground, the high four the background. 0x1E is 14 on 1:
// with 16 colours 11 on 4, with 8 colours 3 on 4 plus bold. Flags left out of want keep their
// defaults.
struct Colour_Case {
  int attr;
  int terminal_colours;
  Cell_Colours want;
};

TEST(Terminal_Cells, Attribute_To_Terminal_Colours) {
  const Colour_Case cases[] = {
      // 16 colours: the PC's order becomes ANSI's (blue 1 -> 4, red 4 -> 1).
      {0x1F, 16, {15, 4}},
      {0x1E, 16, {11, 4}},
      {0x07, 16, {7, 0}},
      {0x00, 256, {0, 0}},
      {0x4C, 16, {9, 1}},
      {0x9E, 16, {11, 12}},
      {0x36, 16, {3, 6}},
      // 8 colours: bright foreground is bold, bright background blinks.
      {0x1F, 8, {7, 4, true}},
      {0x1E, 8, {3, 4, true}},
      {0x17, 8, {7, 4}},
      {0x9E, 8, {3, 4, true, true}},
      {0xC1, 8, {4, 1, false, true}},
      // No colours: bold for bright text, reverse for any background.
      {0x1F, 0, {7, 0, true, false, true}},
      {0x07, 0, {7, 0}},
  };
  for (const Colour_Case& c : cases)
    EXPECT_EQ(platform::Colours_For(uint8_t(c.attr), c.terminal_colours), c.want)
        << "attr " << std::hex << c.attr << " on " << std::dec << c.terminal_colours << " colours";
}

TEST(Terminal_Cells, Every_Code_Has_A_Printable_Stand_In) {
  const std::string acs_letters = "`afghjklmnopqrstuvwxyz{|}~,+.-0";
  for (int code = 0; code < 256; ++code) {
    const platform::Plain_Glyph g = platform::Plain_Glyph_For(uint8_t(code));
    // 127 is left out because DEL prints nothing.
    EXPECT_TRUE(g.ascii >= 32 && g.ascii < 127) << "code " << code;
    if (g.acs != 0) {
      EXPECT_NE(acs_letters.find(g.acs), std::string::npos) << "code " << code;
    }
  }
}

TEST(Terminal_Cells, Stand_Ins_Keep_The_Shape) {
  struct Want {
    int code;
    char acs;
    char ascii;
  };
  // Single and double lines share their letters: the corners 218 and 201 both give 'l' and '+'.
  // Codes 0 and 255 become blanks.
  const Want wants[] = {
      {'A', 0, 'A'},    {0, 0, ' '},      {255, 0, ' '},   {201, 'l', '+'}, {187, 'k', '+'},
      {200, 'm', '+'},  {188, 'j', '+'},  {205, 'q', '-'}, {186, 'x', '|'}, {179, 'x', '|'},
      {196, 'q', '-'},  {218, 'l', '+'},  {217, 'j', '+'}, {197, 'n', '+'}, {206, 'n', '+'},
      {195, 't', '+'},  {180, 'u', '+'},  {193, 'v', '+'}, {194, 'w', '+'}, {176, 'h', '#'},
      {177, 'a', '#'},  {219, '0', '#'},  {248, 'f', 'o'}, {241, 'g', '+'}, {130, 0, 'e'},
      {154, 0, 'U'},    {156, '}', 'L'},  {236, 0, '8'},   {16, '+', '>'},  {17, ',', '<'},
      {24, '-', '^'},   {25, '.', 'v'},   {1, 0, 'o'},     {127, 0, '^'},   {250, 0, '.'},
  };
  for (const Want& w : wants) {
    const platform::Plain_Glyph g = platform::Plain_Glyph_For(uint8_t(w.code));
    EXPECT_EQ(g.acs, w.acs) << "code " << w.code;
    EXPECT_EQ(g.ascii, w.ascii) << "code " << w.code;
  }
}

}  // namespace
