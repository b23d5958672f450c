#include "cli/play_command.h"

#include <cstdio>

#include "playback/playback.h"
#include "playback/player.h"
#include "platform/sound/audio.h"
#include "platform/sound/audio_wait.h"

namespace convert {

namespace {

constexpr int Exit_Interrupted = 130;

struct Progress {
  bool on = false;  // standard error is a terminal
  std::string name;
  std::string last;
};

Progress progress;

void Show_Progress() {
  if (!progress.on) return;
  char times[64];
  std::snprintf(times, sizeof times, "  %.1f / %.1f sec", Heard_Seconds(), Total_Seconds());
  const std::string line = "Playing " + Playing_Name(progress.name) + times;
  if (line == progress.last) return;
  progress.last = line;
  // Back to the line's start, the line, then the rest of the old one cleared.
  platform::Write_Stderr("\r" + line + "\033[K");
}

void End_Progress() {
  if (progress.on && !progress.last.empty()) platform::Write_Stderr("\n");
  progress.last.clear();
}

void Tell(const std::string& cause) { platform::Write_Stderr("kd2conv: play: " + cause + "\n"); }

bool Done() { return !Playing(); }

}  // namespace

int Play_Command(const std::vector<std::string>& args) {
  std::string device = platform::Default_Audio_Device;
  std::vector<std::string> files;
  bool options = true;
  bool once = false;
  for (size_t k = 0; k < args.size(); ++k) {
    if (options && args[k] == "--") {
      options = false;
    } else if (options && args[k] == "--once") {
      once = true;
    } else if (options && args[k] == "--device") {
      if (k + 1 == args.size()) {
        Tell("--device needs the name of a device");
        return 2;
      }
      device = args[++k];
    } else if (options && args[k].rfind("--device=", 0) == 0) {
      device = args[k].substr(9);
    } else if (options && args[k].size() > 1 && args[k][0] == '-') {
      Tell("unknown option " + args[k]);
      return 2;
    } else {
      files.push_back(args[k]);
    }
  }
  if (files.empty()) {
    Tell("no file to play; usage: kd2conv play [--device NAME] [--once] FILE...");
    return 2;
  }
  progress.on = platform::Stderr_Is_Terminal();
  On_Player_Change(Show_Progress);
  int code = 0;
  for (const std::string& file : files) {
    Play_Plan plan;
    std::string why;
    if (!Plan_File(file, plan, why, once)) {
      Tell(why);
      code = 1;
      continue;
    }
    progress.name = Shown_Name(file);
    if (!Start_Playing(plan, device, why)) {
      Tell(why);
      code = 1;
      // Without a device none of the rest would play either.
      if (why.rfind("cannot open the sound device", 0) == 0) break;
      continue;
    }
    Show_Progress();
    if (!platform::Wait_Playing(Player_Watch(), Done)) {
      Stop_Playing();
      End_Progress();
      return Exit_Interrupted;
    }
    End_Progress();
    if (!Playing_Fault().empty()) {
      Tell(Playing_Fault());
      return 1;
    }
  }
  On_Player_Change(nullptr);
  return code;
}

}  // namespace convert
