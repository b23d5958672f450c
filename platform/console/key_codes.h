// The key codes the console reports, the one table of them: character keys
// as their code, extended keys as the PC's scan code + 128, pointer movement
// and buttons as 128..133. The toolkit gives them its own names (keys.h).
#pragma once

namespace platform::key_code {

// Text typed beyond ASCII (é, Å, ö): no key of the PC's table, whose codes
// 128..255 are taken by the extended keys and the pointer. The characters
// themselves come on a path of their own, to those that ask for them; every
// other key wait ignores this code.
constexpr int Text = 0;

constexpr int Ctrl_C = 3;
constexpr int Backspace = 8;
constexpr int Tab = 9;
constexpr int Enter = 13;
constexpr int Esc = 27;

constexpr int Mouse_Up = 128;
constexpr int Mouse_Down = 129;
constexpr int Mouse_Left = 130;
constexpr int Mouse_Right = 131;
constexpr int Mouse_Right_Button = 132;
constexpr int Mouse_Left_Button = 133;

constexpr int Shift_Tab = 143;
constexpr int Alt_E = 146;
constexpr int Alt_T = 148;
constexpr int Alt_O = 152;
constexpr int Alt_S = 159;
constexpr int Alt_D = 160;
constexpr int Alt_Z = 172;
constexpr int Alt_C = 174;
constexpr int Alt_B = 176;
constexpr int Alt_N = 177;

constexpr int F1 = 187;  // F1..F10 are 187..196
constexpr int F10 = 196;
constexpr int Shift_F7 = 218;
constexpr int Shift_F8 = 219;

constexpr int Home = 199;
constexpr int Up = 200;
constexpr int PgUp = 201;
constexpr int Left = 203;
constexpr int Right = 205;
constexpr int End = 207;
constexpr int Down = 208;
constexpr int PgDn = 209;
constexpr int Ins = 210;
constexpr int Del = 211;
constexpr int Ctrl_Left = 243;
constexpr int Ctrl_Right = 244;

}  // namespace platform::key_code
