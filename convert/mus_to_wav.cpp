#include "convert/mus_to_wav.h"

#include <string>
#include <vector>

#include "convert/conversion_rules.h"
#include "convert/converter_keys.h"
#include "convert/playback.h"
#include "convert/records.h"
#include "frame/message_boxes.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "toolkit/screen.h"

namespace convert {

using namespace toolkit::colours;

namespace {

constexpr uint32_t Mus_Rate = 22050;

// A POSIX file system keeps the case a name was made in, and the PC's file
// system showed every name in upper case: xxplay.mus is the XXPLAY.MUS of
// the PC, so the letters match in either case. Only these four ASCII
// letters can match; a character beyond ASCII never does.
bool Play_At(const std::vector<std::string>& chars, size_t from) {
  static constexpr char Play[4] = {'P', 'L', 'A', 'Y'};
  if (chars.size() < from + 4) return false;
  for (size_t k = 0; k < 4; ++k) {
    const std::string& c = chars[from + k];
    if (c.size() != 1 || (c[0] != Play[k] && c[0] != Play[k] + ('a' - 'A'))) return false;
  }
  return true;
}

void Draw_Mus_To_Wav() {
  using toolkit::Write_At;
  frame::Shadow_Box(10, 7, 70, 16, White, Blue, 2, 2);
  toolkit::Write_Centred(7, White, Blue, " MUS to WAV converter ");
  toolkit::Write_Centred(16, White, Blue, " ESC:Exit  F10:Convert ");
  Write_At(12, 8, Yellow, Blue, "MUS file        ------------>   WAV file ");
  Write_At(12, 9, White, Blue, "Type        : PCM RAW");
  Write_At(44, 9, White, Blue, "Signatur     : RIFF");
  Write_At(12, 10, White, Blue, "Format      : 16 bit");
  Write_At(44, 10, White, Blue, "Type         : WAVE");
  Write_At(12, 11, White, Blue, "Stereo/mono : Stereo/mono");
  Write_At(44, 11, White, Blue, "Fmt signatur : fmt ");
  Write_At(12, 12, White, Blue, "Sample rate : 22050");
  Write_At(44, 12, White, Blue, "Format       : PCM");
  Write_At(44, 13, White, Blue, "Stereo/mono  : Stereo/mono");
  Write_At(44, 14, White, Blue, "Sample rate  : 22050");
  Write_At(44, 15, White, Blue, "Bits         : 16");
}

}  // namespace

uint16_t Stereo_Name_Rule(const std::string& source) {
  const std::vector<std::string> chars = platform::Utf8_Characters(Base_Name(source));
  return Play_At(chars, 1) || Play_At(chars, 2) ? 2 : 1;
}

// Nothing is read, so an empty MUS file passes.
void Mus_Open_Test() { Pre_Read(nullptr); }

void Mus_To_Wav() {
  const std::string name = Output_Name(Source_Name, ".WAV");
  if (!Open_Source() || !Create_Output(name)) return Stop_Conversion();
  Build_Wav_Header(Stereo_Name_Rule(Source_Name), Mus_Rate);
  if (!platform::files->write(Out_File, &Wav_Header, sizeof Wav_Header)) return Stop_Conversion();
  frame::Wait_Box(1);
  uint32_t byte_count = 0;
  if (!Block_Copy(&byte_count) || !Finish_Wav_Output(byte_count)) Stop_Conversion();
}

void Mus_To_Wav_Screen() {
  Mus_Open_Test();
  if (Open_Failed) return;
  toolkit::Store_Screen(frame::Picker_And_Converter_Slot);
  Draw_Mus_To_Wav();
  Convert_On_F10(Mus_To_Wav, [](Play_Plan& plan, std::string& why) { return Plan_Mus(Source_Name, plan, why); });
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
}

}  // namespace convert
