// The 16 colours of the PC's text screen, by the numbers its attribute byte
// holds (foreground + 16 x background). Every drawing call takes them as
// foreground on background.
#pragma once

namespace toolkit {

// Inline so that a screen can take the colours alone with
// `using namespace toolkit::colours;` and still write toolkit::White.
inline namespace colours {

constexpr int Black = 0;
constexpr int Blue = 1;
constexpr int Green = 2;
constexpr int Cyan = 3;
constexpr int Red = 4;
constexpr int Magenta = 5;
constexpr int Brown = 6;
constexpr int Light_Grey = 7;
constexpr int Dark_Grey = 8;
constexpr int Light_Blue = 9;
constexpr int Light_Green = 10;
constexpr int Light_Cyan = 11;
constexpr int Light_Red = 12;
constexpr int Light_Magenta = 13;
constexpr int Yellow = 14;
constexpr int White = 15;

}  // namespace colours

}  // namespace toolkit
