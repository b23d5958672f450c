// The picker's frame and the boxes it opens over its list: the entry box for
// a typed name or directory and the box that lists its keys.
#pragma once
#include <string>
#include <string_view>

namespace toolkit {

// Draw_Box with the picker's own styles: 5 to 8 are styles 1 to 4 and 9 is
// style 2, each with a black block shadow two columns right and one row down.
void Draw_Frame(int left, int top, int right, int bottom, int fg, int bg, int style);

// Where an entry box goes: across left..right (wider when its title needs
// it), its one line of text on row `row`.
struct Entry_Box_Place {
  int left, right, row;
  int fg, bg, title_fg, style;
};

// A one-line entry box that starts with text and the cursor after it. Enter
// returns true with the text; ESC returns false. The screen under the box
// is put back either way.
bool Entry_Box(const Entry_Box_Place& place, std::string_view title, std::string& text);

// The box that lists the picker's keys; any key but pointer movement closes
// it and puts the screen back.
void Keys_Box(int fg, int bg, int title_fg);

}  // namespace toolkit
