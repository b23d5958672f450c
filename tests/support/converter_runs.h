// Running a converter screen headless on a key script, and what the tests
// ask of the frames it left.
#pragma once
#include <string>
#include <vector>

#include "platform/console/grid.h"
#include "support/golden.h"

namespace testing_support {

enum class Converter { Mus_To_Wav, Mel_To_Wav, Wav_To_Mus, Wav_To_Mel };

// The screen's title as it stands on row 7.
std::string Converter_Title(Converter c);
// The converter's box as its description draws it: the corners, the title,
// the key hints on the bottom border and the yellow line on row 8.
Witnesses Converter_Frame(Converter c);

// Starts headless with keys, draws a recognisable screen underneath, sets
// Source_Name and runs the converter's screen. Returns the screen as it was
// before the call, to compare with the one after. ESC is typed at the
// first keyboard look while the screen shows esc_when_shown (empty: never).
platform::Grid Run_Converter(Converter c, const std::string& source, std::vector<int> keys,
                             const std::string& esc_when_shown = "");

// Whether a frame recorded at a key read shows the I/O error box, or the
// converter's own screen.
bool Error_Box_Was_Shown();
// Row 10 of the I/O error box, its cause, from the first frame showing it
// (blanks round it taken away); empty when none did.
std::string Error_Box_Cause();
bool Converter_Was_Shown(Converter c);
// The 78 cells inside the bottom bar when it shows text: centred, blanks
// either side.
std::string Bar_Text(const std::string& text);
// Whether the wait box reached the screen.
bool Wait_Box_Was_Shown();

}  // namespace testing_support
