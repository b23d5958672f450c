#include "screens/wav_to_mus_screen.h"

#include "convert/conversion_rules.h"
#include "screens/converter_keys.h"
#include "playback/playback.h"
#include "convert/records.h"
#include "screens/fit_box.h"
#include "screens/screen_fit.h"
#include "screens/screen_rules.h"
#include "screens/source_notes.h"
#include "screens/wav_header.h"
#include "screens/wav_info_panel.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "frame/status_line.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

namespace convert {

using namespace toolkit::colours;

namespace {

void Draw_Wav_To_Mus() {
  using toolkit::Write_At;
  frame::Shadow_Box(10, 7, 70, 18, White, Blue, 2, 2);
  toolkit::Write_Centred(7, White, Blue, " WAV to MUS converter ");
  toolkit::Write_Centred(18, White, Blue, " ESC:Exit  F10:Convert ");
  Write_At(12, 8, Yellow, Blue, "WAV file        ------------>   MUS file ");
  Write_At(44, 9, White, Blue, "Type        : PCM RAW");
  Write_At(44, 10, White, Blue, "Format      : 16 bit");
  Write_At(44, 11, White, Blue, "Sample rate : 22050");
  Write_At(44, 12, White, Blue, "Stereo/mono : Stereo/mono");
  Wav_Info_Panel();
}

// A source that the game will not play as it sounds is named on row 24 for
// as long as the screen is up; the screen's recall takes the note away.
// Such a source is the one F9 fits: true when there is a note.
bool Show_Mus_Note() {
  const uint16_t channels = Stereo_Name_Rule(Output_Name(Source_Name, ".MUS"));
  const std::string note = Wav_To_Mus_Note(Wav_Header, Wav_Layout, channels);
  if (!note.empty()) frame::Show_Status_Line(note);
  return !note.empty();
}

// F9: the fit box, and the fit when it is closed with F10.
bool Fit_From_Box() {
  if (!Run_Fit_Box(Fit_Kind::Mus)) return false;
  Fit_Wav_To_Mus();
  return true;
}

}  // namespace

void Wav_To_Mus() {
  const Conversion_Result r = Convert_Wav_To_Mus(Source_Name, "", Screen_Hook());
  if (r.wav_header_set) Wav_Header = r.wav_header;
  if (r.wav_layout_set) Wav_Layout = r.wav_layout;
  Show_Result(r);
}

void Wav_To_Mus_Screen() {
  Read_Wav_Header();
  if (Open_Failed) return;
  toolkit::Store_Screen(frame::Picker_And_Converter_Slot);
  Draw_Wav_To_Mus();
  const bool fits = Show_Mus_Note();
  Convert_On_F10(
      Wav_To_Mus, [](Play_Plan& plan, std::string& why) { return Plan_Wav_As_Mus(Source_Name, plan, why); },
      fits ? Fit_From_Box : nullptr, fits ? Plan_Fit_Wav_To_Mus : nullptr);
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
}

}  // namespace convert
