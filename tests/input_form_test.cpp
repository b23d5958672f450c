/*
 * Feeds scripted key sequences to the toolkit's input form on a headless console, then checks what
 * was shown and what was stored. Run_Form builds a four-field form, runs it to its end and gathers
 * the outcome in a Form_Run, from which small helpers read the current field, its text and the
 * message on row 24. A screen is recorded as a key is read, so the last one shows the state before
 * the ending key acts, while the variables and the exit key are those left after it. Tests that
 * build their own fields keep the same order: start the console, create, place and number the
 * fields, run, dispose, then read the results.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "testing/headless_console.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "toolkit/input_form.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

using namespace toolkit;
using testing_support::Row_Text;

namespace {

// A four-field ring laid out as the converter's settings form lays it out,
// so that the toolkit's behaviour is seen where the program uses it.
struct Place {
  // Both count from 1, as the toolkit's drawing calls do; indexing a grid's cells takes 1 off
  // each.
  int col, row;
};
// Entry n - 1 belongs to field n and must agree with the Add_Field calls in Run_Form. If the two
// drift apart, the helpers look at the wrong cells.
constexpr Place Places[4] = {{58, 11}, {58, 12}, {51, 15}, {51, 16}};
// An attribute is the text colour plus 16 times the background, so 14 on 4 gives 78. The three
// values repeat the pairs that Run_Form hands to Field_Colours and have to change together with
// them.
constexpr int Active = 14 + 16 * 0;
constexpr int Inactive = 14 + 16 * 1;
constexpr int Message_Attr = 14 + 16 * 4;
// What row 24 holds before the form runs; a message must give it back.
const std::string Row_24(80, 'r');

// A key sequence written as a mix of key codes and typed text.
struct Keys {
  // Both constructors are left implicit so that one braced list can mix key constants and string
  // literals.
  std::vector<int> codes;
  Keys(int code) : codes{code} {}
  Keys(const char* typed) {
    // Without the cast, a byte above 127 would become a negative code where char is signed.
    for (const char* p = typed; *p; ++p) codes.push_back((unsigned char)*p);
  }
};
// Joins the parts into one flat list with one code per key press: Seq({"3", Key_Esc}) becomes 51,
// 27.
std::vector<int> Seq(std::initializer_list<Keys> parts) {
  std::vector<int> out;
  for (const Keys& k : parts) out.insert(out.end(), k.codes.begin(), k.codes.end());
  return out;
}

// Everything a test needs from one run, copied out so that a later run cannot change it.
struct Form_Run {
  std::vector<platform::Grid> frames;  // the screen at each key read
  // Indexed by field number minus one, and read once the fields are disposed of, so an edit that
  // was never stored does not show here.
  int32_t values[4];
  int exit_key;
  int beeps;
};

// The whole key script is handed over before the form starts, so it must contain a key that ends
// the form. At most four presets fit, because the loop that fills vars has no check of its own;
// giving all four leaves no variable unset.
Form_Run Run_Form(const std::vector<int>& keys, std::initializer_list<int32_t> presets = {22050, 1, 0, 0}) {
  testbed::Start_Headless(keys);
  // The 7 on 1 background gives the cells beside the fields a known attribute, 23, which the
  // drawing test relies on to see that nothing is written past a field.
  Fill_Box(1, 1, 80, 25, 7, 1, ' ');
  // A row of 'r' rather than blanks makes the difference visible between a form that restores row
  // 24 and one that merely clears it.
  Write_At(1, 24, 7, 0, Row_24);
  platform::Le_I32 vars[4];
  int k = 0;
  for (int32_t p : presets) platform::Set(vars[k++], p);
  Create_Fields(4);
  Field_Colours(14, 0, 14, 1, 14, 4);
  // After the number, column and row come two pairs of neighbours, each naming the field to go
  // back to and the one to go on to. Both pairs are equal here, so vertical and horizontal moves
  // follow the same ring 1, 2, 3, 4, 1.
  Add_Field(1, 58, 11, 4, 2, 4, 2);
  Add_Field(2, 58, 12, 1, 3, 1, 3);
  Add_Field(3, 51, 15, 2, 4, 2, 4);
  Add_Field(4, 51, 16, 3, 1, 3, 1);
  // The form is given the addresses of local variables, so it has to be run and disposed of before
  // this function returns. The mask of seven '#' gives the seven cells that Field_Text reads, and
  // 0 to 1000000 are the limits spelled out in Range.
  for (int n = 1; n <= 4; ++n) Number_Field(n, &vars[n - 1], "#######", 0, 1000000);
  Run_Fields(1);
  Dispose_fields();
  // The exit key and the beep count live outside this function, so they are copied before another
  // run can start.
  Form_Run r{testbed::Key_Frames(), {}, Form_Exit_Key, testbed::headless.beeps};
  for (int n = 0; n < 4; ++n) r.values[n] = platform::Get(vars[n]);
  return r;
}

// The field drawn in the active colours; 0 when none is.
int Current_Field(const platform::Grid& g) {
  // Looks at the first cell of each field only, and the lowest field number wins should several
  // match.
  for (int n = 0; n < 4; ++n)
    if (g.cells[Places[n].row - 1][Places[n].col - 1].attr == Active) return n + 1;
  return 0;
}

// A field's text as shown: its seven cells without the dots of the empty ones.
std::string Field_Text(const platform::Grid& g, int n) {
  // The end column is included, so col to col + 6 is seven cells. Only dots at the end are
  // removed, hence a field holding 0, drawn as seven dots, comes back as "".
  std::string cells = Row_Text(g, Places[n - 1].row, Places[n - 1].col, Places[n - 1].col + 6);
  while (!cells.empty() && (unsigned char)cells.back() == 250) cells.pop_back();
  return cells;
}

// The last message row 24 showed during the run, trimmed; "" when none.
std::string Message_Shown(const Form_Run& r) {
  std::string shown;
  // A message is caught only if the form reads a key while it is up, since that is when screens
  // are recorded. Later messages replace earlier ones.
  for (const auto& g : r.frames) {
    std::string row = Row_Text(g, 24);
    if (row == Row_24) continue;
    const size_t from = row.find_first_not_of(' '), to = row.find_last_not_of(' ');
    // A blank row has no first character, and substr would throw if it were given npos, so that
    // case becomes "" explicitly.
    shown = from == std::string::npos ? "" : row.substr(from, to - from + 1);
  }
  return shown;
}

// Taken from the toolkit, so a new wording there passes unnoticed. The two texts below are written
// out and have to be changed by hand with the toolkit's.
const std::string Invalid = Invalid_Number_Message;
const std::string Range = "Error value must be in the range 0 to 1000000 - press any key & correct";
const std::string Question = "Erase all entries!  Are you sure? (Y/N)";

struct Case {
  const char* what;
  std::vector<int> keys;         // the last one ends the form
  int current;                   // the field being edited when the last key came
  std::string text;              // that field's text then
  std::vector<int32_t> values;   // the four variables after the form
  std::string message;           // the last message shown on row 24
  int beeps;
  int exit_key;
};

// Take the row with "3" and then ESC: the second screen, recorded as ESC is read, shows 220503,
// yet the variable stays 22050 because ESC stores nothing. With Tab before the ESC, 220503 is
// stored and the last screen has field 2 current. Exit keys are plain numbers, so a changed key
// constant makes its rows fail.
TEST(Input_Form, KeySequencesGiveTheirTextStoredValuesMessageAndCurrentField) {
  // Has to equal Run_Form's default presets, because the loop below passes only the keys.
  const std::vector<int32_t> presets = {22050, 1, 0, 0};
  // Many rows rest on 22050 having five digits in a seven-cell field: typing "12" fills it, so a
  // further "3" is refused with one beep, and the resulting 2205012 also exceeds the maximum once
  // the field is left. A message or the Alt-E question accounts for one beep itself. The key that
  // answers a message is used up by it, which is why those rows need one key more before the form
  // ends; a Tab pressed there does not move.
  const Case cases[] = {
      // Typing and editing within a field.
      {"typing appends behind the text", Seq({"3", Key_Esc}), 1, "220503", presets, "", 0, 27},
      {"Tab stores the typed value", Seq({"3", Key_Tab, Key_Esc}), 2, "1", {220503, 1, 0, 0}, "", 0, 27},
      {"Home then typing inserts at the start", Seq({Key_Home, "9", Key_Tab, Key_Esc}), 2, "1",
       {922050, 1, 0, 0}, "", 0, 27},
      {"Ins overwrites the character at the cursor", Seq({Key_Home, Key_Ins, "9", Key_Esc}), 1, "92050",
       presets, "", 0, 27},
      {"overwriting behind the text appends", Seq({Key_Ins, "7", Key_Esc}), 1, "220507", presets, "", 0, 27},
      {"Ins twice inserts again", Seq({Key_Home, Key_Ins, Key_Ins, "9", Key_Esc}), 1, "922050", presets,
       "", 0, 27},
      {"a full field refuses a further character", Seq({"12", "3", Key_Esc}), 1, "2205012", presets, "", 1,
       27},
      {"a full field refuses in overwrite mode behind its text", Seq({"12", Key_Ins, "3", Key_Esc}), 1,
       "2205012", presets, "", 1, 27},
      {"a full field still overwrites", Seq({"12", Key_Home, Key_Ins, "3", Key_Esc}), 1, "3205012",
       presets, "", 0, 27},
      {"Left moves the cursor back", Seq({Key_Left, Key_Left, "7", Key_Esc}), 1, "220750", presets, "", 0,
       27},
      {"Right stops behind the text", Seq({Key_Home, Key_Right, Key_Right, Key_Right, Key_Right, Key_Right,
                                           Key_Right, "7", Key_Esc}),
       1, "220507", presets, "", 0, 27},
      {"Left stops at the start", Seq({Key_Home, Key_Left, "7", Key_Esc}), 1, "722050", presets, "", 0, 27},
      {"End goes behind the text", Seq({Key_Home, Key_End, "7", Key_Esc}), 1, "220507", presets, "", 0, 27},
      {"Backspace deletes before the cursor", Seq({Key_Backspace, Key_Tab, Key_Esc}), 2, "1",
       {2205, 1, 0, 0}, "", 0, 27},
      {"Backspace at the start does nothing", Seq({Key_Home, Key_Backspace, Key_Esc}), 1, "22050", presets,
       "", 0, 27},
      {"Del deletes at the cursor", Seq({Key_Home, Key_Del, Key_Tab, Key_Esc}), 2, "1", {2050, 1, 0, 0},
       "", 0, 27},
      {"Del behind the text does nothing", Seq({Key_Del, Key_Esc}), 1, "22050", presets, "", 0, 27},
      {"the old text stays when typing starts", Seq({Key_Tab, "5", Key_Tab, Key_Esc}), 3, "",
       {22050, 15, 0, 0}, "", 0, 27},

      // Refused and ignored keys.
      {"a letter is refused", Seq({"a", Key_Esc}), 1, "22050", presets, "", 1, 27},
      {"a blank is refused", Seq({" ", Key_Esc}), 1, "22050", presets, "", 1, 27},
      {"function and cursor keys are refused",
       Seq({Key_F1, Key_F9, Key_PgUp, Key_PgDn, Key_Alt_S, Key_Esc}), 1, "22050", presets, "", 5, 27},
      {"control characters are ignored", Seq({1, 2, 10, 127, Key_Esc}), 1, "22050", presets, "", 0, 27},

      // Moving around the ring, from field 1.
      {"Up", Seq({Key_Up, Key_Esc}), 4, "", presets, "", 0, 27},
      {"Down", Seq({Key_Down, Key_Esc}), 2, "1", presets, "", 0, 27},
      {"Shift-Tab", Seq({Key_Shift_Tab, Key_Esc}), 4, "", presets, "", 0, 27},
      {"Ctrl-Left", Seq({Key_Ctrl_Left, Key_Esc}), 4, "", presets, "", 0, 27},
      {"Tab", Seq({Key_Tab, Key_Esc}), 2, "1", presets, "", 0, 27},
      {"Enter", Seq({Key_Enter, Key_Esc}), 2, "1", presets, "", 0, 27},
      {"Ctrl-Right", Seq({Key_Ctrl_Right, Key_Esc}), 2, "1", presets, "", 0, 27},
      {"pointer up", Seq({Key_Mouse_Up, Key_Esc}), 4, "", presets, "", 0, 27},
      {"pointer down", Seq({Key_Mouse_Down, Key_Esc}), 2, "1", presets, "", 0, 27},
      {"pointer left", Seq({Key_Mouse_Left, Key_Esc}), 4, "", presets, "", 0, 27},
      {"pointer right", Seq({Key_Mouse_Right, Key_Esc}), 2, "1", presets, "", 0, 27},
      {"left button acts as Tab", Seq({Key_Mouse_Left_Button, Key_Esc}), 2, "1", presets, "", 0, 27},
      {"Tab four times comes round", Seq({Key_Tab, Key_Tab, Key_Tab, Key_Tab, Key_Esc}), 1, "22050",
       presets, "", 0, 27},
      {"Down then Down", Seq({Key_Down, Key_Down, Key_Esc}), 3, "", presets, "", 0, 27},
      {"Up then Up", Seq({Key_Up, Key_Up, Key_Esc}), 3, "", presets, "", 0, 27},
      {"Up three times", Seq({Key_Up, Key_Up, Key_Up, Key_Esc}), 2, "1", presets, "", 0, 27},
      {"a value typed in field 4 is stored on the way round",
       Seq({Key_Up, "44", Key_Down, Key_Esc}), 1, "22050", {22050, 1, 0, 44}, "", 0, 27},

      // Values that are stored, and how they come back.
      {"an emptied field is 0", Seq({Key_Backspace, Key_Backspace, Key_Backspace, Key_Backspace,
                                     Key_Backspace, Key_Tab, Key_Esc}),
       2, "1", {0, 1, 0, 0}, "", 0, 27},
      {"a typed 0 is shown as no digits", Seq({Key_Tab, Key_Tab, "0", Key_Tab, Key_Up, Key_Esc}), 3, "",
       presets, "", 0, 27},
      {"leading zeros are dropped once stored", Seq({Key_Tab, Key_Tab, "007", Key_Tab, Key_Up, Key_Esc}), 3,
       "7", {22050, 1, 7, 0}, "", 0, 27},
      {"the largest value", Seq({Key_Tab, Key_Tab, "1000000", Key_Tab, Key_Esc}), 4, "",
       {22050, 1, 1000000, 0}, "", 0, 27},
      {"Alt-D empties the field and makes it 0", Seq({Key_Alt_D, Key_Esc}), 1, "", {0, 1, 0, 0}, "", 0, 27},
      {"Alt-D leaves the other fields", Seq({Key_Tab, Key_Alt_D, Key_Esc}), 2, "", {22050, 0, 0, 0}, "", 0,
       27},

      // Alt-E.
      {"Alt-E then Y empties all and goes to field 1",
       Seq({Key_Tab, Key_Alt_E, "Y", Key_Esc}), 1, "", {0, 0, 0, 0}, Question, 1, 27},
      {"Alt-E then y empties all", Seq({Key_Tab, Key_Alt_E, "y", Key_Esc}), 1, "", {0, 0, 0, 0}, Question,
       1, 27},
      {"Alt-E then N changes nothing", Seq({Key_Tab, "2", Key_Alt_E, "N", Key_Esc}), 2, "12", presets,
       Question, 1, 27},
      {"Alt-E then ESC changes nothing and the form goes on",
       Seq({Key_Tab, Key_Alt_E, Key_Esc, Key_Esc}), 2, "1", presets, Question, 1, 27},

      // Ending the form.
      {"F10 stores a valid field and ends", Seq({"3", Key_F10}), 1, "220503", {220503, 1, 0, 0}, "", 0, 196},
      {"F10 on an invalid field shows the message and goes on",
       Seq({".", Key_F10, "x", Key_Esc}), 1, "22050.", presets, Invalid, 1, 27},
      {"F10 on an out-of-range field shows the message and goes on",
       Seq({"12", Key_F10, Key_Tab, Key_Esc}), 1, "2205012", presets, Range, 1, 27},
      {"ESC drops the unstored edit", Seq({Key_Tab, "9", Key_Esc}), 2, "19", presets, "", 0, 27},
      {"the right button ends the form and drops the edit", Seq({"3", Key_Mouse_Right_Button}), 1, "220503",
       presets, "", 0, 132},
      {"the right button keeps what was stored before", Seq({"3", Key_Tab, "4", Key_Mouse_Right_Button}), 2,
       "14", {220503, 1, 0, 0}, "", 0, 132},

      // Bad input keeps the user in the field and stores nothing.
      {"range message, any key keeps the text",
       Seq({Key_Tab, Key_Tab, "1000001", Key_Tab, "z", Key_Esc}), 3, "1000001", presets, Range, 1, 27},
      {"range message, ESC puts back the stored value",
       Seq({Key_Tab, Key_Tab, "1000001", Key_Tab, Key_Esc, Key_Esc}), 3, "", presets, Range, 1, 27},
      {"ESC on a message puts back a nonzero stored value",
       Seq({"12", Key_Tab, Key_Esc, "5", Key_Esc}), 1, "220505", presets, Range, 1, 27},
      {"a negative number is out of range", Seq({Key_Tab, Key_Tab, "-5", Key_Tab, Key_Enter, Key_Esc}), 3,
       "-5", presets, Range, 1, 27},
      {"1.5 is no whole number", Seq({Key_Tab, Key_Tab, "1.5", Key_Tab, "x", Key_Esc}), 3, "1.5", presets,
       Invalid, 1, 27},
      {"1E3 is no whole number", Seq({Key_Tab, Key_Tab, "1E3", Key_Down, "x", Key_Esc}), 3, "1E3", presets,
       Invalid, 1, 27},
      {"1e3 is no whole number", Seq({Key_Tab, Key_Tab, "1e3", Key_Up, "x", Key_Esc}), 3, "1e3", presets,
       Invalid, 1, 27},
      {"a lone minus sign is no whole number", Seq({Key_Tab, Key_Tab, "-", Key_Shift_Tab, "x", Key_Esc}), 3,
       "-", presets, Invalid, 1, 27},
      {"a double minus sign is no whole number", Seq({Key_Tab, Key_Tab, "--1", Key_Tab, "x", Key_Esc}), 3,
       "--1", presets, Invalid, 1, 27},
      {"a minus sign inside is no whole number", Seq({Key_Tab, Key_Tab, "1-1", Key_Tab, "x", Key_Esc}), 3,
       "1-1", presets, Invalid, 1, 27},
      {"the message's key is not typed", Seq({Key_Tab, Key_Tab, "-", Key_Tab, "7", Key_Esc}), 3, "-",
       presets, Invalid, 1, 27},
      {"after correcting, the move goes ahead",
       Seq({Key_Tab, Key_Tab, "1.5", Key_Tab, "x", Key_Backspace, Key_Backspace, Key_Tab, Key_Esc}), 4, "",
       {22050, 1, 1, 0}, Invalid, 1, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Form_Run r = Run_Form(c.keys);
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(r.frames.empty());
    const platform::Grid& last = r.frames.back();
    EXPECT_EQ(Current_Field(last), c.current);
    // Uses the expected field, not the one found, so a failed check above cannot lead to an index
    // of -1 when no field is active. Every row must therefore name a field from 1 to 4.
    EXPECT_EQ(Field_Text(last, c.current), c.text);
    EXPECT_EQ(std::vector<int32_t>(r.values, r.values + 4), c.values);
    EXPECT_EQ(Message_Shown(r), c.message);
    // Holds for message rows too: by the time the last key is read, the message must have been
    // answered and the row put back.
    EXPECT_EQ(Row_Text(last, 24), Row_24) << "row 24 not given back";
    EXPECT_EQ(r.beeps, c.beeps);
    EXPECT_EQ(r.exit_key, c.exit_key);
  }
}

// A finishing key of the owner's (WAV to MEL's F9) ends the form as F10
// does: the current field is tested and stored first, and a bad value
// keeps the form going. Without one, F9 is refused as any function key.
TEST(Input_Form, TheOwnersFinishingKeyEndsTheFormAsF10Does) {
  // The setting outlasts a run, so this one call serves the next three runs.
  Form_Finish_Key(Key_F9);
  // Backspace turns 22050 into 2205 and "3" makes it 22053, which F9 must store before the form
  // ends.
  const Form_Run stored = Run_Form(Seq({Key_Backspace, "3", Key_F9}));
  EXPECT_EQ(stored.exit_key, Key_F9);
  EXPECT_EQ(std::vector<int32_t>(stored.values, stored.values + 4), (std::vector<int32_t>{22053, 1, 0, 0}));
  EXPECT_EQ(stored.beeps, 0);
  // "99" makes 2205099, above the maximum. F9 then brings up the message, "x" answers it, and ESC
  // ends the form with 22050 still stored.
  const Form_Run refused = Run_Form(Seq({"99", Key_F9, "x", Key_Esc}));
  EXPECT_EQ(refused.exit_key, Key_Esc);
  EXPECT_EQ(Message_Shown(refused), Range);
  EXPECT_EQ(refused.values[0], 22050);
  // F10 keeps working while the owner's key is set.
  EXPECT_EQ(Run_Form(Seq({Key_F10})).exit_key, Key_F10);
  // Zero removes the finishing key, for the run below and for the tests that follow in this
  // process.
  Form_Finish_Key(0);
  const Form_Run plain = Run_Form(Seq({Key_F9, Key_Esc}));
  EXPECT_EQ(plain.exit_key, Key_Esc);
  EXPECT_EQ(plain.beeps, 1);
}

// The owner's box over the form (WAV to MEL's fit box): asked once the
// current field is stored; false has the form go on where it was, with
// the same screen, true ends it with the finishing key.
TEST(Input_Form, TheOwnersFinishingKeyAsksItsBoxFirstAndTheFormGoesOnWhenItSaysSo) {
  // Static because the function given to Form_Finish_Key captures nothing, and such a lambda
  // cannot use ordinary local variables. They are set again below since statics keep their values
  // when the test is repeated in one process.
  static int asked = 0;
  static bool ends = false;
  asked = 0;
  ends = false;
  Form_Finish_Key(Key_F9, [] {
    ++asked;
    return ends;
  });
  // Four keys give four screens: number 2 is recorded as F9 is read, and number 3 as ESC is read
  // after the box has said no. Comparing the two shows that the text and the cursor column did not
  // move.
  const Form_Run goes_on = Run_Form(Seq({Key_Backspace, "3", Key_F9, Key_Esc}));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(goes_on.exit_key, Key_Esc);
  // ESC ended this run, so 22053 can only have been stored by F9, before the box was asked.
  EXPECT_EQ(goes_on.values[0], 22053);
  ASSERT_EQ(goes_on.frames.size(), 4u);
  EXPECT_EQ(Row_Text(goes_on.frames[3], 11, 58, 64), Row_Text(goes_on.frames[2], 11, 58, 64));
  EXPECT_EQ(goes_on.frames[3].cursor_col, goes_on.frames[2].cursor_col);
  ends = true;
  const Form_Run ended = Run_Form(Seq({Key_F9}));
  // The count runs on from the first run, so 2 means that this run asked exactly once.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ended.exit_key, Key_F9);
  // A bad value is refused before the box is asked.
  Run_Form(Seq({"99", Key_F9, "x", Key_Esc}));
  EXPECT_EQ(asked, 2);
  Form_Finish_Key(0);
}

TEST(Input_Form, ShowsDotsInEmptyCellsNoDigitsForZeroAndTheActiveColours) {
  // -7 lies outside the field's limits, but ESC leaves without testing, so the run can show how a
  // negative number is drawn.
  const Form_Run r = Run_Form({Key_Esc}, {22050, 1, 0, -7});
  const platform::Grid& g = r.frames.front();
  EXPECT_EQ(Row_Text(g, 11, 58, 64), "22050\xFA\xFA");
  EXPECT_EQ(Row_Text(g, 12, 58, 64), "1\xFA\xFA\xFA\xFA\xFA\xFA");
  EXPECT_EQ(Row_Text(g, 15, 51, 57), std::string(7, '\xFA'));
  EXPECT_EQ(Row_Text(g, 16, 51, 57), "-7\xFA\xFA\xFA\xFA\xFA");
  // Cells count from 0, so index 10 is row 11, field 1, and index 11 is row 12, field 2. Field 1
  // is current because the form starts there.
  for (int c = 58; c <= 64; ++c) {
    EXPECT_EQ(g.cells[10][c - 1].attr, Active);
    EXPECT_EQ(g.cells[11][c - 1].attr, Inactive);
  }
  // The fields are seven cells wide and write nothing beside them.
  EXPECT_EQ(g.cells[10][56].ch, ' ');
  // Index 64 is column 65, the first one past the field; it must keep both the blank and the
  // colours Run_Form filled in.
  EXPECT_EQ(g.cells[10][64].ch, ' ');
  EXPECT_EQ(g.cells[10][64].attr, 7 + 16 * 1);
}

TEST(Input_Form, TheCursorIsVisibleBehindTheTextAndABlockWhenOverwriting) {
  // Screen k is recorded before key k acts, so each entry below describes the effect of the keys
  // before it. Overwriting belongs to the whole form, not to one field: it survives the Tab.
  const Form_Run r = Run_Form({Key_Home, Key_Ins, Key_Tab, Key_Ins, Key_Esc});
  struct Expect {
    int col, row;
    platform::Cursor_Shape shape;
  };
  const Expect at_key[] = {
      {63, 11, platform::Cursor_Underline},  // starts behind "22050"
      {58, 11, platform::Cursor_Underline},  // Home
      {58, 11, platform::Cursor_Block},      // Ins: overwriting
      {59, 12, platform::Cursor_Block},      // Tab: behind "1", still overwriting
      {59, 12, platform::Cursor_Underline},  // Ins: inserting again
  };
  // Fatal on purpose, as the loop indexes at_key by screen number and would run past its end if
  // there were more screens.
  ASSERT_EQ(r.frames.size(), std::size(at_key));
  for (size_t k = 0; k < r.frames.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.frames[k].cursor_col, at_key[k].col);
    EXPECT_EQ(r.frames[k].cursor_row, at_key[k].row);
    EXPECT_EQ(r.frames[k].cursor_shape, at_key[k].shape);
  }
  EXPECT_EQ(Screen.cursor_shape, platform::Cursor_Underline) << "visible when the form has ended";
}

TEST(Input_Form, MessagesFillRow24InTheirColoursCentredAndTheCursorStays) {
  // Hides the outer Case inside this test; only the keys and the message matter here.
  struct Case {
    std::vector<int> keys;
    std::string text;
  };
  const Case cases[] = {
      {Seq({".", Key_Tab, "x", Key_Esc}), Invalid},
      {Seq({"12", Key_Tab, "x", Key_Esc}), Range},
      {Seq({Key_Alt_E, "n", Key_Esc}), Question},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Form_Run r = Run_Form(c.keys);
    // Finds the first screen with a message on it, which is the one recorded while the form waits
    // for the answer.
    const auto it = std::find_if(r.frames.begin(), r.frames.end(),
                                 [](const platform::Grid& g) { return Row_Text(g, 24) != Row_24; });
    ASSERT_NE(it, r.frames.end());
    const int len = int(c.text.size());
    // For the 39 characters of Question this is 40 - 19 = 21, so the text starts in column 21 with
    // 20 blanks before it and 80 - 20 - 39 = 21 after it.
    const int from = 40 - len / 2;
    const std::string row = Row_Text(*it, 24);
    EXPECT_EQ(row, std::string(size_t(from - 1), ' ') + c.text + std::string(size_t(80 - (from - 1) - len), ' '));
    // The colour must cover the whole row, including the blanks on both sides of the text.
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(it->cells[23][col - 1].attr, Message_Attr) << col;
    EXPECT_EQ(it->cursor_row, 11) << "the cursor stays in the field";
    EXPECT_EQ(Current_Field(*it), 1);
  }
}

TEST(Input_Form, AValueTooWideForTheFieldIsNotCutIntoAnotherValue) {
  // 10000000 shows as its first seven characters, which would read 1000000,
  // a value in range: leaving must test the whole value.
  const Form_Run r = Run_Form({Key_Tab, Key_Esc, Key_Esc}, {10000000, 1, 0, 0});
  EXPECT_EQ(Row_Text(r.frames.front(), 11, 58, 64), "1000000");
  EXPECT_EQ(Message_Shown(r), Range);
  // Neither the refused Tab nor ESC may write the shortened 1000000 back to the variable.
  EXPECT_EQ(r.values[0], 10000000);
  EXPECT_EQ(Current_Field(r.frames.back()), 1);
}

TEST(Input_Form, StartsAtTheGivenFieldAndSkipsMovesToNoField) {
  // Builds its own form because Run_Form starts at field 1 and links its fields in a full ring.
  testbed::Start_Headless({Key_Up, Key_Tab, Key_Esc});
  platform::Le_I32 a{}, b{};
  Create_Fields(2);
  Field_Colours(14, 0, 14, 1, 14, 4);
  // Fields are numbered from 1, so a 0 among the neighbours names no field. These two make an open
  // chain: field 1 leads only on, field 2 only back.
  Add_Field(1, 10, 5, 0, 2, 0, 2);
  Add_Field(2, 10, 6, 1, 0, 1, 0);
  Number_Field(1, &a, "###", -50, 50);
  Number_Field(2, &b, "###", -50, 50);
  // Starting at 2 puts the cursor on row 6 at the first key read, before any move has been made.
  Run_Fields(2);
  Dispose_fields();
  const auto frames = testbed::Key_Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].cursor_row, 6);
  EXPECT_EQ(frames[1].cursor_row, 5);   // Up to field 1
  EXPECT_EQ(frames[2].cursor_row, 6);   // Tab from field 1 to 2
  EXPECT_EQ(Row_Text(frames[0], 5, 10, 12), "\xFA\xFA\xFA");
  EXPECT_EQ(Form_Exit_Key, Key_Esc);
}

TEST(Input_Form, HonoursANegativeMinimumAndAShortMask) {
  // "-50" is exactly the minimum and fills all three cells, its sign included, so Tab stores it
  // and goes to field 2. "-51" is one too low: Tab brings up the message, the first ESC answers it
  // and the second ends the form, leaving b at 0.
  testbed::Start_Headless(Seq({"-50", Key_Tab, "-51", Key_Tab, Key_Esc, Key_Esc}));
  platform::Le_I32 a{}, b{};
  Create_Fields(2);
  Add_Field(1, 10, 5, 2, 2, 2, 2);
  Add_Field(2, 10, 6, 1, 1, 1, 1);
  Number_Field(1, &a, "###", -50, 50);
  Number_Field(2, &b, "###", -50, 50);
  Run_Fields(1);
  Dispose_fields();
  EXPECT_EQ(platform::Get(a), -50);
  EXPECT_EQ(platform::Get(b), 0);
  std::string shown;
  // No marker row was written in this test, so a message is told apart by comparing with blanks
  // instead of Row_24.
  for (const auto& g : testbed::Key_Frames())
    if (Row_Text(g, 24) != std::string(80, ' ')) shown = Row_Text(g, 24);
  // Searches within the row, so the position of the text is not tested here, only that the limits
  // appear with the minus sign.
  EXPECT_NE(shown.find("Error value must be in the range -50 to 50 - press any key & correct"),
            std::string::npos);
}

}  // namespace
