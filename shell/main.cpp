// kd2conv: converts 16-bit PCM WAV files to and from the game's MEL and MUS
// sound files, in a full-screen terminal view, or from the command line when
// it is given any arguments.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/run.h"
#include "platform/console/console.h"
#include "platform/terminal/terminal_console.h"
#include "shell/main_menu.h"

int main(int argc, char** argv) {
  if (argc > 1) return cli::Run(argc, argv);
  // Without a terminal only a command can be meant: the usage error says
  // how to give one, as any tool's does.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "kd2conv: the full-screen program needs a terminal; without one, give a command\n"
                 "Usage: kd2conv COMMAND [OPTION...] FILE...\n"
                 "%s\n",
                 cli::Usage_Hint().c_str());
    return cli::Exit_Usage;
  }
  std::string why;
  if (!platform::Terminal_Start(why)) {
    std::fprintf(stderr, "kd2conv: %s\n", why.c_str());
    return 1;
  }
  platform::console = &platform::Terminal_Console();
  return shell::Run_Program();
}
