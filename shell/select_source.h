// The four menu handlers: choose the source in the picker, then run the
// matching converter screen when a file was chosen.
#pragma once
#include <cstdint>

namespace shell {

// The picker's status, written by every handler: 0 when a file was chosen.
extern int16_t Picker_Escaped;
// Whether row 24 says what the last conversion wrote.
extern bool Result_Line_Shown;

// Writes the picker settings of the program's picker window; call before
// every Pick_File.
void Setup_Picker();

// Each keeps the menu in slot 6, opens the picker on its mask ("*.WAV",
// "*.MEL", "*.WAV", "*.MUS"), leaves the result in Source_Name and the status
// in Picker_Escaped, puts the menu back and, when a file was chosen, runs its
// converter screen. A picker that finds no start folder shows the I/O error
// box; a conversion that wrote its output leaves row 24 saying so.
void Select_Wav_To_Mel();
void Select_Mel_To_Wav();
void Select_Wav_To_Mus();
void Select_Mus_To_Wav();

// Takes away the line of the last conversion, if it is shown.
void Clear_Result_Line();

}  // namespace shell
