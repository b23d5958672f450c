// The directory picker: a framed list of the subdirectories and matching
// files of a directory, moved through with the keys or the pointer, from
// which the user chooses a file or types a name.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "toolkit/colours.h"

namespace toolkit {

// The settings the picker reads on every call. A program sets those it cares
// about before each call; the rest keep these defaults.
struct Picker_Settings {
  // Column of the window's left border. 0 or a value above 80 centres the
  // window; a value that would push it past column 80 becomes 80 - width.
  uint8_t left_col = 0;
  // Row of the top border. 0, or a row from which the window would run off
  // the bottom of the screen, means row 5.
  uint8_t top_row = 0;
  // Name columns of the short listing, 1 to 5 (other values mean 5); the
  // window is 14 x columns + 1 wide.
  uint8_t name_columns = 5;
  // Four lines above the list with counts, total bytes and key hints, when
  // there is room for them.
  bool info_lines = true;
  // Rows of names, 1 to 23 (other values mean 8). The bottom border is at
  // top row + rows + 1, four rows lower with the information lines.
  uint8_t list_rows = 0;
  // Open in the one-column listing with size, date and time (54 wide).
  bool start_long = true;
  // Draw_Box style of the frame; 5 to 8 are styles 1 to 4, and 9 is style
  // 2, each with a black block shadow.
  uint8_t frame_style = 1;
  // Frame, path line and entry boxes.
  uint8_t frame_fg = Light_Grey;
  uint8_t frame_bg = Blue;
  // Titles of the picker's boxes, on the frame background.
  uint8_t title_fg = Yellow;
  // Behind the names.
  uint8_t list_bg = Black;
  uint8_t file_fg = White;
  uint8_t dir_fg = Yellow;
  uint8_t highlight_fg = Black;
  uint8_t highlight_bg = Cyan;
  // Subdirectories listed ahead of the files, so that the user can move.
  bool list_dirs = true;
  bool esc_leaves = true;
  // A printable key opens the entry box for a typed name.
  bool allow_typing = true;
};

// The settings in use.
extern Picker_Settings Picker;

// Values Pick_File leaves in its status word.
constexpr int16_t Pick_Chosen = 0;          // a name was chosen or typed
constexpr int16_t Pick_Escaped = 1;         // ESC in the list; the name is empty
constexpr int16_t Pick_No_Memory = 2;       // no memory for the screen or the list
constexpr int16_t Pick_Nothing_Typed = 3;   // empty listing, then ESC or nothing typed
constexpr int16_t Pick_No_Current_Dir = 99; // the current directory has no readable name

// Runs the picker from the process's current directory on the files that
// match mask (its first 80 characters; case does not matter, "*.*" is every
// file). Returns the chosen file's whole path, or what the user typed, with
// the status in status; the screen is as it was and the process's current
// directory is never changed.
// With Pick_No_Current_Dir, start_fault (when given) gets the cause of the
// failed look at the current directory.
std::string Pick_File(std::string_view mask, int16_t& status, platform::File_Fault* start_fault = nullptr);

// Where the window lies on the screen for the given settings and listing.
struct Picker_Window {
  int left, top, right, bottom;  // the frame's corners
  int list_top;                  // screen row of the first row of names
  int rows;                      // rows of names
  int columns;                   // names per row: 1 in the long listing
  int cell_width;                // columns of one name's cell
  bool info;                     // the information lines are shown
};
Picker_Window Window_For(const Picker_Settings& settings, bool long_listing);

}  // namespace toolkit
