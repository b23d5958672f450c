// Key codes as Read_Key reports them, by the toolkit's names; the numbers
// are the console's (platform/console/key_codes.h).
#pragma once
#include "platform/console/key_codes.h"

namespace toolkit {

namespace kc = platform::key_code;

// Text beyond ASCII was typed; Typed_Text() (screen.h) gives its characters.
constexpr int Key_Text = kc::Text;
constexpr int Key_Backspace = kc::Backspace;
constexpr int Key_Tab = kc::Tab;
constexpr int Key_Enter = kc::Enter;
// Run_Fields narrows the key that ends a form to uint8_t, so this code must stay within 0..255 for
// Form_Exit_Key to compare equal to it.
constexpr int Key_Esc = kc::Esc;

// Pointer moves need codes distinct from the arrows: in the form, Key_Mouse_Left changes field
// while Key_Left only steps the cursor through the text.
constexpr int Key_Mouse_Up = kc::Mouse_Up;
constexpr int Key_Mouse_Down = kc::Mouse_Down;
constexpr int Key_Mouse_Left = kc::Mouse_Left;
constexpr int Key_Mouse_Right = kc::Mouse_Right;
constexpr int Key_Mouse_Right_Button = kc::Mouse_Right_Button;
constexpr int Key_Mouse_Left_Button = kc::Mouse_Left_Button;

constexpr int Key_Shift_Tab = kc::Shift_Tab;
// The meaning of an Alt key belongs to the screen reading it: the form asks to erase all entries
// here, the picker sorts by extension.
constexpr int Key_Alt_E = kc::Alt_E;
constexpr int Key_Alt_T = kc::Alt_T;
constexpr int Key_Alt_O = kc::Alt_O;
constexpr int Key_Alt_S = kc::Alt_S;
constexpr int Key_Alt_D = kc::Alt_D;
constexpr int Key_Alt_Z = kc::Alt_Z;
constexpr int Key_Alt_C = kc::Alt_C;
constexpr int Key_Alt_B = kc::Alt_B;
constexpr int Key_Alt_N = kc::Alt_N;

constexpr int Key_F1 = kc::F1;
// F2 to F9 are counted from F1, so F9 is F1 + 8; this holds only while the console numbers those
// keys consecutively.
constexpr int Key_F2 = kc::F1 + 1;
constexpr int Key_F3 = kc::F1 + 2;
constexpr int Key_F4 = kc::F1 + 3;
constexpr int Key_F5 = kc::F1 + 4;
constexpr int Key_F6 = kc::F1 + 5;
constexpr int Key_F7 = kc::F1 + 6;
constexpr int Key_F8 = kc::F1 + 7;
constexpr int Key_F9 = kc::F1 + 8;
constexpr int Key_F10 = kc::F10;
constexpr int Key_Shift_F7 = kc::Shift_F7;
constexpr int Key_Shift_F8 = kc::Shift_F8;

constexpr int Key_Home = kc::Home;
constexpr int Key_Up = kc::Up;
constexpr int Key_PgUp = kc::PgUp;
constexpr int Key_Left = kc::Left;
constexpr int Key_Right = kc::Right;
constexpr int Key_End = kc::End;
constexpr int Key_Down = kc::Down;
constexpr int Key_PgDn = kc::PgDn;
constexpr int Key_Ins = kc::Ins;
constexpr int Key_Del = kc::Del;
// The form treats this like Shift-Tab, going to the field's left neighbour.
constexpr int Key_Ctrl_Left = kc::Ctrl_Left;
constexpr int Key_Ctrl_Right = kc::Ctrl_Right;

}  // namespace toolkit
