// kd2conv: converts 16-bit PCM WAV files to and from the game's MEL and MUS
// sound files, in a full-screen terminal view, or from the command line when
// it is given any arguments.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/run.h"
#include "cli/play_command.h"
#include "platform/console/console.h"
#include "platform/terminal/terminal_console.h"
#include "shell/main_menu.h"

int main(int argc, char** argv) {
  // Playing needs the sound device, which the command line does not reach.
  if (argc > 1 && std::strcmp(argv[1], "play") == 0)
    return convert::Play_Command(std::vector<std::string>(argv + 2, argv + argc));
  if (argc > 1) return cli::Run(argc, argv);
  std::string why;
  if (!platform::Terminal_Start(why)) {
    std::fprintf(stderr, "kd2conv: %s\n", why.c_str());
    return 1;
  }
  platform::console = &platform::Terminal_Console();
  return shell::Run_Program();
}
