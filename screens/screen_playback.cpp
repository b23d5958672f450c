#include "screens/screen_playback.h"

#include <algorithm>
#include <cstdio>

#include "playback/player.h"
#include "frame/status_line.h"
#include "platform/sound/audio.h"
#include "platform/console/console.h"
#include "platform/console/grid.h"
#include "toolkit/picker_listing.h"
#include "toolkit/screen.h"

namespace convert {

namespace {

constexpr int Row = frame::Status_Row;

struct Screen_Play {
  bool row_kept = false;  // row 24 holds our line; kept has what it held before
  platform::Cell kept[platform::Screen_Cols];
  std::string name;       // as the screen shows it
  std::string shown;      // the line last written
  platform::Cell ours[platform::Screen_Cols];  // row 24 as that line left it
  // Playback ended under a message of the form, which has our line saved
  // and puts it back when its key comes: the row is mended then, with the
  // fault line if there is one, else with what it held before us.
  bool mend_later = false;
  std::string last_line;
};

Screen_Play S;

void Mend_Row();

// The wait for the form to give the row back. It asks for a call at once
// only when the row shows our line again, so a message that waits for its
// key costs no wake-ups.
int Mend_Descriptors(pollfd*, int, int& timeout_ms);
void Mend_Ready(pollfd*, int) { Mend_Row(); }
const platform::Watch mend_watch = {Mend_Descriptors, Mend_Ready};

void Keep_Row() {
  if (S.row_kept) return;
  std::copy_n(toolkit::Screen.cells[Row - 1], platform::Screen_Cols, S.kept);
  S.row_kept = true;
}

// Whether row 24 still shows our line: the input form puts its messages on
// the same row, and one of them is never written over.
bool Row_Is_Ours() {
  return std::equal(S.ours, S.ours + platform::Screen_Cols, toolkit::Screen.cells[Row - 1]);
}

int Mend_Descriptors(pollfd*, int, int& timeout_ms) {
  if (!S.mend_later || Row_Is_Ours()) timeout_ms = 0;
  return 0;
}

void Give_Row_Back() {
  S.mend_later = false;
  if (!S.row_kept) return;
  if (Row_Is_Ours()) std::copy_n(S.kept, platform::Screen_Cols, toolkit::Screen.cells[Row - 1]);
  S.row_kept = false;
  S.shown.clear();
}

void Show(const std::string& line) {
  if (S.row_kept && !Row_Is_Ours()) return;
  Keep_Row();
  if (line == S.shown) return;
  frame::Show_Status_Line(line);
  S.shown = line;
  std::copy_n(toolkit::Screen.cells[Row - 1], platform::Screen_Cols, S.ours);
}

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return text;
}

// The end's line, or the row given back, once the row is ours to write.
void End_Line(const std::string& line) {
  if (line.empty())
    Give_Row_Back();
  else
    Show(line);
}

void Mend_Row() {
  if (S.mend_later && !Row_Is_Ours()) return;
  platform::console->set_watch(nullptr);
  if (!S.mend_later) return;
  S.mend_later = false;
  End_Line(S.last_line);
}

// After every round of the player: the time goes on, or the row comes back
// at the end, or the fault is shown.
void On_Change() {
  if (Playing()) return Show(Playing_Line(Playing_Name(S.name), Heard_Seconds(), Total_Seconds()));
  const std::string line = Playing_Fault().empty() ? std::string() : "Playback stopped: " + Playing_Fault();
  if (S.row_kept && !Row_Is_Ours()) {
    S.mend_later = true;
    S.last_line = line;
    platform::console->set_watch(&mend_watch);
    return;
  }
  platform::console->set_watch(nullptr);
  End_Line(line);
}

}  // namespace

std::string Playing_Line(const std::string& name, double heard, double total) {
  char times[64];
  std::snprintf(times, sizeof times, "  %.1f / %.1f sec  (F8 stops)", std::min(heard, total), total);
  return "Playing " + name + times;
}

void Toggle_Playback(Plan_Maker make) {
  if (Playing()) return End_Playback();
  // A cause left from before goes first, and so does a mend still waited for.
  platform::console->set_watch(nullptr);
  Give_Row_Back();
  if (!make) return;
  Play_Plan plan;
  std::string why;
  if (!make(plan, why)) return Show(Capitalised(why));
  S.name = toolkit::Display_Name(Shown_Name(plan.path));
  On_Player_Change(On_Change);
  if (!Start_Playing(plan, platform::Default_Audio_Device, why)) return Show(Capitalised(why));
  if (!Playing()) return On_Change();  // so short that it is over already
  platform::console->set_watch(&Player_Watch());
  On_Change();
}

void End_Playback() {
  Stop_Playing();
  platform::console->set_watch(nullptr);
  Give_Row_Back();
}

}  // namespace convert
