/*
 * Lets the user choose how a fit is to be made, in a box over the converter screen, and writes no
 * sound itself. Run_Fit_Box has Preset fill the global Fit_Box from the source and from any sound
 * the output would replace, then runs a key loop that changes only those settings. Options_Of_Box
 * turns them into Fit_Options for three users: the check on F10, the playing through Plan_Fit_Box,
 * and the fit that calls Fit_Box_Options once the box has closed. Fit_Box must therefore stay
 * untouched between the box's return and that call.
 */
#include "screens/fit_box.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/records.h"
#include "convert/source_facts.h"
#include "frame/screen_frame.h"
#include "frame/screen_slots.h"
#include "frame/status_line.h"
#include "platform/files/files.h"
#include "screens/screen_fit.h"
#include "screens/screen_playback.h"
#include "screens/screen_records.h"
#include "toolkit/keys.h"
#include "toolkit/picker_listing.h"
#include "toolkit/screen.h"

namespace convert {

Fit_Box_Settings Fit_Box;

namespace {

using namespace toolkit::colours;

// The box lies over the middle of the converter screen, in its colours;
// its values stand in fields of the settings form's colours.
constexpr int Left = 14, Top = 10, Right = 66, Bottom = 16;
constexpr int Label_Col = 16, Value_Col = 31, Value_Width = 34;
constexpr int Note_Row = 14, Hint_Row = 15;
constexpr size_t Lufs_Text_Width = 6;

// The order is the layout: Row_Of adds the value to the line below the top border, so Loudness is
// on row 11, Trim on 12 and Rate on 13.
enum class Row : uint8_t { Loudness, Trim, Rate };

// Rate comes last, so the list without it still matches the rows on the screen. The list is never
// empty, which the modulo steps in Run_Fit_Box need.
std::vector<Row> Rows() {
  std::vector<Row> rows = {Row::Loudness, Row::Trim};
  if (Fit_Box.kind == Fit_Kind::Mel && Fit_Box.over_size) rows.push_back(Row::Rate);
  return rows;
}

int Row_Of(Row r) { return Top + 1 + int(r); }

// The typed value when it is a loudness the fit takes.
bool Lufs_Value(double& lufs) {
  const std::string& t = Fit_Box.lufs_text;
  // strtod makes 0 of an empty text and stops at its end, so the test of the end below would let
  // it through.
  if (t.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an older error would otherwise
  // count against this value.
  errno = 0;
  const double v = std::strtod(t.c_str(), &end);
  // The whole text must be used up: "1.2.3" stops after "1.2" and a lone "-" converts nothing, so
  // both are refused. lufs keeps its old value on every refusal.
  if (errno != 0 || end != t.c_str() + t.size() || !std::isfinite(v)) return false;
  if (v < Lowest_Loudness || v > Highest_Loudness) return false;
  lufs = v;
  return true;
}

std::string One_Decimal(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string Value_Text(Row r) {
  switch (r) {
    case Row::Loudness:
      switch (Fit_Box.loudness) {
        case Box_Loudness::As_It_Is: return "as it is";
        case Box_Loudness::Like_Old:
          return "like " + toolkit::Display_Name(Fit_Box.like_name) + " (" + One_Decimal(Fit_Box.like_lufs) + " LUFS)";
        case Box_Loudness::Value: return Fit_Box.lufs_text + " LUFS";
      }
      break;
    case Row::Trim: return Fit_Box.trim ? "Y" : "N";
    case Row::Rate:
      if (Fit_Box.lower) return std::to_string(Fit_Box.ladder_rate) + " Hz to fit 870 KB";
      return std::to_string(Fit_Box.asked_rate) + " Hz as asked";
  }
  return "";
}

void Draw_Value(Row r, bool active) {
  std::string text = Value_Text(r);
  // Padding to the full 34 cells wipes what a longer value left behind, and cutting keeps a long
  // file name inside the box: the field ends at column 64, the border is at 66.
  text.resize(Value_Width, ' ');
  toolkit::Write_At(Value_Col, Row_Of(r), Yellow, active ? Black : Blue, text);
}

// The last line of the box: what is wrong with the sound the output
// replaces, else the keys.
std::string Hint() {
  // A cause is set only when the output's name is taken by a file whose loudness could not be had;
  // it explains why no "like" choice is offered.
  if (!Fit_Box.like_cause.empty())
    return toolkit::Display_Name(Output_Name(Source_Name, Fit_Box.kind == Fit_Kind::Mel ? ".MEL" : ".MUS")) + ": " +
           Fit_Box.like_cause;
  return "Space or arrows choose; type a LUFS value";
}

void Draw_Box() {
  frame::Shadow_Box(Left, Top, Right, Bottom, White, Blue, 2, 2);
  toolkit::Write_Centred(Top, White, Blue, Fit_Box_Title);
  toolkit::Write_Centred(Bottom, White, Blue, Fit_Box_Keys);
  toolkit::Write_At(Label_Col, Row_Of(Row::Loudness), White, Blue, "Loudness     : ");
  toolkit::Write_At(Label_Col, Row_Of(Row::Trim), White, Blue, "Trim silence : ");
  if (Fit_Box.kind == Fit_Kind::Mel && Fit_Box.over_size) {
    toolkit::Write_At(Label_Col, Row_Of(Row::Rate), White, Blue, "Sample rate  : ");
    // A ladder_rate of 0 means that no rate brings the sound under the limit, so the note says so
    // instead of naming the rate asked for.
    const std::string note = Fit_Box.ladder_rate ? "At " + std::to_string(Fit_Box.asked_rate) +
                                                       " Hz it is over the 870 KB the game plays"
                                                 : "Too long for 870 KB even at 8000 Hz";
    // Cut to 50 characters, columns 16 to 65, so that the text cannot run over the right border.
    toolkit::Write_At(Label_Col, Note_Row, White, Blue, note.substr(0, size_t(Right - Label_Col)));
  }
  toolkit::Write_At(Label_Col, Hint_Row, White, Blue, Hint().substr(0, size_t(Right - Label_Col)));
}

void Draw_Values(Row current) {
  for (Row r : Rows()) Draw_Value(r, r == current);
  // The cursor shows only where typing adds to a value, just behind the text: with "-18" it stands
  // at column 34.
  if (current == Row::Loudness && Fit_Box.loudness == Box_Loudness::Value) {
    toolkit::Goto_XY(Value_Col + int(Fit_Box.lufs_text.size()), Row_Of(Row::Loudness));
    toolkit::Show_Cursor();
  } else {
    toolkit::Hide_Cursor();
  }
}

// A row's choices in turn; step is +1 or -1.
void Next_Choice(Row r, int step) {
  switch (r) {
    case Row::Loudness: {
      // Like_Old is offered only when Look_At_Old_Sound found a loudness, so the list has two or
      // three entries and holds the current choice in either case.
      std::vector<Box_Loudness> ways = {Box_Loudness::As_It_Is};
      if (!Fit_Box.like_name.empty()) ways.push_back(Box_Loudness::Like_Old);
      ways.push_back(Box_Loudness::Value);
      size_t at = 0;
      while (at < ways.size() && ways[at] != Fit_Box.loudness) ++at;
      // Adding the size first lets a step of -1 wrap in unsigned arithmetic: from entry 0 of 3, (0
      // + 3 - 1) % 3 is 2, the last entry.
      Fit_Box.loudness = ways[(at + ways.size() + size_t(step)) % ways.size()];
      break;
    }
    case Row::Trim: Fit_Box.trim = !Fit_Box.trim; break;
    case Row::Rate:
      // With no rate that fits there is nothing to switch to, and lower stays false.
      if (Fit_Box.ladder_rate != 0) Fit_Box.lower = !Fit_Box.lower;
      break;
  }
}

// A line on row 24 in the form's message colours until a key, then the row
// as it was.
void Message(const std::string& text) {
  const frame::Status_Row_Cells kept = frame::Keep_Status_Row();
  toolkit::Write_At(1, frame::Status_Row, Yellow, Red, std::string(platform::Screen_Cols, ' '));
  toolkit::Write_Centred(frame::Status_Row, Yellow, Red, text);
  toolkit::Beep();
  // The key that closes the message is used up here and does not reach the box's own loop.
  toolkit::Read_Key();
  frame::Put_Back_Status_Row(kept);
}

// The output's name in the current directory: when a file has it, its
// loudness as the game plays it is the preset.
void Look_At_Old_Sound(const std::string& output) {
  platform::File_Handle h = platform::No_File;
  if (const platform::File_Step opened = platform::files->open_read(output, h); !opened) {
    // A missing file is the ordinary case and leaves both like_name and like_cause empty; other
    // faults become the hint.
    if (opened.fault.error != ENOENT) Fit_Box.like_cause = "it cannot be read";
    return;
  }
  platform::files->close(h);
  std::string cause;
  if (!Loudness_Like(output, Fit_Box.like_lufs, cause)) {
    while (!cause.empty() && cause.back() == '.') cause.pop_back();
    // The cause is shown after the file's name and a colon, so it loses its full stops and its
    // capital: "No sound." would read "no sound".
    if (!cause.empty() && cause[0] >= 'A' && cause[0] <= 'Z') cause[0] = char(cause[0] - 'A' + 'a');
    Fit_Box.like_cause = cause;
    return;
  }
  // Set only once the loudness is known, since Next_Choice takes a name here as leave to offer
  // Like_Old.
  Fit_Box.like_name = output;
  Fit_Box.loudness = Box_Loudness::Like_Old;
}

// The fit of Source_Name as the screen would run it before the box's
// steps; for a MEL at the form's rate, or the source's own.
Fit_Target Box_Target() {
  Fit_Target target;
  target.kind = Fit_Box.kind;
  if (target.kind == Fit_Kind::Mus) {
    target.stereo = Stereo_Name_Rule(Output_Name(Source_Name, ".MUS")) == 2;
  } else {
    target.rate = Fit_Box.asked_rate;
  }
  return target;
}

// The box's settings before it is drawn: false when the fit refuses the
// source, which then gets no box.
bool Preset(Fit_Kind kind) {
  // Starts from the defaults, so nothing chosen in an earlier box carries over.
  Fit_Box = Fit_Box_Settings{};
  Fit_Box.kind = kind;
  Fit_Target target;
  target.kind = kind;
  if (kind == Fit_Kind::Mel) target.rate = Mel_Rate_For_Fit();
  const Fit_Preview preview = Preview_Fit(Source_Name, target);
  if (!preview.ok) return false;
  if (kind == Fit_Kind::Mel) {
    Fit_Box.asked_rate = preview.rate;
    if (preview.frames_known) {
      const uint64_t frames = Frames_At(preview.source_frames, preview.source_rate, preview.rate);
      // A MEL is its header and two bytes a frame: ten seconds at 22050 Hz are 220500 frames, so
      // 441000 bytes and the header. When the source does not state its length, over_size stays
      // false and the box has no rate row.
      Fit_Box.over_size = sizeof(Mel_Header_Record) + 2 * frames > Largest_Played_Mel;
      Fit_Box.ladder_rate = Fit_Box.over_size ? Size_Ladder_Rate(preview.rate, frames) : 0;
      // The lower rate is preselected whenever there is one; the user can go back to the rate
      // asked for.
      Fit_Box.lower = Fit_Box.ladder_rate != 0;
    }
  }
  Look_At_Old_Sound(Output_Name(Source_Name, kind == Fit_Kind::Mel ? ".MEL" : ".MUS"));
  return true;
}

// Returns false only for a typed loudness that Lufs_Value refuses, with why set; the trim and size
// options are then not filled in.
bool Options_Of_Box(Fit_Options& options, std::string& why) {
  options = Fit_Options{};
  switch (Fit_Box.loudness) {
    case Box_Loudness::As_It_Is: break;
    case Box_Loudness::Like_Old:
      options.level = Level_Rule::Loudness;
      options.level_target = Fit_Box.like_lufs;
      options.like_name = toolkit::Display_Name(Fit_Box.like_name);
      options.like_is_output = true;
      break;
    case Box_Loudness::Value:
      options.level = Level_Rule::Loudness;
      if (!Lufs_Value(options.level_target)) {
        why = Lufs_Range_Message;
        return false;
      }
      break;
  }
  if (Fit_Box.trim) options.trim_db = Default_Silence_Db;
  // Needs all three: a refused size leaves lower false, and a MUS has no size step.
  options.fit_size = Fit_Box.kind == Fit_Kind::Mel && Fit_Box.over_size && Fit_Box.lower;
  return true;
}

}  // namespace

// The result of the check is dropped, because F10 closes the box only after the same settings have
// passed it.
Fit_Options Fit_Box_Options() {
  Fit_Options options;
  std::string why;
  Options_Of_Box(options, why);
  return options;
}

// Takes the same steps as the written fit and puts their outcome into a plan, so that gain, trim
// and rate can be heard first. The plan counts only when this returns true.
bool Plan_Fit_Box(Play_Plan& plan, std::string& why) {
  Fit_Options options;
  if (!Options_Of_Box(options, why)) {
    why = "Loudness must be -70 to 0 LUFS";
    return false;
  }
  // Playback decodes the source again: the pass keeps no scratch file.
  options.keep_pass = false;
  // The steps work on this target: the rate, gain and kept range are read from it only after
  // Plan_Fit_Steps has run.
  Fit_Target target = Box_Target();
  const Fit_Steps steps = Plan_Fit_Steps(Source_Name, options, target);
  if (!steps.ok) {
    why = Shown_Name(Source_Name) + ": " + steps.cause;
    if (!why.empty() && why.back() == '.') why.pop_back();
    return false;
  }
  const bool planned = Fit_Box.kind == Fit_Kind::Mus ? Plan_Fit_Mus(Source_Name, plan, why)
                                                     : Plan_Fit_Mel(Source_Name, target.rate, plan, why);
  if (!planned) return false;
  // The planners above are given only the source and, for a MEL, the rate, so the gain and the
  // kept range are added here.
  plan.fit_target.gain = target.gain;
  plan.fit_target.keep_from = target.keep_from;
  plan.fit_target.keep_to = target.keep_to;
  // A measured length replaces the one the planner put in the plan.
  if (steps.measured) plan.frames = steps.frames;
  return true;
}

bool Run_Fit_Box(Fit_Kind kind) {
  // What plays goes before the screen under the box is kept.
  End_Playback();
  // Fit_Box then holds its defaults, loudness as it is and no trim, so the fit that follows gets
  // no further steps from it.
  if (!Preset(kind)) return true;
  toolkit::Store_Screen(frame::Fit_Box_Slot);
  Draw_Box();
  // Built once, since neither the kind nor over_size changes while the box is open.
  const std::vector<Row> rows = Rows();
  size_t at = 0;
  bool fit = false;
  for (;;) {
    Draw_Values(rows[at]);
    const int key = toolkit::Read_Key();
    const Row row = rows[at];
    if (key == toolkit::Key_Esc || key == toolkit::Key_Mouse_Right_Button) break;
    if (key == toolkit::Key_F10) {
      // These options serve only as a check and are thrown away; the caller builds them again from
      // Fit_Box.
      Fit_Options options;
      std::string why;
      if (Options_Of_Box(options, why)) {
        fit = true;
        break;
      }
      Message(why);
    } else if (key == toolkit::Key_Shift_F8) {
      Toggle_Playback(Plan_Fit_Box);
    } else if (key == toolkit::Key_Up || key == toolkit::Key_Shift_Tab || key == toolkit::Key_Mouse_Up) {
      at = (at + rows.size() - 1) % rows.size();
    } else if (key == toolkit::Key_Down || key == toolkit::Key_Tab || key == toolkit::Key_Enter ||
               key == toolkit::Key_Mouse_Down) {
      at = (at + 1) % rows.size();
    } else if (key == toolkit::Key_Right || key == ' ' || key == toolkit::Key_Mouse_Right) {
      Next_Choice(row, 1);
    } else if (key == toolkit::Key_Left || key == toolkit::Key_Mouse_Left) {
      Next_Choice(row, -1);
    } else if (row == Row::Trim && (key == 'Y' || key == 'y' || key == 'N' || key == 'n')) {
      Fit_Box.trim = key == 'Y' || key == 'y';
    } else if (row == Row::Loudness && ((key >= '0' && key <= '9') || key == '-' || key == '.')) {
      // The first character typed over another choice starts a new value: "-", "2", "0" give
      // "-20". When Value was reached with the arrows, typing adds to the text there, so "-18" can
      // become "-18.5".
      if (Fit_Box.loudness != Box_Loudness::Value) {
        Fit_Box.loudness = Box_Loudness::Value;
        Fit_Box.lufs_text.clear();
      }
      if (Fit_Box.lufs_text.size() < Lufs_Text_Width) Fit_Box.lufs_text += char(key);
      else toolkit::Beep();
    } else if (row == Row::Loudness && key == toolkit::Key_Backspace && Fit_Box.loudness == Box_Loudness::Value) {
      // The text may become empty; F10 and Shift-F8 then refuse it through Lufs_Value.
      if (!Fit_Box.lufs_text.empty()) Fit_Box.lufs_text.pop_back();
    }
  }
  End_Playback();
  // Also the cursor as it was.
  toolkit::Recall_Screen(frame::Fit_Box_Slot);
  return fit;
}

}  // namespace convert
