/*
 * Keeps the text screen as a grid in memory and passes it to the console. The drawing and cursor
 * calls change only Screen; the grid goes out when a call such as Read_Key, Delay or Show_Screen
 * hands it over. Columns and rows count from 1 at the top left. Store_Screen and Recall_Screen
 * copy whole grids to and from numbered slots, which last until Reset_Screen.
 */
#include "toolkit/screen.h"

#include <array>
#include <memory>

#include "platform/console/console.h"
#include "toolkit/glyphs.h"

namespace toolkit {

// The grid holds the cursor's place and shape as well as the cells, so a copy of it restores both.
platform::Grid Screen;

namespace {

constexpr int Cells = platform::Screen_Cols * platform::Screen_Rows;
constexpr int Slot_Count = 10;

// A slot stays null until its first Store_Screen; later stores reuse the same grid.
std::array<std::unique_ptr<platform::Grid>, Slot_Count> slots;

// Foreground in the low four bits, background above: 7 on 1 gives 0x17. A foreground above 15
// would spill into the background.
uint8_t Attr(int fg, int bg) { return uint8_t(fg + 16 * bg); }

// Linear cell index, as in the PC's screen memory; -1 when off the screen.
int Index(int col, int row) {
  if (col < 1 || col > platform::Screen_Cols || row < 1 || row > platform::Screen_Rows) return -1;
  return (row - 1) * platform::Screen_Cols + (col - 1);
}

// Clips cell by cell, so a box or shadow partly off the screen still shows the part that fits.
void Put(int col, int row, uint8_t attr, uint8_t ch) {
  const int i = Index(col, row);
  if (i >= 0) Screen.cells[row - 1][col - 1] = platform::Cell{ch, attr};
}

// Top-left, top-right, bottom-left, bottom-right, horizontal, vertical.
constexpr uint8_t Frame_Chars[5][6] = {
    {' ', ' ', ' ', ' ', ' ', ' '},
    {Single_Top_Left, Single_Top_Right, Single_Bottom_Left, Single_Bottom_Right, Single_Horizontal,
     Single_Vertical},
    {Double_Top_Left, Double_Top_Right, Double_Bottom_Left, Double_Bottom_Right, Double_Horizontal,
     Double_Vertical},
    {Top_Left_Double_Vertical, Top_Right_Double_Vertical, Bottom_Left_Double_Vertical,
     Bottom_Right_Double_Vertical, Single_Horizontal, Double_Vertical},
    {Top_Left_Double_Horizontal, Top_Right_Double_Horizontal, Bottom_Left_Double_Horizontal,
     Bottom_Right_Double_Horizontal, Double_Horizontal, Single_Vertical},
};

}  // namespace

// Text runs on in linear order instead of being clipped at the right edge: on 80 columns, "abcd"
// at column 79 of row 1 puts "cd" at the start of row 2. Each byte is one cell, so UTF-8 names
// must go through Display_Name first.
void Write_At(int col, int row, int fg, int bg, std::string_view text) {
  if (text.size() > 80) text = text.substr(0, 80);
  const uint8_t attr = Attr(fg, bg);
  int i = (row - 1) * platform::Screen_Cols + (col - 1);
  for (unsigned char ch : text) {
    if (i >= 0 && i < Cells) Screen.cells[i / platform::Screen_Cols][i % platform::Screen_Cols] = {ch, attr};
    ++i;
  }
}

void Write_Centred(int row, int fg, int bg, std::string_view text) {
  const int len = int(text.size() > 80 ? 80 : text.size());
  Write_At(40 - len / 2, row, fg, bg, text);
}

void Draw_Box(int x1, int y1, int x2, int y2, int fg, int bg, int style) {
  uint8_t f[6];
  if (style >= 0 && style <= 4) {
    for (int k = 0; k < 6; ++k) f[k] = Frame_Chars[style][k];
  } else {
    // Any other style is itself the character code for all six frame pieces.
    for (int k = 0; k < 6; ++k) f[k] = uint8_t(style);
  }
  const uint8_t attr = Attr(fg, bg);
  for (int c = x1 + 1; c < x2; ++c) {
    Put(c, y1, attr, f[4]);
    Put(c, y2, attr, f[4]);
  }
  for (int r = y1 + 1; r < y2; ++r) {
    Put(x1, r, attr, f[5]);
    Put(x2, r, attr, f[5]);
  }
  Put(x1, y1, attr, f[0]);
  Put(x2, y1, attr, f[1]);
  Put(x1, y2, attr, f[2]);
  Put(x2, y2, attr, f[3]);
  // The inside is blanked, so text for the box, its title included, must be written after this
  // call.
  for (int r = y1 + 1; r < y2; ++r)
    for (int c = x1 + 1; c < x2; ++c) Put(c, r, attr, ' ');
}

void Fill_Box(int x1, int y1, int x2, int y2, int fg, int bg, unsigned char ch) {
  const uint8_t attr = Attr(fg, bg);
  for (int r = y1; r <= y2; ++r)
    for (int c = x1; c <= x2; ++c) Put(c, r, attr, ch);
}

void Store_Screen(int slot) {
  if (slot < 1 || slot > Slot_Count) return;
  auto& kept = slots[slot - 1];
  if (!kept) kept = std::make_unique<platform::Grid>();
  *kept = Screen;
}

void Recall_Screen(int slot) {
  // Recalling a slot that was never stored leaves Screen as it is.
  if (slot < 1 || slot > Slot_Count || !slots[slot - 1]) return;
  Screen = *slots[slot - 1];
}

void Hide_Cursor() { Screen.cursor_shape = platform::Cursor_Hidden; }
void Show_Cursor() { Screen.cursor_shape = platform::Cursor_Underline; }
void Block_Cursor() { Screen.cursor_shape = platform::Cursor_Block; }

void Goto_XY(int col, int row) {
  Screen.cursor_col = col;
  Screen.cursor_row = row;
}

int Read_Key() { return platform::console->read_key(Screen); }

// Entry_Box calls this right after Read_Key has returned Key_Text, to get the bytes of that
// character.
std::string Typed_Text() { return platform::console->typed_text(); }

void Delay(int ms) { platform::console->wait_us(Screen, 1000L * ms); }

void Delay_Us(long us) { platform::console->wait_us(Screen, us); }

void Show_Screen() { platform::console->present(Screen); }

bool Poll_Break() { return platform::console->poll_break(Screen); }

long long Now_Us() { return platform::console->now_us(); }

void Beep() { platform::console->beep(); }

// Unlike the drawing calls this reaches the console at once; the cursor fields stay as they were.
void Clear_Screen() {
  for (auto& row : Screen.cells)
    for (auto& cell : row) cell = platform::Cell{' ', Attr(Light_Grey, Black)};
  platform::console->clear();
  platform::console->present(Screen);
}

void Reset_Screen() {
  for (auto& s : slots) s.reset();
  Screen = platform::Grid{};
}

}  // namespace toolkit
