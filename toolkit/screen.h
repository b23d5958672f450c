// The toolkit's screen operations. They all work on the in-memory grid
// `Screen`; the grid reaches the terminal only at a key read, a timed wait
// or Show_Screen.
#pragma once
#include <string>
#include <string_view>
#include "platform/console/grid.h"
#include "toolkit/colours.h"

namespace toolkit {

// The screen the program draws on. Tests may read and reset it.
extern platform::Grid Screen;

// Texts are bytes of code page 437; at most the first 80 are written, straight
// into the cells from (col, row) on, running on into the next row as the PC's
// screen memory does. Cells off the screen are skipped. The cursor stays.
void Write_At(int col, int row, int fg, int bg, std::string_view text);
// Write_At from column 40 - (length div 2), the length taken after the cut to 80.
void Write_Centred(int row, int fg, int bg, std::string_view text);
// A frame with its corners on x1, x2 and y1, y2, then the inside blanked,
// all in fg on bg. Styles 0..4 as the table in screen.cpp; any other value is
// the character for all six frame parts.
void Draw_Box(int x1, int y1, int x2, int y2, int fg, int bg, int style);
// Every cell of the rectangle, edges included, gets ch in fg on bg.
void Fill_Box(int x1, int y1, int x2, int y2, int fg, int bg, unsigned char ch);

// Slots 1..10 keep the whole grid and the cursor. A store replaces what the
// slot held; a recall puts it back and keeps the copy. An empty slot or a
// slot number outside 1..10 changes nothing.
void Store_Screen(int slot);
void Recall_Screen(int slot);

void Hide_Cursor();
void Show_Cursor();              // underline cursor
void Block_Cursor();             // the overwrite cursor of the input form
void Goto_XY(int col, int row);

// Shows the grid and waits for one key; returns its code (see keys.h).
int Read_Key();
// After Read_Key returned Key_Text: the character typed beyond ASCII, as
// its UTF-8 bytes, handed over once; otherwise "".
std::string Typed_Text();
// Show the grid and sleep.
void Delay(int ms);
void Delay_Us(long us);
// Brings the grid to the screen now.
void Show_Screen();
// A long task's look at the keyboard: returns at once, dropping what was
// typed meanwhile; Ctrl-C ends the program as at a key read. True when ESC
// was typed: the task is to stop.
bool Poll_Break();
// The console's clock, in microseconds.
long long Now_Us();
// The terminal bell.
void Beep();
// Blanks the grid (light grey on black) and the screen itself.
void Clear_Screen();

// Empties the slots and blanks the grid: a fresh start for each test.
void Reset_Screen();

}  // namespace toolkit
