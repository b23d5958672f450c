/*
 * Shows the MUS to WAV screen and converts or plays the source as the keys ask. Mus_To_Wav_Screen
 * goes on only if the open test passes, then keeps the caller's screen, runs the shared key loop
 * and puts that screen back. Source_Name, Open_Failed and Wav_Header are shared with the other
 * screens.
 */
#include "screens/mus_to_wav_screen.h"

#include "screens/converter_keys.h"
#include "playback/playback.h"
#include "convert/records.h"
#include "screens/screen_rules.h"
#include "frame/message_boxes.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

namespace convert {

using namespace toolkit::colours;

namespace {

// All of this is fixed text: no header has been read, so the channels are left open as
// "Stereo/mono".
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

void Mus_Open_Test() {
  // The flag is shared, so a failure left by an earlier source has to be cleared first.
  Open_Failed = false;
  const Header_Read r = Open_Test(Source_Name);
  if (r.ok) return;
  frame::Io_Error_Box(r.cause);
  Open_Failed = true;
}

void Mus_To_Wav() {
  const Conversion_Result r = Convert_Mus_To_Wav(Source_Name, "", Screen_Hook());
  // Without a new header, the shared record keeps what it held.
  if (r.wav_header_set) Wav_Header = r.wav_header;
  Show_Result(r);
}

void Mus_To_Wav_Screen() {
  Mus_Open_Test();
  if (Open_Failed) return;
  toolkit::Store_Screen(frame::Picker_And_Converter_Slot);
  Draw_Mus_To_Wav();
  // F9 and the shifted playing keys do nothing here either, as no fit is passed.
  Convert_On_F10(Mus_To_Wav, [](Play_Plan& plan, std::string& why) { return Plan_Mus(Source_Name, plan, why); });
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
}

}  // namespace convert
