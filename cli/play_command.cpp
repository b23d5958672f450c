#include "cli/play_command.h"

#include <cstdio>

#include "cli/command_line.h"
#include "cli/escape.h"
#include "cli/info.h"
#include "platform/files/std_streams.h"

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

// Every line names a file, a device or a word typed: each is escaped (a
// cause's own words pass unchanged, and a name escaped already stays as it
// is).
void Tell(const std::string& cause) { platform::Write_Stderr("kd2conv: play: " + cli::Escape_Name(cause) + "\n"); }

bool Done() { return !Playing(); }

}  // namespace

int Play_Command(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"play"};
  words.insert(words.end(), args.begin(), args.end());
  const cli::Command_Line line = cli::Parse_Command_Line(words);
  if (line.command == cli::Command::Help) {
    std::fputs(cli::Usage_Text(line.about).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (line.command != cli::Command::Play) {
    platform::Write_Stderr("kd2conv: " + line.error + "\n" + cli::Usage_Hint(line.about) + "\n");
    return 2;
  }
  return Play_Files(line.device, line.files, line.once);
}

int Play_Files(const std::string& device_name, const std::vector<std::string>& files, bool once) {
  const std::string device = device_name.empty() ? platform::Default_Audio_Device : device_name;
  progress.on = platform::Stderr_Is_Terminal();
  On_Player_Change(Show_Progress);
  int code = 0;
  for (const std::string& given : files) {
    Play_Plan plan;
    std::string why;
    // Standard input is played from a file of its own, read whole first:
    // the decoders look back in it.
    struct Spool {
      std::string path;
      ~Spool() {
        if (!path.empty()) platform::Remove_Spool(path);
      }
    } spool;
    if (given == cli::Standard_Stream) {
      if (const platform::File_Step kept = platform::Spool_Stdin(spool.path); !kept) {
        Tell("standard input: " + cli::Step_Cause(kept));
        code = 1;
        continue;
      }
    }
    const std::string& file = spool.path.empty() ? given : spool.path;
    // A file that does not open says so in the C library's words.
    char none[1];
    size_t got = 0;
    uint64_t size = 0;
    if (const platform::File_Step opened = cli::Read_File_Start(file, none, 0, got, size); !opened) {
      Tell(cli::Escape_Name(file) + ": " + cli::Step_Cause(opened));
      code = 1;
      continue;
    }
    // Any other sound is played as libsndfile decodes it, as F8 plays a
    // source the fit takes.
    const bool planned =
        Kind_Of(file) == Sound_Kind::Unknown ? Plan_Decoded(file, plan, why) : Plan_File(file, plan, why, once);
    if (!planned) {
      if (!why.empty() && why.back() == '.') why.pop_back();
      Tell(why);
      code = 1;
      continue;
    }
    progress.name = spool.path.empty() ? cli::Escape_Name(Shown_Name(file)) : "standard input";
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
