#include "convert/mel_to_wav.h"

#include "convert/converter_keys.h"
#include "convert/playback.h"

#include <cstring>
#include <string>

#include "convert/conversion_rules.h"
#include "convert/mel_header.h"
#include "convert/records.h"
#include "frame/message_boxes.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "platform/files.h"
#include "toolkit/screen.h"

namespace convert {

using namespace toolkit::colours;

namespace {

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
  Write_At(59, 14, Yellow, Blue, rate == Random_Rate ? std::string("22050") : std::to_string(rate));
}

}  // namespace

bool Mel_Rate_Converts(int32_t rate) { return rate == Random_Rate || (rate >= 0 && rate < (1 << 30)); }

void Mel_To_Wav() {
  // A rate no WAV header can state stops the conversion before any file is
  // touched, so nothing is left half made.
  if (!Mel_Rate_Converts(platform::Get(Mel_Header.sample_rate))) {
    frame::Io_Error_Box();
    Open_Failed = true;
    return;
  }
  const std::string name = Output_Name(Source_Name, ".WAV");
  if (!Open_Source() || !Create_Output(name)) return Stop_Conversion();
  if (platform::Get(Mel_Header.sample_rate) == Random_Rate) platform::Set(Mel_Header.sample_rate, Random_Rate_Wav);
  Build_Wav_Header(1, uint32_t(platform::Get(Mel_Header.sample_rate)));
  if (!platform::files->write(Out_File, &Wav_Header, sizeof Wav_Header)) return Stop_Conversion();
  // Steps over the source's header and puts its stored rate back in the
  // record; the record changes only when all 24 bytes arrived.
  uint8_t header[sizeof Mel_Header];
  if (!platform::files->read_exact(In_File, header, sizeof header)) return Stop_Conversion();
  std::memcpy(&Mel_Header, header, sizeof header);
  frame::Wait_Box(1);
  uint32_t byte_count = 0;
  if (!Block_Copy(&byte_count) || !Finish_Wav_Output(byte_count)) Stop_Conversion();
}

void Mel_To_Wav_Screen() {
  Read_Mel_Header();
  if (Open_Failed) return;
  toolkit::Store_Screen(frame::Picker_And_Converter_Slot);
  Draw_Mel_To_Wav();
  Convert_On_F10(Mel_To_Wav, [](Play_Plan& plan, std::string& why) { return Plan_Mel(Source_Name, plan, why); });
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
}

}  // namespace convert
