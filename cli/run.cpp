#include "cli/run.h"

#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/escape.h"
#include "cli/info.h"
#include "cli/originals.h"
#include "cli/play_command.h"
#include "cli/progress.h"
#include "cli/view.h"
#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/fit.h"
#include "convert/fit_steps.h"
#include "convert/source_facts.h"
#include "platform/files/exit_cleanup.h"
#include "convert/streams.h"
#include "platform/files/files.h"
#include "platform/files/std_streams.h"

namespace cli {

namespace {

using platform::Get;

// Set while the progress bar is on the terminal, so that a signal's end
// takes it away too.
volatile sig_atomic_t g_bar_shown = 0;

void On_End_Signal(int signo) {
  // Conversions on other threads may be making their outputs: none is
  // made from here on, and every one made is removed.
  platform::Close_Exit_Registry();
  platform::Run_Exit_Cleanup();
  if (g_bar_shown) {
    static const char clear[] = "\r\x1b[K";
    const ssize_t ignored = write(STDERR_FILENO, clear, sizeof clear - 1);
    (void)ignored;
  }
  _exit(128 + signo);
}

void On_Pipe_Signal(int) {
  platform::Close_Exit_Registry();
  platform::Run_Exit_Cleanup();
  raise(SIGPIPE);
}

}  // namespace

void Catch_End_Signals() {
  struct sigaction sa{};
  sa.sa_handler = On_End_Signal;
  // A second signal waits until the first one's end is done.
  sa.sa_mask = platform::Ending_Signal_Set();
  // Whatever the parent left them at: a signal it ignored would still
  // leave the run's temporary files behind when it is sent later.
  for (int signo : platform::Ending_Signals())
    if (signo != SIGPIPE) sigaction(signo, &sa, nullptr);
  // A closed stdout ends the run as it ends any tool, whatever the parent
  // left the signal at: by the signal itself, once the file being written
  // and a kept standard input are removed.
  struct sigaction pipe_end{};
  pipe_end.sa_handler = On_Pipe_Signal;
  pipe_end.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&pipe_end.sa_mask);
  sigaction(SIGPIPE, &pipe_end, nullptr);
  // A write past the file size limit (ulimit -f) fails as "File too large"
  // and the run goes on to the next file.
  signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Where the lines of a run go. A failed write to out is a closed pipe (the
// run ends quietly) or a fault that the run's status reports.
struct Streams {
  FILE* out;
  FILE* err;
  Progress_Bar* bar;
  bool out_failed = false;
};

void Quiet_End() {
  platform::Close_Exit_Registry();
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

std::string Mel_Size_Warning(uint64_t size) {
  if (size <= convert::Largest_Played_Mel) return "";
  return "this MEL would be " + std::to_string(size) + " bytes: the game plays at most 870 KB";
}

std::string Mel_Warning(const Source_Facts& f) {
  if (!f.layout.chunked) return No_Wav_Warning;
  return Mel_Size_Warning(convert::Mel_Size(f.wav, f.layout));
}

// The container a source's first bytes say it is, by the signatures
// libsndfile knows best; "" for none of them (a MEL or MUS has no
// signature of its own, so only these few are taken as a sign).
std::string Signature_Kind(const uint8_t* head, size_t n) {
  auto at = [&](size_t offset, const char* sig) {
    const size_t len = std::strlen(sig);
    return n >= offset + len && std::memcmp(head + offset, sig, len) == 0;
  };
  if ((at(0, "RIFF") || at(0, "RF64")) && at(8, "WAVE")) return "WAV";
  if (at(0, "fLaC")) return "FLAC";
  if (at(0, "OggS")) return "OGG";
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "AIFF";
  if (at(0, "ID3")) return "MP3";
  return "";
}

// MEL to WAV and MUS to WAV of a file that is a sound of another kind:
// which command makes of it what the user most likely wanted. "" when the
// file has no such signature or the decoder does not take it for one.
std::string Wrong_Kind_Warning(const Command_Line& line, const std::string& source, const uint8_t* head,
                               size_t n) {
  std::string kind = Signature_Kind(head, n);
  if (kind.empty()) return "";
  const bool to_mel = line.command == Command::Mel_To_Wav;
  std::string meant = to_mel ? "wav2mel" : "wav2mus";
  if (kind == "WAV") {
    Source_Facts facts;
    std::string cause;
    if (!Read_Wav_Facts(source, facts, cause)) return "";
    const bool plain = to_mel ? convert::Mel_Takes(facts.wav, facts.layout)
                              : convert::Mus_Plays_As_It_Sounds(facts.wav, facts.layout,
                                                                convert::Stereo_Name_Rule(source));
    if (!plain) meant += " --fit";
  } else {
    convert::Fit_Target target;
    const convert::Fit_Preview p = convert::Preview_Fit(source, target);
    if (p.format.empty()) return "";
    kind = p.format;
    meant += " --fit";
  }
  return "this is a " + kind + " file, not a " + (to_mel ? "MEL" : "MUS") + ": 'kd2conv " + meant +
         "' makes a " + (to_mel ? "MEL" : "MUS") + " of it";
}

// Whether the game, which looks a sound up by a DOS name, can find name:
// a base of 1 to 8 and an extension of at most 3 of the characters a DOS
// name may hold.
bool Dos_Name(const std::string& name) {
  static constexpr std::string_view Allowed = "!#$%&'()-@^_`{}~";
  const size_t dot = name.find('.');
  const std::string_view base = std::string_view(name).substr(0, dot);
  const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (std::string_view part : {base, ext})
    for (char c : part) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      if (!letter && Allowed.find(c) == std::string_view::npos) return false;
    }
  return true;
}

// The warnings of the run's own values, said once before any file.
std::vector<std::string> Option_Warnings(const Command_Line& line) {
  std::vector<std::string> notes;
  if (line.command != Command::Wav_To_Mel) return notes;
  if (line.rate && *line.rate == 0 && !line.fit)
    notes.push_back("--rate 0: the game cannot play 0 Hz, and no WAV reader opens a 0 Hz WAV");
  if (line.random_from && *line.random_from > *line.random_to)
    notes.push_back("--random " + std::to_string(*line.random_from) + "-" + std::to_string(*line.random_to) +
                    ": FROM is above TO");
  if (line.rate && line.random_from && (*line.random_from > 1 || *line.random_to > 1))
    notes.push_back("--rate " + std::to_string(*line.rate) +
                    " is not written: with --random above 1 the header's rate becomes -1 (the game picks one)");
  return notes;
}

// Why WAV to MEL refuses a source as it is, in a word or two: "24-bit",
// "6 channels", "float".
std::string Refusal_Words(const Source_Facts& f) {
  const uint16_t bits = Get(f.wav.bits_per_sample);
  const uint16_t channels = Get(f.wav.channels);
  if (bits != 16) return std::to_string(bits) + "-bit";
  if (channels != 1 && channels != 2) return std::to_string(channels) + " channels";
  return "not PCM";
}

// "48000 Hz stereo 24-bit PCM WAV": a WAV source as its header says.
std::string Wav_Words(const Source_Facts& f) {
  if (!f.layout.chunked) return "no WAV file (" + std::to_string(f.size) + " bytes)";
  const uint16_t tag = Get(f.wav.format_tag);
  std::string format = convert::Format_Name(tag);
  if (f.layout.extensible) format = f.layout.sub_format == 1 ? "PCM" : f.layout.sub_format == 3 ? "float" : "extensible";
  else if (tag == 3) format = "float";
  return std::to_string(Get(f.wav.sample_rate)) + " Hz " + convert::Channels_Word(Get(f.wav.channels)) + " " +
         std::to_string(Get(f.wav.bits_per_sample)) + "-bit " + format + " WAV";
}

std::string Mel_Words(const convert::Mel_Header_Record& m) {
  const int32_t rate = Get(m.sample_rate);
  const std::string at = rate == convert::Random_Rate ? "a random rate" : std::to_string(rate) + " Hz";
  return "MEL at " + at + ", random " + std::to_string(Get(m.random_from)) + "-" + std::to_string(Get(m.random_to)) +
         ", repeat " + std::to_string(Get(m.repeat_time));
}

// What --verbose says a fit did: "resampled to 22050 Hz, mixed, dithered".
std::string Fit_Words(const convert::Fit_Preview& p) {
  std::string words;
  auto add = [&](const std::string& w) { words += (words.empty() ? "" : ", ") + w; };
  if (p.resampled) add("resampled to " + std::to_string(p.rate) + " Hz");
  switch (p.rule) {
    case convert::Channel_Rule::As_They_Are: break;
    case convert::Channel_Rule::Duplicated: add("duplicated"); break;
    case convert::Channel_Rule::Second_Channel: add("second channel kept"); break;
    case convert::Channel_Rule::Mixed: add("mixed"); break;
    case convert::Channel_Rule::Down_Mixed: add("downmixed"); break;
  }
  const bool exact = !p.resampled && !p.narrowed &&
                     (p.rule == convert::Channel_Rule::As_They_Are || p.rule == convert::Channel_Rule::Duplicated ||
                      p.rule == convert::Channel_Rule::Second_Channel);
  if (!exact) add("dithered");
  return words.empty() ? "fitted: unchanged" : "fitted: " + words;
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
// whose ceiling warning goes to warning. preview is what the decoder found.
// False with the cause.
bool Settle_Fit(Conversion_Request& request, const Mel_Plan& plan, convert::Fit_Options options,
                const Command_Line& line, const std::string& path, convert::Fit_Preview& preview, std::string& cause,
                std::string& warning) {
  convert::Fit_Target& target = request.fit_target;
  preview = convert::Preview_Fit(request.source, target);
  if (!preview.ok) {
    cause = Preview_Cause(preview);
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

// Where a source's lines go: tell(true, text) for a complaint on stderr,
// tell(false, line) for a line on stdout, in the order of the sources.
using Teller = std::function<void(bool complaint, const std::string& text)>;

// The output path of a source: -O's, or the folder and the name the
// source gives (NONAME for standard input, which has none).
std::string Output_Path_Of(const Command_Line& line, const std::string& source) {
  if (line.output) return *line.output;
  const std::string named = source == Standard_Stream ? "" : source;
  return convert::Output_Path(line.output_dir, convert::Output_Name(named, Extension_Of(line.command)));
}

// A source as the lines name it: standard input for "-".
std::string Shown_Source(const std::string& source) {
  return source == Standard_Stream ? "standard input" : Escape_Name(source);
}

// The folder an output path lies in, as the user would name it.
std::string Folder_Of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The errno values of the steps on an output (its create in its folder,
// its writes, its rename), as against a read of its source: the source
// was opened and read by the pre-read just before, so these come from the
// output's side.
bool Output_Error(int error) {
  switch (error) {
    case EISDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ETXTBSY:
    case ELOOP:
    case EEXIST: return true;
    default: return false;
  }
}

// What failed, naming the file it failed on: "SRC.MUS (output of src.wav):
// Is a directory", "cannot write in FOLDER: Permission denied", or the
// source's cause.
std::string Failure_Line(const convert::Failure& failure, const std::string& source, const std::string& path) {
  const std::string words = Cause_Words(failure);
  if (failure.cause != convert::Cause::System || !Output_Error(failure.error))
    return Shown_Source(source) + ": " + words;
  if ((failure.error == EACCES || failure.error == EPERM) && !Exists(path))
    return "cannot write in " + Escape_Name(Folder_Of(path)) + ": " + words;
  return Escape_Name(path) + " (output of " + Shown_Source(source) + "): " + words;
}

// The warnings of one source, with the name -O gives when the game may not
// find it, each said as a warning, or with --strict as what fails the file.
// False when they fail it.
bool Say_Notes(const Command_Line& line, const Teller& tell, const std::string& shown, const std::string& name,
               bool to_stdout, std::vector<std::string>& notes) {
  if (line.output && !to_stdout && !Dos_Name(name))
    notes.push_back("the game may not find " + Escape_Name(name) +
                    ": a DOS name has at most 8 characters, a full stop and 3 more, of A to Z, 0 to 9 and " +
                    "!#$%&'()-@^_`{}~");
  for (const std::string& note : notes)
    tell(true, shown + (line.strict ? ": " : ": warning: ") + note + (line.strict ? " (--strict)" : ""));
  return !(line.strict && !notes.empty());
}

// The stream source and output of a run: standard input and output, or a
// file read through the file layer in order.
platform::File_Step Stdin_Read(void*, void* buf, size_t n, size_t& got) { return platform::Read_Stdin(buf, n, got); }
platform::File_Step File_Read(void* context, void* buf, size_t n, size_t& got) {
  return platform::files->read_up_to(*static_cast<platform::File_Handle*>(context), buf, n, got);
}

// Standard output as a sink that remembers whether it failed, so that the
// failure is said of it and not of the source.
struct Stdout_Sink {
  bool failed = false;
};
platform::File_Step Stdout_Write(void* context, const void* bytes, size_t n) {
  const platform::File_Step step = platform::Write_Stdout(bytes, n);
  if (!step) static_cast<Stdout_Sink*>(context)->failed = true;
  return step;
}
// MEL to WAV and MUS to WAV of a stream source: a sound of another kind,
// by its signature alone, as the stream cannot be read twice.
std::string Wrong_Kind_In_Stream(const Command_Line& line, const uint8_t* head, size_t n) {
  const std::string kind = Signature_Kind(head, n);
  if (kind.empty()) return "";
  const bool to_mel = line.command == Command::Mel_To_Wav;
  const std::string meant = std::string(to_mel ? "wav2mel" : "wav2mus") + (kind == "WAV" ? "" : " --fit");
  return "this is a " + kind + " file, not a " + (to_mel ? "MEL" : "MUS") + ": 'kd2conv " + meant + "' makes a " +
         (to_mel ? "MEL" : "MUS") + " of it";
}

// One source of a plain conversion whose source is standard input or whose
// output is standard output: the header read from the stream, the checks
// and warnings of every source, the output made, the copy. True when it
// was written.
bool Stream_One(const Command_Line& line, const Mel_Plan& plan, const std::string& source, const std::string& path,
                const Teller& tell, const convert::Progress_Hook& hook) {
  const bool from_stdin = source == Standard_Stream;
  const bool to_stdout = line.output && *line.output == Standard_Stream;
  const std::string shown = Shown_Source(source);
  const std::string shown_path = to_stdout ? "standard output" : Escape_Name(path);
  auto fail = [&](const std::string& cause) { tell(true, shown + ": " + cause); };

  platform::File_Handle file = platform::No_File;
  convert::Byte_Source bytes;
  if (from_stdin) {
    platform::Widen_Stdin_Pipe();
    bytes.read = Stdin_Read;
  } else {
    uint64_t size = 0;
    platform::File_Step step = platform::files->open_read(source, file);
    if (step) step = platform::files->size(file, size);
    if (!step) {
      if (file != platform::No_File) platform::files->close(file);
      fail(Cause_Words(convert::Step_Failure(step.fault)));
      return false;
    }
    bytes = {&file, File_Read, true, size};
  }
  struct Closer {
    platform::File_Handle& h;
    ~Closer() {
      if (h != platform::No_File) platform::files->close(h);
    }
  } closer{file};
  convert::Stream_In in;
  in.source = &bytes;

  Source_Facts facts;
  convert::Header_Read read;
  const uint8_t* head = nullptr;
  size_t head_bytes = 0;
  if (!convert::Stream_Peek(in, head, head_bytes)) {
    fail(Cause_Words(convert::Step_Failure(in.fault)));
    return false;
  }
  std::vector<std::string> notes;
  switch (line.command) {
    case Command::Wav_To_Mel:
    case Command::Wav_To_Mus: read = convert::Read_Wav_Stream(in, facts.wav, facts.layout); break;
    case Command::Mel_To_Wav:
      if (const std::string note = Wrong_Kind_In_Stream(line, head, head_bytes); !note.empty()) notes.push_back(note);
      read = convert::Read_Mel_Stream(in, facts.mel);
      break;
    default:
      if (const std::string note = Wrong_Kind_In_Stream(line, head, head_bytes); !note.empty()) notes.push_back(note);
      read.ok = true;
      break;
  }
  if (!read.ok) {
    fail(Cause_Words(read.failure));
    return false;
  }
  // The PLAY rule: of the output's name for a MUS, of the source's for a
  // MUS source (standard input has none: the output's, then).
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  convert::Mel_Values mel = plan.mel;
  if (line.command == Command::Wav_To_Mel) {
    if (!convert::Mel_Takes(facts.wav, facts.layout)) {
      std::string refusal = "only 16-bit PCM mono or stereo converts as it is";
      if (facts.layout.chunked) refusal = Refusal_Words(facts) + ": " + refusal + " (--fit converts it)";
      fail(refusal);
      return false;
    }
    if (plan.rate_from_source) {
      const uint32_t rate = Get(facts.wav.sample_rate);
      if (!In_Bounds(rate)) {
        fail(Outside("sample rate", rate) + ": give --rate");
        return false;
      }
      mel.sample_rate = int32_t(rate);
    }
    if (const std::string note = Mel_Warning(facts); !note.empty()) notes.push_back(note);
  } else if (line.command == Command::Wav_To_Mus) {
    if (const std::string note = Mus_Warning(facts, to_stdout ? 1 : convert::Stereo_Name_Rule(name)); !note.empty())
      notes.push_back(note);
  }
  if (!Say_Notes(line, tell, shown, name, to_stdout, notes)) return false;

  // The output, made only once the source's header is taken.
  convert::File_Output output;
  Stdout_Sink stdout_sink;
  convert::Byte_Sink sink{&stdout_sink, Stdout_Write, nullptr};
  if (!to_stdout) {
    if (const platform::File_Step made = convert::Create_File_Output(output, path); !made) {
      tell(true, Failure_Line(convert::Step_Failure(made.fault), source, path));
      return false;
    }
    sink = convert::File_Output_Sink(output);
  }
  convert::Conversion_Result result;
  switch (line.command) {
    case Command::Wav_To_Mel: result = convert::Stream_Wav_To_Mel(in, facts.wav, facts.layout, mel, sink, hook); break;
    case Command::Wav_To_Mus: result = convert::Stream_Wav_To_Mus(in, facts.layout, sink, hook); break;
    case Command::Mel_To_Wav: result = convert::Stream_Mel_To_Wav(in, facts.mel, sink, hook); break;
    default:
      result = convert::Stream_Mus_To_Wav(in, convert::Stereo_Name_Rule(from_stdin ? name : source), sink, hook);
      break;
  }
  platform::Commit_Report report;
  if (result.ok && !to_stdout) {
    if (const platform::File_Step committed = convert::Commit_File_Output(output, report); !committed) {
      result.ok = false;
      result.failure = convert::Step_Failure(committed.fault);
    }
  }
  if (!result.ok) {
    convert::Abandon_File_Output(output);
    if (stdout_sink.failed) tell(true, "standard output: " + Cause_Words(result.failure));
    else tell(true, Failure_Line(result.failure, source, path));
    return false;
  }
  if (!line.quiet) {
    convert::Written_Output w = result.written;
    w.name = shown_path;
    w.replaced = report.replaced;
    if (line.verbose) {
      const std::string was = line.command == Command::Mel_To_Wav   ? Mel_Words(facts.mel)
                              : line.command == Command::Mus_To_Wav ? "MUS of " + std::to_string(result.copied) + " bytes"
                                                                    : Wav_Words(facts);
      tell(false, shown + ": " + was + " -> copied as a stream\n");
    }
    tell(false, convert::Written_Text(w) + "\n");
  }
  return true;
}

// ---- The run's sources, one after another or side by side.

// A line a source's conversion says: on stdout, or a complaint on stderr.
struct Said {
  bool complaint = false;
  std::string text;
};

// One source of the run. Its lines come out in the order of the sources:
// those of the first source not yet done as they are said, those of a
// later one once every source before it is done.
struct Source_Job {
  std::vector<Said> said;  // under the run's lock
  bool failed = false;
  bool done = false;       // under the run's lock
  uint64_t told = 0;       // source bytes its hook has counted
};

struct Run_State {
  const Command_Line* line = nullptr;
  const Mel_Plan* plan = nullptr;
  const convert::Fit_Options* fit_options = nullptr;
  Conversion convert = nullptr;
  Streams* streams = nullptr;
  // One source at a time on this thread: lines go out as they are said
  // and the bar moves from the hook. Else the workers' lines wait in their
  // jobs and this thread writes them and moves the bar.
  bool in_turn = true;
  std::vector<uint64_t> sizes;      // each source's size, for the bar; empty without one
  std::vector<size_t> same_before;  // the last source before each with its output name; npos for none
  std::vector<Source_Job> jobs;
  std::mutex lock;
  // The writer waits for its source's lines or end; a worker for an
  // earlier source of its output name to end, which is rare, so it is
  // woken only when one waits.
  std::condition_variable said;
  std::condition_variable ended;
  size_t workers_waiting = 0;
  size_t next = 0;                  // the first source not yet taken
  std::vector<bool> taken;
  // The threads each fit may cut its resampling across: the run's jobs
  // shared among the sources under way at once.
  unsigned fit_threads = 1;
  // The source each output name of the run was written from.
  std::map<std::string, std::string> written;
  std::atomic<uint64_t> bytes_done{0};
  std::atomic<size_t> files_done{0};
};

void Say_Now(Run_State& run, const Said& said) {
  if (said.complaint) {
    Complain(*run.streams, said.text);
  } else {
    Say(*run.streams, said.text);
  }
}

void Tick(Run_State& run) {
  Progress_Bar* bar = run.streams->bar;
  if (!bar) return;
  bar->now.bytes_done = run.bytes_done.load(std::memory_order_relaxed);
  bar->now.files_done = run.files_done.load(std::memory_order_relaxed);
  Tick_Bar(*bar);
  g_bar_shown = bar->shown;
}

void Tell(Run_State& run, Source_Job& job, bool complaint, std::string text) {
  Said said{complaint, std::move(text)};
  if (run.in_turn) return Say_Now(run, said);
  {
    const std::lock_guard<std::mutex> held(run.lock);
    job.said.push_back(std::move(said));
  }
  run.said.notify_one();
}

// The bytes a source's copy has read, into the run's count.
struct Hook_Context {
  Run_State* run;
  Source_Job* job;
};
bool On_Block(void* context, uint64_t done, uint64_t) {
  Hook_Context& c = *static_cast<Hook_Context*>(context);
  if (done > c.job->told) {
    c.run->bytes_done.fetch_add(done - c.job->told, std::memory_order_relaxed);
    c.job->told = done;
  }
  if (c.run->in_turn) Tick(*c.run);
  return true;
}

// Source k from its checks to its result line: the name collisions of the
// run, --no-clobber, the pre-read, the WAV to MEL values and refusal, the
// warnings (with --strict, the failure), the conversion and its line or
// cause. A source on standard input or an output on standard output is
// converted as a stream.
void Convert_Source(Run_State& run, size_t k, convert::Block_Memory& blocks) {
  const Command_Line& line = *run.line;
  const Mel_Plan& plan = *run.plan;
  Source_Job& job = run.jobs[k];
  const std::string& source = line.files[k];
  const bool from_stdin = source == Standard_Stream;
  const bool to_stdout = line.output && *line.output == Standard_Stream;
  const std::string shown = Shown_Source(source);
  const std::string path = Output_Path_Of(line, source);
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const std::string shown_path = to_stdout ? "standard output" : Escape_Name(path);
  const Teller tell = [&](bool complaint, const std::string& text) { Tell(run, job, complaint, text); };
  auto fail = [&](const std::string& cause) {
    Tell(run, job, true, shown + ": " + cause);
    job.failed = true;
  };
  Hook_Context context{&run, &job};
  convert::Progress_Hook hook;
  hook.block = On_Block;
  hook.context = &context;

  std::optional<std::string> first;
  {
    const std::lock_guard<std::mutex> held(run.lock);
    if (const auto it = run.written.find(path); it != run.written.end()) first = it->second;
  }
  if (first && !to_stdout)
    return fail("its output " + shown_path + " was already written from " + Escape_Name(*first) + " in this run");
  if (line.output && !to_stdout) {
    // A folder named as the output is refused before anything is read.
    std::vector<platform::Dir_Entry> entries;
    if (platform::files->list_dir(path, entries)) {
      Tell(run, job, true, Failure_Line({convert::Cause::System, EISDIR}, source, path));
      job.failed = true;
      return;
    }
  }
  if (line.no_clobber && !to_stdout && Exists(path)) {
    if (!line.quiet) Tell(run, job, false, "Kept " + shown_path + " (it exists)\n");
    return;
  }
  if (!line.fit && (from_stdin || to_stdout)) {
    if (Stream_One(line, plan, source, path, tell, hook)) {
      const std::lock_guard<std::mutex> held(run.lock);
      run.written.emplace(path, source);
    } else {
      job.failed = true;
    }
    return;
  }

  Conversion_Request request;
  request.command = line.command;
  request.source = source;
  request.output_dir = line.output_dir;
  request.blocks = &blocks;
  if (line.output) request.output = *line.output;
  // The fit's decoders look back in their source: standard input is kept
  // in a file of its own first, and its output named as the stream's.
  struct Spool {
    std::string path;
    ~Spool() {
      if (!path.empty()) platform::Remove_Spool(path);
    }
  } spool;
  if (line.fit && from_stdin) {
    if (const platform::File_Step kept = platform::Spool_Stdin(spool.path); !kept)
      return fail(Cause_Words(convert::Step_Failure(kept.fault)));
    request.source = spool.path;
    request.output = path;
  }
  Source_Facts facts;
  convert::Fit_Preview preview;
  std::string cause;
  bool readable = true;
  // The source as a plain conversion's pre-read left it open, until the
  // conversion takes it; closed here if the source fails its checks.
  struct Kept_Source {
    platform::File_Handle h = platform::No_File;
    ~Kept_Source() {
      if (h != platform::No_File) platform::files->close(h);
    }
  } kept;
  // The first bytes of a MEL or MUS source, to tell a sound of another
  // kind given by mistake.
  uint8_t head[24] = {};
  size_t head_bytes = 0;
  std::vector<std::string> notes;
  if (line.fit) {
    request.fit_target = Fit_Target_Of(line, plan, name);
    request.fit_target.threads = run.fit_threads;
    request.source_bytes = Size_Of(request.source);
    std::string warning;
    readable = Settle_Fit(request, plan, *run.fit_options, line, path, preview, cause, warning);
    if (readable && !warning.empty()) notes.push_back(warning);
  } else {
    // The header alone, in the one open of the pre-read, which the
    // conversion goes on reading: the conversion asks the source's size
    // itself, just before its copy, so a size query here would cost each
    // file a step for nothing.
    convert::Header_Read read;
    switch (line.command) {
      case Command::Wav_To_Mel:
      case Command::Wav_To_Mus:
        read = convert::Read_Wav_Source(source, facts.wav, facts.layout, {}, &kept.h);
        break;
      case Command::Mel_To_Wav:
        read = convert::Read_Mel_Source(source, facts.mel, &kept.h);
        std::memcpy(head, &facts.mel, sizeof facts.mel);
        head_bytes = sizeof facts.mel;
        break;
      default:
        // A MUS has no header: its first bytes are read only to tell a
        // sound of another kind.
        if (const platform::File_Step step =
                Read_File_Start(source, head, sizeof head, head_bytes, facts.size, &kept.h);
            step) {
          read.ok = true;
        } else {
          read.failure = convert::Step_Failure(step.fault);
        }
        break;
    }
    readable = read.ok;
    if (!readable) cause = Cause_Words(read.failure);
  }
  if (!readable) return fail(cause);
  if (line.fit) {
    // What the game cannot play as it sounds is what the fit mends; only
    // a MEL's size can still be too large. --strict wants to know before
    // it is written, from the length the source states; without it the
    // size is said as written.
    if (line.strict && line.command == Command::Wav_To_Mel && !line.fit_size && preview.frames_known &&
        preview.source_rate > 0) {
      const double frames = double(preview.source_frames) * preview.rate / double(preview.source_rate);
      if (const std::string note = Mel_Size_Warning(24 + 2 * uint64_t(frames + 0.5)); !note.empty())
        notes.push_back(note);
    }
  } else if (line.command == Command::Wav_To_Mel) {
    if (!convert::Mel_Takes(facts.wav, facts.layout)) {
      std::string refusal = "only 16-bit PCM mono or stereo converts as it is";
      if (facts.layout.chunked) {
        refusal = Refusal_Words(facts) + ": " + refusal;
        convert::Fit_Target target;
        target.kind = convert::Fit_Kind::Mel;
        if (convert::Preview_Fit(source, target).ok) refusal += " (--fit converts it)";
      }
      return fail(refusal);
    }
    request.mel = plan.mel;
    if (plan.rate_from_source) {
      const uint32_t rate = Get(facts.wav.sample_rate);
      if (!In_Bounds(rate)) return fail(Outside("sample rate", rate) + ": give --rate");
      request.mel.sample_rate = int32_t(rate);
    }
    if (const std::string note = Mel_Warning(facts); !note.empty()) notes.push_back(note);
  } else if (line.command == Command::Mel_To_Wav) {
    request.mel_header = facts.mel;
  } else if (line.command == Command::Wav_To_Mus) {
    if (const std::string note = Mus_Warning(facts, convert::Stereo_Name_Rule(name)); !note.empty())
      notes.push_back(note);
  }
  if (line.command == Command::Mel_To_Wav || line.command == Command::Mus_To_Wav)
    if (const std::string note = Wrong_Kind_Warning(line, source, head, head_bytes); !note.empty())
      notes.push_back(note);
  if (!Say_Notes(line, tell, shown, name, to_stdout, notes)) {
    job.failed = true;
    return;
  }

  request.source_open = std::exchange(kept.h, platform::No_File);
  const convert::Conversion_Result result = run.convert(request, hook);
  for (const std::string& leftover : result.leftovers_removed)
    Tell(run, job, true,
         Escape_Name(convert::Output_Path(line.output_dir, leftover)) +
             ": removed, the unfinished output of an earlier run that ended");
  if (!result.ok) {
    // A fit's cause that no file step gave is said in its own words.
    if (request.fit && result.failure.cause == convert::Cause::Unknown) return fail(Cause_Words(result.cause));
    Tell(run, job, true, Failure_Line(result.failure, source, path));
    job.failed = true;
    return;
  }
  {
    const std::lock_guard<std::mutex> held(run.lock);
    run.written.emplace(path, source);
  }
  if (!line.quiet) {
    if (line.verbose) {
      std::string was, done;
      if (line.fit) {
        // libsndfile's WAVEX is a WAV to the user.
        was = std::to_string(preview.source_rate) + " Hz " + convert::Channels_Word(preview.source_channels) + " " +
              preview.encoding + " " + (preview.format == "WAVEX" ? "WAV" : preview.format);
        done = Fit_Words(preview);
      } else if (line.command == Command::Mel_To_Wav) {
        was = Mel_Words(facts.mel);
        done = "copied into a " + std::to_string(result.written.rate) + " Hz mono WAV";
      } else if (line.command == Command::Mus_To_Wav) {
        was = "MUS of " + std::to_string(result.copied) + " bytes";
        done = "copied into a 22050 Hz " + convert::Channels_Word(result.written.channels) + " WAV" +
               (result.written.channels == 2 ? " (a PLAY name)" : "");
      } else {
        facts.size = result.copied;
        was = Wav_Words(facts);
        done = line.command == Command::Wav_To_Mus
                   ? "copied: " + std::to_string(result.copied) + " bytes of samples as they are"
                   : std::string("copied: ") +
                         (Get(facts.wav.channels) == 2 ? "the second channel of each frame" : "the samples as they are");
      }
      Tell(run, job, false, shown + ": " + was + " -> " + done + "\n");
    }
    convert::Written_Output shown_output = result.written;
    shown_output.name = to_stdout ? "standard output" : Escape_Name(result.path);
    Tell(run, job, false, convert::Written_Text(shown_output) + "\n");
  }
  // A fitted MEL's size is known for certain once it is written.
  if (line.fit && line.command == Command::Wav_To_Mel && !(line.strict && preview.frames_known) &&
      result.written.bytes > convert::Largest_Played_Mel) {
    Tell(run, job, true,
         shown + (line.strict ? ": " : ": warning: ") + "this MEL is " + std::to_string(result.written.bytes) +
             " bytes: the game plays at most 870 KB" + (line.strict ? " (--strict)" : ""));
    if (line.strict) job.failed = true;
  }
}

// Marks source k done: what its hook did not count of its bytes is counted
// now, as the serial run's bar counts a whole file once it is done.
void Finish_Source(Run_State& run, size_t k) {
  Source_Job& job = run.jobs[k];
  const uint64_t size = run.sizes.empty() ? 0 : run.sizes[k];
  if (size > job.told) run.bytes_done.fetch_add(size - job.told, std::memory_order_relaxed);
  run.files_done.fetch_add(1, std::memory_order_relaxed);
  bool wake_workers = false;
  {
    const std::lock_guard<std::mutex> held(run.lock);
    job.done = true;
    wake_workers = run.workers_waiting > 0;
  }
  run.said.notify_one();
  if (wake_workers) run.ended.notify_all();
}

// The next source a worker may take, under the lock: the first not yet
// taken whose output name no unfinished earlier source shares, so that a
// name collision is judged as it would be one source after another.
// npos when none is ready now; all_taken when none is left.
size_t Take_Source(Run_State& run, bool& all_taken) {
  while (run.next < run.jobs.size() && run.taken[run.next]) ++run.next;
  all_taken = run.next == run.jobs.size();
  for (size_t k = run.next; k < run.jobs.size(); ++k) {
    if (run.taken[k]) continue;
    const size_t before = run.same_before[k];
    if (before != std::string::npos && !run.jobs[before].done) continue;
    run.taken[k] = true;
    return k;
  }
  return std::string::npos;
}

void Work(Run_State& run) {
  convert::Block_Memory blocks;
  for (;;) {
    size_t k;
    {
      std::unique_lock<std::mutex> held(run.lock);
      bool all_taken = false;
      while ((k = Take_Source(run, all_taken)) == std::string::npos && !all_taken) {
        ++run.workers_waiting;
        run.ended.wait(held);
        --run.workers_waiting;
      }
      if (k == std::string::npos) return;
    }
    Convert_Source(run, k, blocks);
    Finish_Source(run, k);
  }
}

// The conversions run by the workers while this thread writes each source's
// lines in the order of the sources, and moves the bar.
void Write_In_Order(Run_State& run) {
  std::vector<Said> now;
  for (size_t head = 0; head < run.jobs.size();) {
    bool head_done = false;
    {
      // A tenth of a second at most between looks, for the bar.
      std::unique_lock<std::mutex> held(run.lock);
      Source_Job& job = run.jobs[head];
      if (job.said.empty() && !job.done) run.said.wait_for(held, std::chrono::milliseconds(100));
      // A source is done only after its last line is said, so what is
      // taken here with its mark is all it says.
      now.swap(job.said);
      head_done = job.done;
    }
    for (const Said& said : now) Say_Now(run, said);
    now.clear();
    if (head_done) ++head;
    Tick(run);
  }
}

// The workers do not take the end signals: they reach the thread that
// writes the lines, whose handler removes every output under way.
struct Signals_Held {
  sigset_t old{};
  Signals_Held() {
    sigset_t end;
    sigemptyset(&end);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&end, signo);
    pthread_sigmask(SIG_BLOCK, &end, &old);
  }
  ~Signals_Held() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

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
    // A file that does not open says so in the C library's words.
    char none[1];
    size_t got = 0;
    uint64_t size = 0;
    if (const platform::File_Step opened = Read_File_Start(*line.loudness_like, none, 0, got, size); !opened) {
      problem = Escape_Name(*line.loudness_like) + ": " + Step_Cause(opened);
      return false;
    }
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

unsigned Core_Count() { return convert::Usable_Cores(); }

unsigned Jobs_Of(const Command_Line& line) {
  if (!line.jobs) return line.fit ? Core_Count() : 1;
  return *line.jobs == 0 ? Core_Count() : unsigned(*line.jobs);
}

int Run_Conversions(const Command_Line& line, Conversion convert, FILE* out, FILE* err) {
  // The sound itself on standard output: the lines go to standard error,
  // and a terminal is no place for it, as gzip refuses one.
  const bool to_stdout = line.output && *line.output == Standard_Stream;
  if (to_stdout && platform::Stdout_Is_Terminal()) {
    std::fputs("kd2conv: refusing to write sound to a terminal\n", err);
    return Exit_Usage;
  }
  Progress_Bar bar;
  Streams s{to_stdout ? err : out, err, &bar};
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
  // The run's own values: with --strict a warning fails every file alike.
  const std::vector<std::string> option_notes = Option_Warnings(line);
  for (const std::string& note : option_notes)
    Complain(s, (line.strict ? "" : "warning: ") + note + (line.strict ? " (--strict: nothing converted)" : ""));
  if (line.strict && !option_notes.empty()) return Exit_Some_Failed;
  if (!line.output_dir.empty()) {
    // A folder that is not there fails every file alike: said once.
    std::vector<platform::Dir_Entry> entries;
    if (const platform::File_Step listed = platform::files->list_dir(line.output_dir, entries); !listed) {
      Complain(s, "-o " + Escape_Name(line.output_dir) + ": " + Step_Cause(listed));
      return Exit_Some_Failed;
    }
  }
  Start_Bar(bar, err, line.quiet, line.files.size(), 0);
  // Every output of the run goes into one folder, or a few: each is opened
  // once for all of them. Nothing here changes the current directory.
  const platform::Output_Folders_Held folders_held;
  Run_State run;
  run.line = &line;
  run.plan = &plan;
  run.fit_options = &fit_options;
  run.convert = convert;
  run.streams = &s;
  // Each source's size for the bar, asked once for the whole run.
  if (bar.enabled)
    for (const std::string& f : line.files) {
      run.sizes.push_back(f == Standard_Stream ? 0 : Size_Of(f));
      bar.now.bytes_total += run.sizes.back();
    }
  run.jobs = std::vector<Source_Job>(line.files.size());
  run.taken.assign(line.files.size(), false);
  std::map<std::string, size_t> last_of_name;
  for (size_t k = 0; k < line.files.size(); ++k) {
    const std::string name = Output_Path_Of(line, line.files[k]);
    const auto it = last_of_name.find(name);
    run.same_before.push_back(it == last_of_name.end() ? std::string::npos : it->second);
    last_of_name[name] = k;
  }

  const size_t workers = std::min<size_t>(Jobs_Of(line), line.files.size());
  run.fit_threads = unsigned(std::max<size_t>(1, Jobs_Of(line) / std::max<size_t>(1, workers)));
  std::vector<std::thread> threads;
  if (workers > 1) {
    run.in_turn = false;
    const Signals_Held held;
    try {
      for (size_t w = 0; w < workers; ++w) threads.emplace_back(Work, std::ref(run));
    } catch (const std::system_error&) {
      // Fewer threads than asked, or none: the run goes on with those made.
    }
  }
  if (threads.empty()) {
    run.in_turn = true;
    convert::Block_Memory blocks;
    for (size_t k = 0; k < line.files.size(); ++k) {
      Convert_Source(run, k, blocks);
      Finish_Source(run, k);
      Tick(run);
    }
  } else {
    Write_In_Order(run);
    for (std::thread& t : threads) t.join();
  }
  bool all_done = true;
  for (const Source_Job& job : run.jobs) all_done = all_done && !job.failed;
  Clear_Bar(bar);
  g_bar_shown = 0;
  if (s.out_failed) {
    std::fputs("kd2conv: stdout: write error\n", err);
    return Exit_Some_Failed;
  }
  return all_done ? Exit_Done : Exit_Some_Failed;
}

int Run_Info(const Command_Line& line, FILE* out, FILE* err) {
  Streams s{out, err, nullptr};
  bool all_done = true;
  // --json: one array, its objects said as they are read, so a long run
  // shows its first files at once.
  const bool array = line.json && !line.json_lines;
  bool first = true;
  auto object = [&](const std::string& text) {
    if (line.quiet) return;
    if (array) Say(s, (first ? "[\n" : ",\n") + text);
    else Say(s, text + "\n");
    first = false;
  };
  for (const std::string& source : line.files) {
    const std::string shown = Shown_Source(source);
    Source_Facts facts;
    std::string cause;
    // Standard input is read whole into a file of its own first: the
    // decoder looks back in it, and its length is one of the facts.
    std::string spool;
    if (source == Standard_Stream) {
      if (const platform::File_Step kept = platform::Spool_Stdin(spool); !kept) {
        cause = Cause_Words(convert::Step_Failure(kept.fault));
        Complain(s, shown + ": " + cause);
        if (line.json) object(Info_Json_Error(source, cause));
        all_done = false;
        continue;
      }
    }
    const bool read = Read_Source_Facts(spool.empty() ? source : spool, facts, cause);
    if (!spool.empty()) platform::Remove_Spool(spool);
    if (!read) {
      Complain(s, shown + ": " + cause);
      if (line.json) object(Info_Json_Error(source, cause));
      all_done = false;
      continue;
    }
    if (line.json) object(Info_Json(source, facts));
    else if (!line.quiet) Say(s, Info_Text(shown, facts));
  }
  if (array && !first) Say(s, "\n]\n");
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
      std::fprintf(err, "kd2conv: %s\n%s\n", line.error.c_str(), Usage_Hint(line.about).c_str());
      return Exit_Usage;
    case Command::Help:
      Say(s, Usage_Text(line.about));
      return s.out_failed ? Exit_Some_Failed : Exit_Done;
    case Command::Version:
      Say(s, std::string(Version_Text) + "\n");
      return s.out_failed ? Exit_Some_Failed : Exit_Done;
    case Command::Info: return Run_Info(line, out, err);
    case Command::Replace: return Run_Replace(line, convert, out, err);
    case Command::Restore: return Run_Restore(line, out, err);
    case Command::Play: return convert::Play_Files(line.device, line.files, line.once);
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
  // Playing answers Ctrl-C itself while a sound plays, by stopping it at
  // once; every other ending signal, and Ctrl-C before and after, end it
  // as they end any run, and the kernel closes the device with it.
  Catch_End_Signals();
  return Run_Command(line, Plain_Conversion, stdout, stderr);
}

}  // namespace cli
