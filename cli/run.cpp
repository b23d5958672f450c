#include "cli/run.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "cli/escape.h"
#include "cli/info.h"
#include "cli/originals.h"
#include "cli/progress.h"
#include "cli/view.h"
#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/fit.h"
#include "convert/fit_steps.h"
#include "convert/source_facts.h"
#include "platform/files/exit_cleanup.h"
#include "platform/files/files.h"

namespace cli {

namespace {

using platform::Get;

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
  convert::Mel_Values mel{};
  bool rate_from_source = true;
};

bool Plan_Mel(const Command_Line& line, Mel_Plan& plan, std::string& problem) {
  if (line.like) {
    Source_Facts like;
    std::string cause;
    if (!Read_Mel_Facts(*line.like, like, cause)) {
      problem = Escape_Name(*line.like) + ": " + cause;
      return false;
    }
    const convert::Mel_Header_Record& h = like.mel;
    plan.mel = {Get(h.sample_rate), Get(h.repeat_time), Get(h.random_from), Get(h.random_to), Get(h.head),
                Get(h.tail)};
    plan.rate_from_source = Get(h.sample_rate) == convert::Random_Rate;
  }
  if (line.rate) {
    plan.mel.sample_rate = *line.rate;
    plan.rate_from_source = false;
  }
  if (line.repeat) plan.mel.repeat_time = *line.repeat;
  if (line.random_from) plan.mel.random_from = *line.random_from;
  if (line.random_to) plan.mel.random_to = *line.random_to;
  // What --like brought in has to fit the form's bounds as typed values do;
  // the options are checked as they are read.
  const struct {
    const char* what;
    int32_t value;
    bool used;
  } checks[] = {
      {"sample rate", plan.mel.sample_rate, !plan.rate_from_source},
      {"repeat time", plan.mel.repeat_time, true},
      {"random rate from", plan.mel.random_from, true},
      {"random rate to", plan.mel.random_to, true},
  };
  for (const auto& c : checks) {
    if (c.used && !In_Bounds(c.value)) {
      problem = Escape_Name(line.like.value_or("")) + ": " + Outside(c.what, c.value);
      return false;
    }
  }
  return true;
}

// What the screens' notes say before F10, in the command line's words (it
// has no F9 to offer): a source the game will not play as it sounds, a file
// that is no WAV, a MEL larger than the game plays. "" when all is well.
const char* const No_Wav_Warning = "this is no WAV file: its bytes from byte 44 on are copied as they are";

std::string Mus_Warning(const Source_Facts& f, uint16_t channels_wanted) {
  if (!f.layout.chunked) return No_Wav_Warning;
  if (convert::Mus_Plays_As_It_Sounds(f.wav, f.layout, channels_wanted)) return "";
  return "the game plays this MUS as 22050 Hz " + convert::Channels_Word(channels_wanted) + ": the source is " +
         convert::Source_Description(f.wav, f.layout);
}

std::string Mel_Warning(const Source_Facts& f) {
  if (!f.layout.chunked) return No_Wav_Warning;
  const uint64_t size = convert::Mel_Size(f.wav, f.layout);
  if (size <= convert::Largest_Played_Mel) return "";
  return "this MEL would be " + std::to_string(size) + " bytes: the game plays at most 870 KB";
}

// The MEL header the run's values give before the fit settles its rate.
convert::Mel_Header_Record Header_Of(const convert::Mel_Values& v) {
  convert::Mel_Header_Record h{};
  platform::Set(h.head, v.head);
  platform::Set(h.sample_rate, v.sample_rate);
  platform::Set(h.random_from, v.random_from);
  platform::Set(h.random_to, v.random_to);
  platform::Set(h.repeat_time, v.repeat_time);
  platform::Set(h.tail, v.tail);
  return h;
}

// What F9 fits the source to for the same values: a MUS at 22050 Hz with
// the output name's channels; a MEL in mono at the rate given (--rate, or
// --like's fixed rate), else at the source's own, which only the decoder can
// tell, so the rate and the header are settled by Settle_Fit.
convert::Fit_Target Fit_Target_Of(const Command_Line& line, const Mel_Plan& plan, const std::string& name) {
  convert::Fit_Target target;
  if (line.command == Command::Wav_To_Mus) {
    target.kind = convert::Fit_Kind::Mus;
    target.stereo = convert::Stereo_Name_Rule(name) == 2;
    return target;
  }
  target.kind = convert::Fit_Kind::Mel;
  target.mono = line.mix ? convert::Mel_Mono::Mix : convert::Mel_Mono::Second_Channel;
  if (!plan.rate_from_source) target.rate = uint32_t(plan.mel.sample_rate);
  return target;
}

// A path without its leading "./", so that two spellings of one name in
// the current directory compare equal.
std::string Plain_Path(std::string path) {
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  return path;
}


// The fit's pre-read of one source: the decoder opens it and sets the fit
// up, so that a file it refuses is said before anything is created, and a
// MEL gets its rate and header; then the first pass of the further steps,
// whose ceiling warning goes to warning. False with the cause.
bool Settle_Fit(Conversion_Request& request, const Mel_Plan& plan, convert::Fit_Options options,
                const Command_Line& line, const std::string& path, std::string& cause, std::string& warning) {
  convert::Fit_Target& target = request.fit_target;
  const convert::Fit_Preview preview = convert::Preview_Fit(request.source, target);
  if (!preview.ok) {
    cause = Cause_Words(preview.cause);
    return false;
  }
  request.fit = true;
  request.source_frames = preview.source_frames;
  if (target.kind == convert::Fit_Kind::Mel && !target.rate) target.rate = preview.rate;
  if (line.loudness_like) options.like_is_output = Plain_Path(*line.loudness_like) == Plain_Path(path);
  const convert::Fit_Steps steps = convert::Plan_Fit_Steps(request.source, options, target);
  if (!steps.ok) {
    cause = Cause_Words(steps.cause);
    return false;
  }
  warning = convert::Ceiling_Warning(steps, options);
  request.fit_note = convert::Steps_Note(steps, options);
  if (target.kind == convert::Fit_Kind::Mel) target.header = convert::Mel_Fit_Header(Header_Of(plan.mel), *target.rate);
  return true;
}

// Hands the bytes of the file under way to the bar.
Progress_Bar* g_bar = nullptr;
uint64_t g_bytes_before = 0;
bool On_Block(void*, uint64_t done, uint64_t) {
  if (!g_bar) return true;
  g_bar->now.bytes_done = g_bytes_before + done;
  Tick_Bar(*g_bar);
  g_bar_shown = g_bar->shown;
  return true;
}

}  // namespace

