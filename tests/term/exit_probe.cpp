// The terminal console with a file named for removal at exit, for the exit
// cleanup test: it enters the full-screen view, names the file, shows
// "READY" and then waits for keys the way the program does at a key read,
// or, with "copy", the way a conversion looks at the keyboard while it
// copies. The test ends it by Ctrl-C, a signal or a hang-up.
//
//   kd2_exit_probe FILE read|copy
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/console.h"
#include "platform/files/exit_cleanup.h"
#include "platform/terminal/terminal_console.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE read|copy\n", argv[0]);
    return 2;
  }
  std::string why;
  if (!platform::Terminal_Start(why)) {
    std::fprintf(stderr, "kd2_exit_probe: %s\n", why.c_str());
    return 1;
  }
  const platform::Console& console = platform::Terminal_Console();
  console.set_mode(platform::Mode_Text_80x25);
  if (!platform::Remove_On_Exit(argv[1])) return 3;
  platform::Grid grid{};
  for (int c = 0; c < 5; ++c) grid.cells[0][c] = platform::Cell{uint8_t("READY"[c]), 0x07};
  console.present(grid);
  const bool copy = std::strcmp(argv[2], "copy") == 0;
  for (;;) {
    if (copy) {
      console.poll_break(grid);
      const timespec ms{0, 1000000};
      nanosleep(&ms, nullptr);
    } else {
      console.read_key(grid);
    }
  }
}
