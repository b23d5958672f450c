#include "screens/wav_to_mel_screen.h"

#include "convert/conversions.h"
#include "playback/playback.h"
#include "convert/records.h"
#include "screens/fit_box.h"
#include "screens/screen_fit.h"
#include "screens/screen_playback.h"
#include "screens/screen_rules.h"
#include "screens/settings_form.h"
#include "screens/source_notes.h"
#include "screens/sound_view.h"
#include "screens/wav_header.h"
#include "screens/wav_info_panel.h"
#include "frame/message_boxes.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "frame/status_line.h"
#include "toolkit/input_form.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

namespace convert {

using namespace toolkit::colours;

namespace {

using toolkit::Write_At;

void Draw_Wav_To_Mel() {
  frame::Shadow_Box(10, 7, 70, 18, White, Blue, 2, 2);
  toolkit::Write_Centred(7, White, Blue, " WAV to MEL converter ");
  toolkit::Write_Centred(18, White, Blue, " ESC:Exit  F10:Convert ");
  Write_At(12, 8, Yellow, Blue, "WAV file        ------------>   MEL file ");
  Wav_Info_Panel();
  Write_At(44, 9, White, Blue, "Type        : PCM RAW");
  Write_At(44, 10, White, Blue, "Format      : 16 bit mono");
  Write_At(44, 11, White, Blue, "Sample rate : ");
  Write_At(44, 12, White, Blue, "Repeat time : ");
  Write_At(44, 14, White, Blue, "Use random sample rate.");
  Write_At(44, 15, White, Blue, "From : ");
  Write_At(44, 16, White, Blue, "To   : ");
}

// Of the records as the pre-read, or the conversion's own read, left them.
bool Mel_Can_Take() { return Mel_Takes(Wav_Header, Wav_Layout); }

// A 16-bit WAV whose format says it is not PCM.
bool Not_Pcm_16_Bit() {
  return Wav_Layout.chunked && platform::Get(Wav_Header.bits_per_sample) == 16 && !Says_Pcm(Wav_Header, Wav_Layout);
}

// The refusal's second line. A sound file that is no WAV file, or a 16-bit
// WAV that is not PCM but that libsndfile decodes (a-law, u-law), is one F9
// fits; a 16-bit WAV that no decoder reads (a "float" of 16 bits) is told
// only that it is not PCM, since F9 would fail on it too.
const char* Refusal_Line() {
  if (Source_Decoded.ok) return Fit_Instead_Line;
  if (!Not_Pcm_16_Bit()) return Bits_Error_Line;
  return Read_Decoded_Source(Source_Name).ok ? Fit_Instead_Line : Not_Pcm_Line;
}

// What F10 would write, as the game plays it: mono by the conversion's
// reduction, at the rate field as stored (the game's own 22050 when the
// random rule will mark the rate random).
bool Plan_Wav_To_Mel(Play_Plan& plan, std::string& why) {
  if (Source_Decoded.ok) {
    why = "only a 16 bit mono or stereo WAV becomes a MEL file: F9 fits it";
    return false;
  }
  const bool random = platform::Get(Mel_Header.random_from) > 1 || platform::Get(Mel_Header.random_to) > 1;
  const int32_t rate = random ? Random_Rate_Wav : platform::Get(Mel_Header.sample_rate);
  return Plan_Wav_As_Mel(Source_Name, rate, plan, why);
}

// F8 plays what F10 would write, Shift-F8 what F9 would; F7 and Shift-F7
// show them, and the form goes on where it was.
bool Play_Key(int key) {
  if (key == toolkit::Key_F7) {
    Sound_View(Plan_Wav_To_Mel, Written_Sound_Title);
  } else if (key == toolkit::Key_Shift_F7) {
    Sound_View(Plan_Fit_Wav_To_Mel, Fitted_Sound_Title);
  } else if (key == toolkit::Key_F8) {
    Toggle_Playback(Plan_Wav_To_Mel);
  } else if (key == toolkit::Key_Shift_F8) {
    Toggle_Playback(Plan_Fit_Wav_To_Mel);
  } else {
    return false;
  }
  return true;
}

// F9 in the form, its fields stored: the fit box over the screen. The form
// ends when the box is closed with F10 and goes on after ESC.
bool Fit_Box_Ends_Form() { return Run_Fit_Box(Fit_Kind::Mel); }

}  // namespace

void Wav_To_Mel() {
  using platform::Get;
  const Mel_Values values{Get(Mel_Header.sample_rate), Get(Mel_Header.repeat_time), Get(Mel_Header.random_from),
                          Get(Mel_Header.random_to),   Get(Mel_Header.head),        Get(Mel_Header.tail)};
  const Conversion_Result r = Convert_Wav_To_Mel(Source_Name, "", values, Screen_Hook());
  // The record keeps what was written (a random rate as -1) and the source
  // as the conversion read it.
  if (r.mel_header_set) Mel_Header = r.mel_header;
  if (r.wav_header_set) Wav_Header = r.wav_header;
  if (r.wav_layout_set) Wav_Layout = r.wav_layout;
  Show_Result(r);
}

void Bits_Error_Box() {
  frame::Error_Box("This program will only convert 16 bit", Refusal_Line(), " ESC : Quit ");
}

void Wav_To_Mel_Screen() {
  Read_Wav_Header();
  if (Open_Failed) return;
  toolkit::Store_Screen(frame::Picker_And_Converter_Slot);
  Draw_Wav_To_Mel();
  // What F10 will meet is said on row 24 while the form runs. The form's own
  // messages use the row too and give it back; once the form is done the row
  // is as it was before the note.
  const frame::Status_Row_Cells kept = frame::Keep_Status_Row();
  const std::string note =
      Source_Decoded.ok ? Decoded_Mel_Note(Source_Decoded)
                        : Wav_To_Mel_Note(Wav_Header, Wav_Layout, Refusal_Line() != Not_Pcm_Line);
  if (!note.empty()) frame::Show_Status_Line(note);
  // F9 opens the fit box; closed with F10 it ends the form as F10 does,
  // and the source is fitted instead.
  toolkit::Form_Key_Hook(Play_Key);
  toolkit::Form_Finish_Key(toolkit::Key_F9, Fit_Box_Ends_Form);
  Settings_Form();
  toolkit::Form_Finish_Key(0);
  toolkit::Form_Key_Hook(nullptr);
  // ESC and F10 leave the form; what plays stops with it, before the
  // row is put back.
  End_Playback();
  frame::Put_Back_Status_Row(kept);
  if (toolkit::Form_Exit_Key == toolkit::Key_F9) {
    toolkit::Hide_Cursor();
    Fit_Wav_To_Mel();
  } else if (toolkit::Form_Exit_Key != toolkit::Key_Esc) {
    toolkit::Hide_Cursor();
    if (Mel_Can_Take() && !Source_Decoded.ok) Wav_To_Mel();
    else Bits_Error_Box();
  }
  // Also brings back the cursor as it was before the screen.
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
}

}  // namespace convert
