// What the terminfo database says about the terminal in use. Kept to one
// file because <term.h> defines hundreds of lower-case macros (lines,
// columns, bell...) that would collide with ordinary names elsewhere.
#pragma once
#include <string>
#include <vector>
#include "platform/terminal/key_parser.h"

namespace platform {

// Looks TERM up without touching the terminal. False, with one line for the
// user in why, when TERM is unset, unknown, or names a terminal that cannot
// place its cursor.
bool Check_Terminal_Type(std::string& why);

// The rest ask the terminal that ncurses has set up.

// The terminal's own strings for the keys of the PC keyboard table.
std::vector<Terminal_Sequence> Terminal_Key_Strings();
// A capability's string with padding worked out; empty when the terminal
// has none.
std::string Terminal_String(const char* capability);

}  // namespace platform
