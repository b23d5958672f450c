#include "shell/select_source.h"

#include <cerrno>
#include <string_view>

#include "screens/screen_rules.h"
#include "convert/failure_causes.h"
#include "screens/mel_to_wav_screen.h"
#include "screens/mus_to_wav_screen.h"
#include "convert/records.h"
#include "screens/wav_to_mel_screen.h"
#include "screens/wav_to_mus_screen.h"
#include "frame/screen_frame.h"
#include "frame/message_boxes.h"
#include "frame/screen_slots.h"
#include "frame/status_line.h"
#include "platform/files/files.h"
#include "toolkit/picker.h"
#include "toolkit/picker_listing.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

namespace shell {

int16_t Picker_Escaped = 1;
bool Result_Line_Shown = false;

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
  platform::File_Fault start_fault{};
  convert::Source_Name = toolkit::Pick_File(mask, Picker_Escaped, &start_fault);
  toolkit::Recall_Screen(frame::Picker_And_Converter_Slot);
  // The picker starts in the current folder; when that has been removed
  // there is nothing to list, and the user is told why.
  if (Picker_Escaped == toolkit::Pick_No_Current_Dir) {
    const convert::Failure gone = start_fault.error == ENOENT || start_fault.error == 0
                                      ? convert::Failure{convert::Cause::Start_Folder_Gone, 0}
                                      : convert::Step_Failure(start_fault);
    frame::Io_Error_Box(convert::Cause_Text(gone));
  }
  return Picker_Escaped == 0;
}

// Runs a converter screen; after a conversion that wrote its output, row 24
// says what was written, and after one that ESC stopped, that nothing was,
// until the next key at the menu.
void Convert(void (*screen)()) {
  convert::Written = convert::Written_Output{};
  convert::Stopped = convert::Stopped_Output{};
  convert::Leftovers_Removed = 0;
  screen();
  if (convert::Written.done)
    frame::Show_Status_Line(toolkit::Display_Name(
        convert::Result_Text(convert::Written, convert::Leftovers_Removed, size_t(frame::Status_Width))));
  else if (convert::Stopped.stopped)
    frame::Show_Status_Line(toolkit::Display_Name(convert::Stopped_Text(convert::Stopped)));
  else
    return;
  Result_Line_Shown = true;
}

}  // namespace

void Select_Wav_To_Mel() {
  if (Choose_Source("*.WAV")) Convert(convert::Wav_To_Mel_Screen);
}
void Select_Mel_To_Wav() {
  if (Choose_Source("*.MEL")) Convert(convert::Mel_To_Wav_Screen);
}
void Select_Wav_To_Mus() {
  if (Choose_Source("*.WAV")) Convert(convert::Wav_To_Mus_Screen);
}
void Select_Mus_To_Wav() {
  if (Choose_Source("*.MUS")) Convert(convert::Mus_To_Wav_Screen);
}

void Clear_Result_Line() {
  if (!Result_Line_Shown) return;
  frame::Clear_Status_Line();
  Result_Line_Shown = false;
}

}  // namespace shell
