// Code page 437 characters that the screens draw as lines and marks, by
// name. Texts the screens show stay as written; these are the single cells
// that frames, rules, fills and pointers are built from.
#pragma once
#include <string>

namespace toolkit {

// Inline for the same reason as the colours: `using namespace
// toolkit::glyphs;` takes the names alone.
inline namespace glyphs {

// Single lines.
constexpr unsigned char Single_Top_Left = 218;      // ┌
constexpr unsigned char Single_Top_Right = 191;     // ┐
constexpr unsigned char Single_Bottom_Left = 192;   // └
constexpr unsigned char Single_Bottom_Right = 217;  // ┘
constexpr unsigned char Single_Horizontal = 196;    // ─
constexpr unsigned char Single_Vertical = 179;      // │
constexpr unsigned char Single_Tee_Right = 195;     // ├ a rule meeting a left side
constexpr unsigned char Single_Tee_Left = 180;      // ┤ a rule meeting a right side

// Double lines.
constexpr unsigned char Double_Top_Left = 201;      // ╔
constexpr unsigned char Double_Top_Right = 187;     // ╗
constexpr unsigned char Double_Bottom_Left = 200;   // ╚
constexpr unsigned char Double_Bottom_Right = 188;  // ╝
constexpr unsigned char Double_Horizontal = 205;    // ═
constexpr unsigned char Double_Vertical = 186;      // ║

// Double sides, single top and bottom.
constexpr unsigned char Top_Left_Double_Vertical = 214;      // ╓
constexpr unsigned char Top_Right_Double_Vertical = 183;     // ╖
constexpr unsigned char Bottom_Left_Double_Vertical = 211;   // ╙
constexpr unsigned char Bottom_Right_Double_Vertical = 189;  // ╜
constexpr unsigned char Tee_Right_Double_Vertical = 199;     // ╟ a single rule meeting a double left side
constexpr unsigned char Tee_Left_Double_Vertical = 182;      // ╢ a single rule meeting a double right side

// Single sides, double top and bottom.
constexpr unsigned char Top_Left_Double_Horizontal = 213;      // ╒
constexpr unsigned char Top_Right_Double_Horizontal = 184;     // ╕
constexpr unsigned char Bottom_Left_Double_Horizontal = 212;   // ╘
constexpr unsigned char Bottom_Right_Double_Horizontal = 190;  // ╛

// Fills and marks.
constexpr unsigned char Light_Shade = 176;     // ░
constexpr unsigned char Full_Block = 219;      // █ the done part of a bar
constexpr unsigned char Small_Dot = 250;       // ·
constexpr unsigned char Degree_Sign = 248;     // °
constexpr unsigned char Infinity_Sign = 236;   // ∞
constexpr unsigned char Right_Guillemet = 175; // » a name cut short
constexpr unsigned char Left_Pointer = 17;     // ◄ a path cut at the front
constexpr unsigned char Up_Pointer = 30;       // ▲ more above
constexpr unsigned char Down_Pointer = 31;     // ▼ more below
constexpr unsigned char Up_Down_Arrow = 18;    // ↕ more above and below

// One glyph as a text of one cell, for Write_At.
inline std::string Glyph_Text(unsigned char glyph) { return std::string(1, char(glyph)); }

}  // namespace glyphs

}  // namespace toolkit
