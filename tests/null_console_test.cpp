// The seams before anything chooses: the do-nothing console and the POSIX
// files, never null, and every screen that waits for ESC ends on that console.
#include <gtest/gtest.h>

#include "frame/message_boxes.h"
#include "platform/console/console.h"
#include "platform/files/files.h"
#include "shell/about_screen.h"
#include "shell/help_screen.h"
#include "shell/main_menu.h"
#include "testing/headless_start.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace {

// Taken while the program's globals are initialised, before any test puts
// another console or layer in place: both pointers are constant-initialised,
// so they hold their defaults by then.
const platform::Console* const console_at_start = platform::console;
const platform::File_Layer* const files_at_start = platform::files;

TEST(Seams, StartAsTheDoNothingConsoleAndThePosixFiles) {
  EXPECT_EQ(console_at_start, &platform::Null_Console());
  EXPECT_EQ(files_at_start, &platform::Posix_Files());
}

TEST(Null_Console, ReportsNoStartModeAndAnswersEveryKeyReadWithEsc) {
  const platform::Console& null = platform::Null_Console();
  EXPECT_EQ(null.start_mode(), platform::Mode_None);
  const platform::Grid grid;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(null.read_key(grid), toolkit::Key_Esc);
}

// Each screen leaves at its first key read; the whole run ends with code 0
// after the closing wipe, whose waits pass at once.
TEST(Null_Console, EveryScreenWaitingForEscEndsAtItsFirstKey) {
  const struct {
    const char* name;
    void (*run)();
    bool puts_screen_back;
  } cases[] = {
      {"Run_Program", [] { EXPECT_EQ(shell::Run_Program(), 0); }, false},
      {"Help_Screen", shell::Help_Screen, true},
      {"About_Screen", shell::About_Screen, true},
      {"Io_Error_Box", frame::Io_Error_Box, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testbed::Start_Headless();
    platform::console = &platform::Null_Console();
    const platform::Grid before = toolkit::Screen;
    c.run();
    if (c.puts_screen_back) {
      EXPECT_EQ(toolkit::Screen, before);
    }
  }
}

}  // namespace