// The loudness of --loudness-like is measured once for the run, before
// anything is written, so that it is the old sound's even when an output
// replaces it.
bool Fit_Options_Of(const Command_Line& line, convert::Fit_Options& options, std::string& problem) {
  if (line.loudness) {
    options.level = convert::Level_Rule::Loudness;
    options.level_target = *line.loudness;
  } else if (line.peak) {
    options.level = convert::Level_Rule::Peak;
    options.level_target = *line.peak;
  } else if (line.loudness_like) {
    std::string cause;
    if (!convert::Loudness_Like(*line.loudness_like, options.level_target, cause)) {
      problem = Escape_Name(*line.loudness_like) + ": " + Cause_Words(cause);
      return false;
    }
    options.level = convert::Level_Rule::Loudness;
    const std::string& like = *line.loudness_like;
    options.like_name = Escape_Name(like.substr(like.rfind('/') == std::string::npos ? 0 : like.rfind('/') + 1));
  }
  options.trim_db = line.trim;
  options.fit_size = line.fit_size;
  return true;
}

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
  convert::Fit_Options fit_options;
  if (line.fit) {
    std::string problem;
    if (!Fit_Options_Of(line, fit_options, problem)) {
      Complain(s, problem);
      return Exit_Some_Failed;
    }
  }
  if (!line.output_dir.empty()) {
    // A folder that is not there fails every file alike: said once.
    std::vector<platform::Dir_Entry> entries;
    if (const platform::File_Step listed = platform::files->list_dir(line.output_dir, entries); !listed) {
      Complain(s, Escape_Name(line.output_dir) + ": " + Step_Cause(listed));
      return Exit_Some_Failed;
    }
  }
  Start_Bar(bar, err, line.quiet, line.files.size(), 0);
  // Each source's size for the bar, asked once for the whole run.
  std::vector<uint64_t> sizes;
  if (bar.enabled)
    for (const std::string& f : line.files) {
      sizes.push_back(Size_Of(f));
      bar.now.bytes_total += sizes.back();
    }
  g_bar = &bar;

  // The source each output name of the run was written from.
  std::map<std::string, std::string> written;
  bool all_done = true;
  for (size_t k = 0; k < line.files.size(); ++k) {
    const std::string& source = line.files[k];
    const std::string shown = Escape_Name(source);
    const std::string name = convert::Output_Name(source, Extension_Of(line.command));
    const std::string path = convert::Output_Path(line.output_dir, name);
    const std::string shown_path = Escape_Name(path);
    const uint64_t source_bytes = bar.enabled ? sizes[k] : 0;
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
    if (line.fit) {
      request.fit_target = Fit_Target_Of(line, plan, name);
      request.source_bytes = Size_Of(source);
      std::string warning;
      readable = Settle_Fit(request, plan, fit_options, line, path, cause, warning);
      if (readable && !warning.empty()) Complain(s, shown + ": warning: " + warning);
    } else {
      // The header alone, in the one open of the pre-read: the conversion
      // asks the source's size itself, just before its copy, so a size
      // query here would cost each file an open and a close for nothing.
      convert::Header_Read read;
      switch (line.command) {
        case Command::Wav_To_Mel:
        case Command::Wav_To_Mus: read = convert::Read_Wav_Source(source, facts.wav, facts.layout); break;
        case Command::Mel_To_Wav: read = convert::Read_Mel_Source(source, facts.mel); break;
        // A MUS has no header: the conversion's own open is the test, and
        // it fails with the same words before any output is made.
        default: read.ok = true; break;
      }
      readable = read.ok;
      if (!readable) cause = Cause_Words(read.cause);
    }
    if (!readable) {
      fail(cause);
      next();
      continue;
    }
    std::string note;
    if (line.fit) {
      // What the game cannot play as it sounds is what the fit mends.
    } else if (line.command == Command::Wav_To_Mel) {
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
        request.mel.sample_rate = int32_t(rate);
      }
      note = Mel_Warning(facts);
    } else if (line.command == Command::Mel_To_Wav) {
      request.mel_header = facts.mel;
    } else if (line.command == Command::Wav_To_Mus) {
      note = Mus_Warning(facts, convert::Stereo_Name_Rule(name));
    }
    if (!note.empty()) Complain(s, shown + ": warning: " + note);

    convert::Progress_Hook hook;
    hook.block = On_Block;
    const convert::Conversion_Result result = convert(request, hook);
    if (!result.ok) {
      fail(Cause_Words(result.cause));
      next();
      continue;
    }
    written.emplace(name, source);
    if (!line.quiet) {
      convert::Written_Output shown_output = result.written;
      shown_output.name = Escape_Name(result.path);
      Say(s, convert::Written_Text(shown_output) + "\n");
    }
    // A fitted MEL's size is known only once it is written.
    if (line.fit && line.command == Command::Wav_To_Mel && result.written.bytes > convert::Largest_Played_Mel)
      Complain(s, shown + ": warning: this MEL is " + std::to_string(result.written.bytes) +
                      " bytes: the game plays at most 870 KB");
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
    case Command::Replace: return Run_Replace(line, convert, out, err);
    case Command::Restore: return Run_Restore(line, out, err);
    default: return Run_Conversions(line, convert, out, err);
  }
}

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "view") {
    Catch_End_Signals();
    return Run_View(std::vector<std::string>(args.begin() + 1, args.end()), stdout, stderr);
  }
  const Command_Line line = Parse_Command_Line(args);
  Catch_End_Signals();
  return Run_Command(line, Plain_Conversion, stdout, stderr);
}

}  // namespace cli
