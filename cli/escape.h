// File names as every message shows them: a name may hold any byte but "/"
// and NUL, and a line on a terminal must not be broken or recoloured by one.
#pragma once
#include <string>
#include <string_view>

namespace cli {

// name with C-style escapes for control characters ("\n", "\t", "\r", "\a",
// "\b", "\f", "\v", else "\xNN", C1 controls included) and for every byte
// that is not part of well-formed UTF-8 ("\xNN"); every other character as
// it is.
std::string Escape_Name(std::string_view name);

}  // namespace cli
