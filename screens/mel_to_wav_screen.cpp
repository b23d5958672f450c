/*
 * Shows a MEL source's header beside the WAV it will become, and converts or plays it as the keys
 * ask. Mel_To_Wav_Screen first reads the header into the shared Mel_Header, which both the drawing
 * and Mel_To_Wav then use, so the read must come first. The conversion's result goes back into the
 * shared header records before it is shown.
 */
#include "screens/mel_to_wav_screen.h"

#include <string>

#include "screens/converter_keys.h"
#include "screens/mel_header.h"
#include "playback/playback.h"
#include "convert/records.h"
#include "screens/screen_rules.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

namespace convert {

using namespace toolkit::colours;

namespace {

// The labels go first and the values into the gaps behind them: "Sample rate : " starts at column
// 12 and is 14 long, so its value stands at 26.
void Draw_Mel_To_Wav() {
  using toolkit::Write_At;
  frame::Shadow_Box(10, 7, 70, 17, White, Blue, 2, 2);
  toolkit::Write_Centred(7, White, Blue, " MEL to WAV converter ");
  toolkit::Write_Centred(17, White, Blue, " ESC:Exit  F10:Convert ");
  Write_At(12, 8, Yellow, Blue, "MEL file        ------------>   WAV file ");
  Write_At(12, 9, White, Blue, "Type        : PCM RAW");
  Write_At(44, 9, White, Blue, "Signatur     : RIFF");
  Write_At(12, 10, White, Blue, "Format      : 16 bit mono");
  Write_At(44, 10, White, Blue, "Type         : WAVE");
  Write_At(12, 11, White, Blue, "Sample rate : ");
  Write_At(44, 11, White, Blue, "Fmt signatur : fmt ");
  Write_At(12, 12, White, Blue, "Repeat time : ");
  Write_At(44, 12, White, Blue, "Format       : PCM");
  Write_At(44, 13, White, Blue, "Stereo/mono  : Mono");
  Write_At(12, 14, White, Blue, "Random sample rate.");
  Write_At(44, 14, White, Blue, "Sample rate  : ");
  Write_At(12, 15, White, Blue, "From : ");
  Write_At(44, 15, White, Blue, "Bits         : 16");
  Write_At(12, 16, White, Blue, "To   : ");

  const int32_t rate = platform::Get(Mel_Header.sample_rate);
  Write_At(26, 11, Yellow, Blue, std::to_string(rate));
  Write_At(19, 15, Yellow, Blue, std::to_string(platform::Get(Mel_Header.random_from)));
  Write_At(19, 16, Yellow, Blue, std::to_string(platform::Get(Mel_Header.random_to)));
  Write_At(26, 12, Yellow, Blue, std::to_string(platform::Get(Mel_Header.repeat_time)));
  // A random-rate MEL shows its stored marker on the left, but the WAV side names the fixed rate
  // 22050.
  Write_At(59, 14, Yellow, Blue, rate == Random_Rate ? std::string("22050") : std::to_string(rate));
}

}  // namespace

void Mel_To_Wav() {
  // The conversion gets a copy of the header as read before the screen opened; Mel_Header itself
  // is changed only from the result, below.
  const Mel_Header_Record pre_read = Mel_Header;
  const Conversion_Result r = Convert_Mel_To_Wav(Source_Name, "", Screen_Hook(), &pre_read);
  if (r.wav_header_set) {
    // The record's random rate became the WAV's before the source's header
    // was read again, and that read, when it got through, puts the stored
    // header back.
    if (platform::Get(Mel_Header.sample_rate) == Random_Rate) platform::Set(Mel_Header.sample_rate, Random_Rate_Wav);
    Wav_Header = r.wav_header;
  }
  if (r.mel_header_set) Mel_Header = r.mel_header;
  Show_Result(r);
}

void Mel_To_Wav_Screen() {
  Read_Mel_Header();
  // Nothing has been stored or drawn yet, so there is no screen to recall.
  if (Open_Failed) return;
  toolkit::Store_Screen(frame::Picker_And_Converter_Slot);
  Draw_Mel_To_Wav();
  // No fit is passed, so F9, Shift-F7 and Shift-F8 do nothing here. The plan is made from
  // Source_Name when a key asks for it.
  Convert_On_F10(Mel_To_Wav, [](Play_Plan& plan, std::string& why) { return Plan_Mel(Source_Name, plan, why); });
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
}

}  // namespace convert
