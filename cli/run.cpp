#include "cli/run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "cli/escape.h"
#include "cli/info.h"
#include "cli/progress.h"
#include "convert/conversion_rules.h"
#include "convert/mel_to_wav.h"
#include "convert/mus_to_wav.h"
#include "convert/play_command.h"
#include "convert/source_notes.h"
#include "convert/wav_to_mel.h"
#include "platform/exit_cleanup.h"
#include "platform/files.h"

namespace cli {

namespace {

using platform::Get;
using platform::Set;

// Set while the progress bar is on the terminal, so that a signal's end
// takes it away too.
volatile sig_atomic_t g_bar_shown = 0;

void On_End_Signal(int signo) {
  platform::Run_Exit_Cleanup();
  if (g_bar_shown) {
    static const char clear[] = "\r\x1b[K";
    const ssize_t ignored = write(STDERR_FILENO, clear, sizeof clear - 1);
    (void)ignored;
  }
  _exit(128 + signo);
}

void Catch_End_Signals() {
  struct sigaction sa{};
  sa.sa_handler = On_End_Signal;
  sigemptyset(&sa.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaction(signo, &sa, nullptr);
  // A closed stdout ends the run as it ends any tool, whatever the parent
  // left the signal at.
  signal(SIGPIPE, SIG_DFL);
}

// Where the lines of a run go. A failed write to out is a closed pipe (the
// run ends quietly) or a fault that the run's status reports.
struct Streams {
  FILE* out;
  FILE* err;
  Progress_Bar* bar;
  bool out_failed = false;
};

void Quiet_End() {
  platform::Run_Exit_Cleanup();
  signal(SIGPIPE, SIG_DFL);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

void Say(Streams& s, const std::string& line) {
  if (s.bar) Clear_Bar(*s.bar);
  g_bar_shown = 0;
  if (std::fputs(line.c_str(), s.out) < 0 || std::fflush(s.out) != 0) {
    if (errno == EPIPE) Quiet_End();
    s.out_failed = true;
  }
}

void Complain(Streams& s, const std::string& line) {
  if (s.bar) Clear_Bar(*s.bar);
  g_bar_shown = 0;
  std::fputs(("kd2conv: " + line + "\n").c_str(), s.err);
  std::fflush(s.err);
}

bool In_Bounds(int64_t v) { return v >= Lowest_Value && v <= Highest_Value; }

std::string Outside(const char* what, int64_t v) {
  return std::string("its ") + what + " " + std::to_string(v) + " is outside 0 to 1000000";
}

bool Exists(const std::string& path) {
  platform::File_Handle h = platform::No_File;
  if (!platform::files->open_read(path, h)) return false;
  platform::files->close(h);
  return true;
}

uint64_t Size_Of(const std::string& path) {
  platform::File_Handle h = platform::No_File;
  uint64_t size = 0;
  if (!platform::files->open_read(path, h)) return 0;
  if (!platform::files->size(h, size)) size = 0;
  platform::files->close(h);
  return size;
}

const char* Extension_Of(Command c) {
  switch (c) {
    case Command::Wav_To_Mel: return ".MEL";
    case Command::Wav_To_Mus: return ".MUS";
    default: return ".WAV";
  }
}

// The header values the run gives every WAV to MEL output, before the
// source's own rate is known: the form's presets, then --like, then the
// options. False with the problem when --like cannot be taken.
struct Mel_Plan {
  convert::Mel_Header_Record mel{};
  bool rate_from_source = true;
};

bool Plan_Mel(const Command_Line& line, Mel_Plan& plan, std::string& problem) {
  Set(plan.mel.repeat_time, 1);
  if (line.like) {
    Source_Facts like;
    std::string cause;
    if (!Read_Mel_Facts(*line.like, like, cause)) {
      problem = Escape_Name(*line.like) + ": " + cause;
      return false;
    }
    plan.mel = like.mel;
    plan.rate_from_source = Get(like.mel.sample_rate) == -1;
  }
  if (line.rate) {
    Set(plan.mel.sample_rate, *line.rate);
    plan.rate_from_source = false;
  }
  if (line.repeat) Set(plan.mel.repeat_time, *line.repeat);
  if (line.random_from) Set(plan.mel.random_from, *line.random_from);
  if (line.random_to) Set(plan.mel.random_to, *line.random_to);
  // What --like brought in has to fit the form's bounds as typed values do.
  const struct {
    const char* what;
    int32_t value;
    bool used;
  } checks[] = {
      {"sample rate", Get(plan.mel.sample_rate), !plan.rate_from_source},
      {"repeat time", Get(plan.mel.repeat_time), true},
      {"random rate from", Get(plan.mel.random_from), true},
      {"random rate to", Get(plan.mel.random_to), true},
  };
  for (const auto& c : checks) {
    if (c.used && !In_Bounds(c.value)) {
      problem = Escape_Name(line.like ? *line.like : std::string()) + ": " + Outside(c.what, c.value);
      return false;
    }
  }
  return true;
}

// Hands the bytes of the file under way to the bar.
Progress_Bar* g_bar = nullptr;
uint64_t g_bytes_before = 0;
void On_Progress(uint64_t bytes_done) {
  if (!g_bar) return;
  g_bar->now.bytes_done = g_bytes_before + bytes_done;
  Tick_Bar(*g_bar);
  g_bar_shown = g_bar->shown;
}

}  // namespace

int Run_Conversions(const Command_Line& line, Conversion convert, FILE* out, FILE* err) {
  Progress_Bar bar;
  Streams s{out, err, &bar};
  Mel_Plan plan;
  if (line.command == Command::Wav_To_Mel) {
    std::string problem;
    if (!Plan_Mel(line, plan, problem)) {
      Complain(s, problem);
      return Exit_Some_Failed;
    }
  }
  if (!line.output_dir.empty()) {
    // A folder that is not there fails every file alike: said once.
    std::vector<platform::Dir_Entry> entries;
    platform::Last_Fault = {};
    if (!platform::files->list_dir(line.output_dir, entries)) {
      Complain(s, Escape_Name(line.output_dir) + ": " + Step_Cause());
      return Exit_Some_Failed;
    }
  }
  Start_Bar(bar, err, line.quiet, line.files.size(), 0);
  if (bar.enabled)
    for (const std::string& f : line.files) bar.now.bytes_total += Size_Of(f);
  g_bar = &bar;

  // The source each output name of the run was written from.
  std::map<std::string, std::string> written;
  bool all_done = true;
  for (const std::string& source : line.files) {
    const std::string shown = Escape_Name(source);
    const std::string name = convert::Output_Name(source, Extension_Of(line.command));
    const std::string path = line.output_dir.empty() ? name : line.output_dir + "/" + name;
    const std::string shown_path = Escape_Name(path);
    const uint64_t source_bytes = bar.enabled ? Size_Of(source) : 0;
    auto fail = [&](const std::string& cause) {
      Complain(s, shown + ": " + cause);
      all_done = false;
    };
    auto next = [&] {
      g_bytes_before += source_bytes;
      bar.now.bytes_done = g_bytes_before;
      ++bar.now.files_done;
      Tick_Bar(bar);
      g_bar_shown = bar.shown;
    };

    if (const auto first = written.find(name); first != written.end()) {
      fail("its output " + shown_path + " was already written from " + Escape_Name(first->second) +
           " in this run");
      next();
      continue;
    }
    if (line.no_clobber && Exists(path)) {
      if (!line.quiet) Say(s, "Kept " + shown_path + " (it exists)\n");
      next();
      continue;
    }

    Conversion_Request request;
    request.command = line.command;
    request.source = source;
    request.output_dir = line.output_dir;
    Source_Facts facts;
    std::string cause;
    bool readable = true;
    switch (line.command) {
      case Command::Wav_To_Mel:
      case Command::Wav_To_Mus: readable = Read_Wav_Facts(source, facts, cause); break;
      case Command::Mel_To_Wav: readable = Read_Mel_Facts(source, facts, cause); break;
      default: readable = Read_Mus_Facts(source, facts, cause); break;
    }
    if (!readable) {
      fail(cause);
      next();
      continue;
    }
    std::string note;
    if (line.command == Command::Wav_To_Mel) {
      if (!convert::Mel_Takes(facts.wav, facts.layout)) {
        fail("only 16-bit mono or stereo files can be converted");
        next();
        continue;
      }
      request.mel = plan.mel;
      if (plan.rate_from_source) {
        const uint32_t rate = Get(facts.wav.sample_rate);
        if (!In_Bounds(rate)) {
          fail(Outside("sample rate", rate) + ": give --rate");
          next();
          continue;
        }
        Set(request.mel.sample_rate, int32_t(rate));
      }
      note = convert::Wav_To_Mel_Note(facts.wav, facts.layout);
    } else if (line.command == Command::Mel_To_Wav) {
      const int32_t rate = Get(facts.mel.sample_rate);
      if (!convert::Mel_Rate_Converts(rate)) {
        fail("its sample rate " + std::to_string(rate) + " cannot be written into a WAV header");
        next();
        continue;
      }
    } else if (line.command == Command::Wav_To_Mus) {
      note = convert::Wav_To_Mus_Note(facts.wav, facts.layout, convert::Stereo_Name_Rule(name));
    }
    if (!note.empty()) Complain(s, shown + ": warning: " + note);

    const Conversion_Outcome outcome = convert(request, path, On_Progress);
    if (!outcome.ok) {
      fail(outcome.cause);
      next();
      continue;
    }
    written.emplace(name, source);
    if (!line.quiet) {
      convert::Written_Output shown_output = outcome.written;
      shown_output.name = shown_path;
      Say(s, convert::Written_Text(shown_output) + "\n");
    }
    next();
  }
  Clear_Bar(bar);
  g_bar_shown = 0;
  g_bar = nullptr;
  g_bytes_before = 0;
  if (s.out_failed) {
    std::fputs("kd2conv: stdout: write error\n", err);
    return Exit_Some_Failed;
  }
  return all_done ? Exit_Done : Exit_Some_Failed;
}

int Run_Info(const Command_Line& line, FILE* out, FILE* err) {
  Streams s{out, err, nullptr};
  bool all_done = true;
  for (const std::string& source : line.files) {
    const std::string shown = Escape_Name(source);
    Source_Facts facts;
    std::string cause;
    if (!Read_Source_Facts(source, facts, cause)) {
      Complain(s, shown + ": " + cause);
      all_done = false;
      continue;
    }
    if (!line.quiet) Say(s, line.json ? Info_Json(shown, facts) : Info_Text(shown, facts));
  }
  if (s.out_failed) {
    std::fputs("kd2conv: stdout: write error\n", err);
    return Exit_Some_Failed;
  }
  return all_done ? Exit_Done : Exit_Some_Failed;
}

int Run_Command(const Command_Line& line, Conversion convert, FILE* out, FILE* err) {
  Streams s{out, err, nullptr};
  switch (line.command) {
    case Command::None:
      std::fprintf(err, "kd2conv: %s\n%s\n", line.error.c_str(), Usage_Hint);
      return Exit_Usage;
    case Command::Help:
      Say(s, Usage_Text());
      return s.out_failed ? Exit_Some_Failed : Exit_Done;
    case Command::Version:
      Say(s, std::string(Version_Text) + "\n");
      return s.out_failed ? Exit_Some_Failed : Exit_Done;
    case Command::Info: return Run_Info(line, out, err);
    case Command::Play: return convert::Play_Command(line.files);
    default: return Run_Conversions(line, convert, out, err);
  }
}

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const Command_Line line = Parse_Command_Line(args);
  // The player keeps Ctrl-C for itself while it plays.
  if (line.command != Command::Play) Catch_End_Signals();
  return Run_Command(line, Screen_Conversion, stdout, stderr);
}

}  // namespace cli
