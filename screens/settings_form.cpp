#include "screens/settings_form.h"

#include "convert/records.h"
#include "screens/wav_header.h"
#include "screens/screen_records.h"
#include "toolkit/colours.h"
#include "toolkit/input_form.h"

namespace convert {

using namespace toolkit;

void Settings_Form() {
  Create_Fields(4);
  Field_Colours(Yellow, Black, Yellow, Blue, Yellow, Red);
  // Up equals left and down equals right: a ring 1, 2, 3, 4 and back to 1.
  Add_Field(1, 58, 11, 4, 2, 4, 2);
  Add_Field(2, 58, 12, 1, 3, 1, 3);
  Add_Field(3, 51, 15, 2, 4, 2, 4);
  Add_Field(4, 51, 16, 3, 1, 3, 1);
  // The header's unsigned rate goes into the signed field bit for bit; a
  // rate above the form's maximum then has to be corrected before F10. A
  // decoded source states its rate as the decoder found it.
  platform::Set(Mel_Header.sample_rate, int32_t(Source_Rate()));
  platform::Set(Mel_Header.repeat_time, 1);
  platform::Set(Mel_Header.random_from, 0);
  platform::Set(Mel_Header.random_to, 0);
  Number_Field(1, &Mel_Header.sample_rate, "#######", 0, 1000000);
  Number_Field(2, &Mel_Header.repeat_time, "#######", 0, 1000000);
  Number_Field(3, &Mel_Header.random_from, "#######", 0, 1000000);
  Number_Field(4, &Mel_Header.random_to, "#######", 0, 1000000);
  Run_Fields(1);
  Dispose_fields();
}

}  // namespace convert
