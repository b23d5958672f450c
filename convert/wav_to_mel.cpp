#include "convert/wav_to_mel.h"

#include <algorithm>

#include "convert/conversion_rules.h"
#include "convert/mel_to_wav.h"
#include "convert/playback.h"
#include "convert/screen_playback.h"
#include "convert/records.h"
#include "convert/settings_form.h"
#include "convert/source_notes.h"
#include "convert/wav_chunks.h"
#include "convert/wav_header.h"
#include "convert/wav_info_panel.h"
#include "frame/message_boxes.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "frame/status_line.h"
#include "platform/files.h"
#include "toolkit/input_form.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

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

// The game picks the rate itself when either end of the random range is
// above 1; the range is written as the user left it either way.
void Apply_Random_Rule() {
  if (platform::Get(Mel_Header.random_from) > 1 || platform::Get(Mel_Header.random_to) > 1)
    platform::Set(Mel_Header.sample_rate, -1);
}

// Of the records as the pre-read, or the conversion's own read, left them.
bool Mel_Can_Take() { return Mel_Takes(Wav_Header, Wav_Layout); }

// Keeps the second 16-bit sample of every whole 4-byte frame of the first
// limit bytes, two reads of up to 40 bytes to one write of the mono block.
// Frames never straddle a read since 40 is a multiple of 4; a tail shorter
// than a frame gives nothing. The second read is made even when nothing is
// left for it, so that data running to the end of the file takes the same
// steps with or without a limit.
bool Copy_Second_Samples(uint64_t limit) {
  const platform::File_Layer& fs = *platform::files;
  uint8_t mono_block[40];
  uint64_t left = limit;
  size_t since_poll = 0;
  for (;;) {
    bool end = false;
    if (!fs.at_end(In_File, end)) return false;
    if (end || left == 0) return true;
    size_t gathered = 0;
    for (int half = 0; half < 2; ++half) {
      size_t got = 0;
      const size_t n = left < sizeof Copy_Block ? size_t(left) : sizeof Copy_Block;
      if (!fs.read_up_to(In_File, Copy_Block, n, got)) return false;
      left -= got;
      for (size_t frame = 0; frame + 4 <= got; frame += 4) {
        mono_block[gathered++] = Copy_Block[frame + 2];
        mono_block[gathered++] = Copy_Block[frame + 3];
      }
      Pace_Copy(since_poll, got);
    }
    if (!fs.write(Out_File, mono_block, gathered)) return false;
  }
}

// As at the end of Block_Copy, keys typed during a short copy go too.
bool Stereo_To_Mono(uint64_t limit) {
  const bool ok = Copy_Second_Samples(limit);
  toolkit::Poll_Break();
  return ok;
}

// What F10 would write, as the game plays it: mono by the reduction above,
// at the rate field as stored (the game's own 22050 when the random rule
// will mark the rate random).
bool Plan_Wav_To_Mel(Play_Plan& plan, std::string& why) {
  const bool random = platform::Get(Mel_Header.random_from) > 1 || platform::Get(Mel_Header.random_to) > 1;
  const int32_t rate = random ? Random_Rate_Wav : platform::Get(Mel_Header.sample_rate);
  return Plan_Wav_As_Mel(Source_Name, rate, plan, why);
}

bool Play_Key(int key) {
  if (key != toolkit::Key_F8) return false;
  Toggle_Playback(Plan_Wav_To_Mel);
  return true;
}

}  // namespace

void Wav_To_Mel() {
  const std::string name = Output_Name(Source_Name, ".MEL");
  if (!Open_Source() || !Create_Output(name)) return Stop_Conversion();
  Apply_Random_Rule();
  Written.header_bytes = sizeof Mel_Header;
  Written.random_rate = platform::Get(Mel_Header.sample_rate) == -1;
  Written.rate = uint32_t(std::max(platform::Get(Mel_Header.sample_rate), 0));
  Written.random_from = platform::Get(Mel_Header.random_from);
  Written.random_to = platform::Get(Mel_Header.random_to);
  const platform::File_Layer& fs = *platform::files;
  if (!fs.write(Out_File, &Mel_Header, sizeof Mel_Header)) return Stop_Conversion();
  // The source is read again rather than trusted from the pre-read: the
  // samples are moved by what the file says now.
  if (!Read_Wav_Chunks(In_File, Wav_Header, Wav_Layout))
    return Stop_Conversion(Wav_Read_Failure(Wav_Layout.fault, platform::Last_Fault, false));
  if (!Seek_To_Data(In_File, Wav_Layout)) return Stop_Conversion();
  frame::Wait_Box(1);
  bool moved = true;
  if (Mel_Can_Take()) {
    moved = platform::Get(Wav_Header.channels) == 1 ? Block_Copy(nullptr, Wav_Layout.data_bytes)
                                                    : Stereo_To_Mono(Wav_Layout.data_bytes);
  }
  // A source changed since the screen took it leaves the output as the
  // header alone.
  if (!moved || !Close_Both()) Stop_Conversion();
}

bool Mel_Takes(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  const uint16_t channels = platform::Get(header.channels);
  return platform::Get(header.bits_per_sample) == 16 && (channels == 1 || channels == 2) &&
         !Sub_Format_Not_Pcm(layout);
}

void Bits_Error_Box() {
  frame::Error_Box("This program will only convert 16 bit", "stereo/mono files - no 8 bit files.", " ESC : Quit ");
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
  const std::string note = Wav_To_Mel_Note(Wav_Header, Wav_Layout);
  if (!note.empty()) frame::Show_Status_Line(note);
  toolkit::Form_Key_Hook(Play_Key);
  Settings_Form();
  toolkit::Form_Key_Hook(nullptr);
  // ESC and F10 leave the form; what plays stops with it, before the
  // row is put back.
  End_Playback();
  frame::Put_Back_Status_Row(kept);
  if (toolkit::Form_Exit_Key != toolkit::Key_Esc) {
    toolkit::Hide_Cursor();
    if (Mel_Can_Take()) Wav_To_Mel();
    else Bits_Error_Box();
  }
  // Also brings back the cursor as it was before the screen.
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
}

}  // namespace convert
