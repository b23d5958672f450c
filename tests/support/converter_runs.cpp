/*
 * Runs one of four converter screens to its end on scripted keys, then answers what reached the
 * display. Run_Converter starts the headless console, draws a backdrop, sets the source name and
 * calls the chosen screen. The queries after it share no result object: they search the frames
 * held in testbed::headless by kind, row and text, so they speak of a run only once Run_Converter
 * has returned. Converter_Title serves both the expected box and the search for a shown screen.
 */
#include "support/converter_runs.h"

#include "screens/mel_to_wav_screen.h"
#include "screens/mus_to_wav_screen.h"
#include "convert/records.h"
#include "screens/wav_to_mel_screen.h"
#include "screens/wav_to_mus_screen.h"
#include "testing/headless_console.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

namespace testing_support {

std::string Converter_Title(Converter c) {
  switch (c) {
    case Converter::Mus_To_Wav: return " MUS to WAV converter ";
    case Converter::Mel_To_Wav: return " MEL to WAV converter ";
    case Converter::Wav_To_Mus: return " WAV to MUS converter ";
    case Converter::Wav_To_Mel: return " WAV to MEL converter ";
  }
  return "";
}

Witnesses Converter_Frame(Converter c) {
  struct Frame {
    int bottom;
    const char* row8;
  };
  const Frame f = c == Converter::Mus_To_Wav   ? Frame{16, "MUS file        ------------>   WAV file "}
                  : c == Converter::Mel_To_Wav ? Frame{17, "MEL file        ------------>   WAV file "}
                  : c == Converter::Wav_To_Mus ? Frame{18, "WAV file        ------------>   MUS file "}
                                               : Frame{18, "WAV file        ------------>   MEL file "};
  // Columns 10 to 70 and the top row 7 are common to the four boxes; only the bottom row and the
  // line on row 8 vary with the converter.
  return Double_Box_Corners(10, 7, 70, f.bottom, 0x1F) +
         Witnesses{Centred(7, Converter_Title(c), 0x1F), Centred(f.bottom, " ESC:Exit  F10:Convert ", 0x1F),
                   {12, 8, f.row8, 0x1E}};
}

platform::Grid Run_Converter(Converter c, const std::string& source, std::vector<int> keys,
                             const std::string& esc_when_shown) {
  testbed::Start_Headless(std::move(keys));
  // Set after the start, so that nothing the start does to the headless state can replace it.
  testbed::headless.esc_when_shown = esc_when_shown;
  toolkit::Fill_Box(1, 1, 80, 25, 15, 0, 176);
  toolkit::Write_At(3, 2, 14, 1, "the screen underneath");
  // Copied once the backdrop is complete and before the converter draws; a later copy would hold
  // the converter's own box.
  const platform::Grid before = toolkit::Screen;
  convert::Source_Name = source;
  switch (c) {
    case Converter::Mus_To_Wav: convert::Mus_To_Wav_Screen(); break;
    case Converter::Mel_To_Wav: convert::Mel_To_Wav_Screen(); break;
    case Converter::Wav_To_Mus: convert::Wav_To_Mus_Screen(); break;
    case Converter::Wav_To_Mel: convert::Wav_To_Mel_Screen(); break;
  }
  return before;
}

namespace {

bool Any_Frame(testbed::Frame_Kind kind, int row, const std::string& text) {
  // The same centring as Centred: "I/O error!" has 10 characters, so it is looked for in columns
  // 35 to 44.
  const int from = 40 - int(text.size()) / 2;
  for (const auto& f : testbed::headless.frames)
    if (f.kind == kind && Row_Text(f.grid, row, from, from + int(text.size()) - 1) == text) return true;
  return false;
}

}  // namespace

bool Error_Box_Was_Shown() {
  return Any_Frame(testbed::Frame_Kind::Key, 8, " ERROR ") &&
         Any_Frame(testbed::Frame_Kind::Key, 9, "I/O error!");
}

std::string Error_Box_Cause() {
  for (const auto& f : testbed::headless.frames) {
    if (f.kind != testbed::Frame_Kind::Key || Row_Text(f.grid, 9, 35, 44) != "I/O error!") continue;
    std::string text = Row_Text(f.grid, 10, 18, 62);
    const size_t first = text.find_first_not_of(' ');
    // A row of blanks leaves first at npos, and substr would throw on that.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
  return "";
}

std::string Bar_Text(const std::string& text) {
  // An odd blank goes to the right: 13 characters get 32 blanks before and 33 after. The text may
  // not exceed 78 characters, since the unsigned subtraction would wrap.
  const size_t left = (78 - text.size()) / 2;
  return std::string(left, ' ') + text + std::string(78 - left - text.size(), ' ');
}

bool Converter_Was_Shown(Converter c) {
  return Any_Frame(testbed::Frame_Kind::Key, 7, Converter_Title(c));
}

// Searches Show frames, because a box that is drawn without a key read leaves no Key frame.
bool Wait_Box_Was_Shown() {
  return Any_Frame(testbed::Frame_Kind::Show, 8, " WAIT ") &&
         Any_Frame(testbed::Frame_Kind::Show, 9, "Please wait !");
}

}  // namespace testing_support
