#include "shell/select_source.h"

#include <string_view>

#include "convert/mel_to_wav.h"
#include "convert/mus_to_wav.h"
#include "convert/records.h"
#include "convert/wav_to_mel.h"
#include "convert/wav_to_mus.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "toolkit/picker.h"
#include "toolkit/screen.h"

namespace shell {

int16_t Picker_Escaped = 1;

using namespace toolkit::colours;

void Setup_Picker() {
  toolkit::Picker_Settings& p = toolkit::Picker;
  p.left_col = 33;
  p.top_row = 6;
  p.name_columns = 3;
  p.info_lines = false;
  p.list_rows = 13;
  p.start_long = false;
  p.frame_style = 2;
  p.frame_fg = White;
  p.frame_bg = Blue;
  p.title_fg = Yellow;
  p.list_bg = Blue;
}

namespace {

// The first five steps the four handlers share; true when a file was chosen.
// The shadow box lies exactly under the frame the picker draws with these
// settings (columns 33..76, rows 6..20), so only its shadow shows round the
// picker. The menu is back when this returns, whatever the outcome.
bool Choose_Source(std::string_view mask) {
  toolkit::Store_Screen(frame::Picker_And_Converter_Slot);
  frame::Shadow_Box(33, 6, 76, 20, White, Blue, 2, 2);
  Setup_Picker();
  convert::Source_Name = toolkit::Pick_File(mask, Picker_Escaped);
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
  return Picker_Escaped == 0;
}

}  // namespace

void Select_Wav_To_Mel() {
  if (Choose_Source("*.WAV")) convert::Wav_To_Mel_Screen();
}
void Select_Mel_To_Wav() {
  if (Choose_Source("*.MEL")) convert::Mel_To_Wav_Screen();
}
void Select_Wav_To_Mus() {
  if (Choose_Source("*.WAV")) convert::Wav_To_Mus_Screen();
}
void Select_Mus_To_Wav() {
  if (Choose_Source("*.MUS")) convert::Mus_To_Wav_Screen();
}

}  // namespace shell
