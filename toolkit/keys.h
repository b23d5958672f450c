// Key codes as Read_Key reports them: character keys as their code, extended
// keys as scan code + 128, pointer movement and buttons as 128..133.
#pragma once

namespace toolkit {

constexpr int Key_Backspace = 8;
constexpr int Key_Tab = 9;
constexpr int Key_Enter = 13;
constexpr int Key_Esc = 27;

constexpr int Key_Mouse_Up = 128;
constexpr int Key_Mouse_Down = 129;
constexpr int Key_Mouse_Left = 130;
constexpr int Key_Mouse_Right = 131;
constexpr int Key_Mouse_Right_Button = 132;
constexpr int Key_Mouse_Left_Button = 133;

constexpr int Key_Shift_Tab = 143;
constexpr int Key_Alt_E = 146;
constexpr int Key_Alt_T = 148;
constexpr int Key_Alt_O = 152;
constexpr int Key_Alt_S = 159;
constexpr int Key_Alt_D = 160;
constexpr int Key_Alt_Z = 172;
constexpr int Key_Alt_C = 174;
constexpr int Key_Alt_B = 176;
constexpr int Key_Alt_N = 177;

constexpr int Key_F1 = 187;
constexpr int Key_F2 = 188;
constexpr int Key_F3 = 189;
constexpr int Key_F4 = 190;
constexpr int Key_F5 = 191;
constexpr int Key_F6 = 192;
constexpr int Key_F7 = 193;
constexpr int Key_F8 = 194;
constexpr int Key_F9 = 195;
constexpr int Key_F10 = 196;

constexpr int Key_Home = 199;
constexpr int Key_Up = 200;
constexpr int Key_PgUp = 201;
constexpr int Key_Left = 203;
constexpr int Key_Right = 205;
constexpr int Key_End = 207;
constexpr int Key_Down = 208;
constexpr int Key_PgDn = 209;
constexpr int Key_Ins = 210;
constexpr int Key_Del = 211;
constexpr int Key_Ctrl_Left = 243;
constexpr int Key_Ctrl_Right = 244;

}  // namespace toolkit
