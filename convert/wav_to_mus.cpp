#include "convert/wav_to_mus.h"

#include "convert/conversion_rules.h"
#include "convert/converter_keys.h"
#include "convert/mus_to_wav.h"
#include "convert/playback.h"
#include "convert/records.h"
#include "convert/source_notes.h"
#include "convert/wav_chunks.h"
#include "convert/wav_header.h"
#include "convert/wav_info_panel.h"
#include "frame/message_boxes.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "frame/status_line.h"
#include "platform/files.h"
#include "toolkit/screen.h"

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
void Show_Mus_Note() {
  const uint16_t channels = Stereo_Name_Rule(Output_Name(Source_Name, ".MUS"));
  const std::string note = Wav_To_Mus_Note(Wav_Header, Wav_Layout, channels);
  if (!note.empty()) frame::Show_Status_Line(note);
}

}  // namespace

void Wav_To_Mus() {
  const std::string name = Output_Name(Source_Name, ".MUS");
  if (!Open_Source() || !Create_Output(name)) return Stop_Conversion();
  // What the game and MUS to WAV make of the output: 22050 Hz, stereo by
  // its name.
  Written.rate = 22050;
  Written.channels = Stereo_Name_Rule(name);
  // Finds the data chunk again; nothing else of the header plays a part.
  if (!Read_Wav_Chunks(In_File, Wav_Header, Wav_Layout))
    return Stop_Conversion(Wav_Read_Failure(Wav_Layout.fault, platform::Last_Fault, false));
  if (!Seek_To_Data(In_File, Wav_Layout)) return Stop_Conversion();
  frame::Wait_Box(1);
  if (!Block_Copy(nullptr, Wav_Layout.data_bytes) || !Close_Both()) Stop_Conversion();
}

void Wav_To_Mus_Screen() {
  Read_Wav_Header();
  if (Open_Failed) return;
  toolkit::Store_Screen(frame::Picker_And_Converter_Slot);
  Draw_Wav_To_Mus();
  Show_Mus_Note();
  Convert_On_F10(Wav_To_Mus, [](Play_Plan& plan, std::string& why) {
    return Plan_Wav_As_Mus(Source_Name, plan, why);
  });
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
}

}  // namespace convert
