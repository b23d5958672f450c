// The toolkit's input form: a set of number fields on the screen, each with
// a position, four neighbours and a picture mask, bound to a signed 32-bit
// little-endian cell that may lie straight inside a file record.
//
// Use: Create_Fields(n), Field_Colours, Add_Field and Number_Field for each
// field 1..n, Run_Fields(start), read Form_Exit_Key, Dispose_fields. There is
// one form at a time; it lives between Create_Fields and Dispose_fields.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files/endian.h"

namespace toolkit {

// The key that ended the last Run_Fields: 27 (ESC), 196 (F10), 132 (the
// pointer's right button) or the owner's finishing key.
extern uint8_t Form_Exit_Key;

// Starts a new form of n fields, numbered 1..n, replacing any form there was.
void Create_Fields(int n);
// Colours (foreground on background) of the field being edited, of the
// other fields, and of the message line on row 24.
void Field_Colours(int active_fg, int active_bg, int inactive_fg, int inactive_bg, int message_fg,
                   int message_bg);
// Places field n with its first cell at (col, row) and names the fields that
// the up, down, left and right moves go to (0: that move does nothing).
void Add_Field(int n, int col, int row, int up, int down, int left, int right);
// Binds field n to *var, which must outlive the form. The mask has one "#"
// per character cell. A value is stored into *var only when the field is
// left with a whole number in min..max.
void Number_Field(int n, platform::Le_I32* var, const std::string& mask, int32_t min, int32_t max);
// Runs the form from field start until F10 (with a valid current field),
// ESC or the pointer's right button; leaves that key in Form_Exit_Key and
// the cursor visible.
void Run_Fields(int start);
// Releases the form. The bound variables keep what was stored.
void Dispose_fields();

// Keys the form's owner acts on without ending the form (WAV to MEL's F8):
// take sees every key first and returns true for those it took. nullptr,
// the start state, lets the form have them all.
void Form_Key_Hook(bool (*take)(int key));

// A further key that ends the form as F10 does, the current field tested
// and stored first (WAV to MEL's F9); 0, the start state, for none. When
// ends is given it is asked then, with the values stored: the owner may
// open a box of its own over the form, and returns false to have the form
// go on where it was (the owner gives the screen back as it found it).
void Form_Finish_Key(int key, bool (*ends)() = nullptr);

// The exact texts of the message line, for the form's callers and tests.
inline constexpr const char* Invalid_Number_Message =
    "Invalid number - press any key ... and make correction!";
inline constexpr const char* Erase_All_Question = "Erase all entries!  Are you sure? (Y/N)";
std::string Range_Message(int32_t min, int32_t max);

}  // namespace toolkit
