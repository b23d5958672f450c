/*
 * Feeds scripted keys to the settings form on a headless console, then checks the MEL header
 * values, the exit key and the screens captured at the key reads. Run_Settings queues the keys,
 * seeds the headers and calls the form; Mel_Fields then reads the result back as one vector. The
 * headers and Form_Exit_Key are globals, so a run has to be checked before the next one starts,
 * and the table tests do so inside their loops.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/records.h"
#include "screens/settings_form.h"
#include "testing/headless_console.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "toolkit/input_form.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

using namespace toolkit;
using convert::Mel_Header;
using testing_support::Row_Text;

namespace {

// Expected vectors in the tests follow this order. Head and tail are included although the form
// has no field for them, so a stray write to either shows up.
std::vector<int32_t> Mel_Fields() {
  return {platform::Get(Mel_Header.head),        platform::Get(Mel_Header.sample_rate),
          platform::Get(Mel_Header.random_from), platform::Get(Mel_Header.random_to),
          platform::Get(Mel_Header.repeat_time), platform::Get(Mel_Header.tail)};
}

// Runs the form over a blank blue screen for a source of the given rate,
// with the MEL header as a MEL read might have left it.
void Run_Settings(std::vector<int> keys, uint32_t wav_rate) {
  testbed::Start_Headless(std::move(keys));
  Fill_Box(1, 1, 80, 25, 15, 1, ' ');
  platform::Set(convert::Wav_Header.sample_rate, wav_rate);
  // These seeds differ from the presets 22050, 0, 0 and 1, so a preset in the result was written
  // by the form, while a surviving 11 or 66 was left alone.
  platform::Set(Mel_Header.head, 11);
  platform::Set(Mel_Header.sample_rate, -1);
  platform::Set(Mel_Header.random_from, 33);
  platform::Set(Mel_Header.random_to, 44);
  platform::Set(Mel_Header.repeat_time, 55);
  platform::Set(Mel_Header.tail, 66);
  convert::Settings_Form();
}

TEST(Settings_Form, PresetsTheFourFieldsAndLeavesHeadAndTail) {
  Run_Settings({Key_Esc}, 22050);
  // head, sample rate, from, to, repeat time, tail
  EXPECT_EQ(Mel_Fields(), (std::vector<int32_t>{11, 22050, 0, 0, 1, 66}));
  EXPECT_EQ(Form_Exit_Key, Key_Esc);
  const platform::Grid g = testbed::Key_Frames().front();
  // Seven cells, columns 58 to 64: five digits leave two filler characters.
  EXPECT_EQ(Row_Text(g, 11, 58, 64), "22050\xFA\xFA");
  EXPECT_EQ(Row_Text(g, 12, 58, 64), "1\xFA\xFA\xFA\xFA\xFA\xFA");
  // From and to hold 0 here, yet show as empty fields, not as a digit.
  EXPECT_EQ(Row_Text(g, 15, 51, 57), std::string(7, '\xFA'));
  EXPECT_EQ(Row_Text(g, 16, 51, 57), std::string(7, '\xFA'));
  // Cells count from 0 and screen positions from 1, so [10][57] is row 11, column 58. The
  // attribute is foreground plus 16 times background.
  EXPECT_EQ(g.cells[10][57].attr, 14 + 16 * 0) << "field 1 active, yellow on black";
  EXPECT_EQ(g.cells[11][57].attr, 14 + 16 * 1) << "the others yellow on blue";
  EXPECT_EQ(Screen.cursor_shape, platform::Cursor_Underline);
}

TEST(Settings_Form, FieldsSitInTheirPlacesOnARing) {
  struct Case {
    int key;
    // The cursor waits behind the preset text: 22050 starts at column 58, so it stands at 63; the
    // single 1 puts it at 59; the empty fields leave it at their first column, 51. The fourth move
    // wraps round to the first field.
    int cols[5], rows[5];  // the cursor at each key read, starting in field 1
  };
  const Case cases[] = {
      {Key_Tab, {63, 59, 51, 51, 63}, {11, 12, 15, 16, 11}},
      {Key_Down, {63, 59, 51, 51, 63}, {11, 12, 15, 16, 11}},
      {Key_Up, {63, 51, 51, 59, 63}, {11, 16, 15, 12, 11}},
      {Key_Shift_Tab, {63, 51, 51, 59, 63}, {11, 16, 15, 12, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Run_Settings({c.key, c.key, c.key, c.key, Key_Esc}, 22050);
    const auto frames = testbed::Key_Frames();
    ASSERT_EQ(frames.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(frames[k].cursor_col, c.cols[k]) << k;
      EXPECT_EQ(frames[k].cursor_row, c.rows[k]) << k;
    }
  }
}

TEST(Settings_Form, TakesZeroToAMillionInSevenCells) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<int32_t> fields;  // head, rate, from, to, repeat, tail
    int exit_key;
  };
  const auto typed = [](const char* s, std::vector<int> tail) {
    std::vector<int> k;
    for (const char* p = s; *p; ++p) k.push_back((unsigned char)*p);
    k.insert(k.end(), tail.begin(), tail.end());
    return k;
  };
  // The refused F10 leaves the form open, so that script needs further keys to end. Its rate comes
  // out as 0, neither 1000001 nor the preset.
  const Case cases[] = {
      {"a million is taken", typed("1000000", {Key_F10}), {11, 1000000, 0, 0, 1, 66}, Key_F10},
      {"one more is refused", typed("1000001", {Key_F10, Key_Esc, Key_Esc}), {11, 0, 0, 0, 1, 66}, Key_Esc},
      {"an eighth character does not fit", typed("10000000", {Key_F10}), {11, 1000000, 0, 0, 1, 66},
       Key_F10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Alt-D empties the rate field first; otherwise the digits would join the preset 22050.
    std::vector<int> keys = {Key_Alt_D};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    Run_Settings(keys, 22050);
    EXPECT_EQ(Mel_Fields(), c.fields);
    EXPECT_EQ(Form_Exit_Key, c.exit_key);
  }
}

TEST(Settings_Form, EndsWithTheKeyThatEndedItAndKeepsWhatWasStored) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<int32_t> fields;  // head, rate, from, to, repeat, tail
    int exit_key;
  };
  // Typing 2 behind the preset 1 makes 12, which is stored on leaving the field by Tab. The 7 is
  // still being edited when the form is cancelled, so from stays 0; F10 stores the field it is
  // pressed in.
  const Case cases[] = {
      {"F10 in field 3 stores it", {Key_Tab, Key_Tab, '5', Key_F10}, {11, 22050, 5, 0, 1, 66}, Key_F10},
      {"the right button keeps the stored values", {Key_Tab, '2', Key_Tab, '7', Key_Mouse_Right_Button},
       {11, 22050, 0, 0, 12, 66}, Key_Mouse_Right_Button},
      {"ESC keeps the stored values", {Key_Tab, '2', Key_Tab, '7', Key_Esc}, {11, 22050, 0, 0, 12, 66},
       Key_Esc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run_Settings(c.keys, 22050);
    EXPECT_EQ(Mel_Fields(), c.fields);
    EXPECT_EQ(Form_Exit_Key, c.exit_key);
  }
}
TEST(Settings_Form, ARateTheFieldCannotHoldMustBeCorrected) {
  // 3000000000 arrives in the signed field as a negative number; F10 must
  // not take it, and correcting it lets F10 through.
  Run_Settings({Key_F10, ' ', Key_Alt_D, '8', '0', '0', '0', Key_F10}, 3000000000u);
  EXPECT_EQ(platform::Get(Mel_Header.sample_rate), 8000);
  EXPECT_EQ(Form_Exit_Key, Key_F10);
  // Frame 1 is the read after the refused F10, with the message still up; the space is the key
  // that read receives.
  EXPECT_NE(Row_Text(testbed::Key_Frames()[1], 24).find("Error value must be in the range 0 to 1000000"),
            std::string::npos);
}

}  // namespace
