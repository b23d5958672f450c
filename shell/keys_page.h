// The keys page: every key of the main menu, the picker, the converter
// screens and the WAV to MEL form, the second page of the help screen.
// README.md's keys section states the same table, section by section, and a
// test holds the two against each other.
#pragma once
#include <span>

namespace shell {

struct Key_Line {
  const char* keys;    // as the user presses them, at most Keys_Width characters
  const char* action;  // at most Action_Width characters
};

struct Key_Section {
  const char* title;
  std::span<const Key_Line> lines;
};

constexpr int Keys_Width = 19;
constexpr int Action_Width = 56;

// Where the bottom border of the help page and the keys page names the
// other page, right of the centred " ESC : Return ".
constexpr int Page_Hint_Column = 62;

// The sections in the order the page shows them.
std::span<const Key_Section> Keys_Table();

// Draws the page over the whole screen, in the help page's frame: each
// section's title in yellow, its lines in white, the keys from column 3
// and what they do from column 23, a blank row between sections.
void Draw_Keys_Page();

}  // namespace shell
