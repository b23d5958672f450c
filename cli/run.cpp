#include "cli/run.h"

#include <signal.h>
#include <unistd.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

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
// warnings, the conversion and its line or cause.
void Convert_Source(Run_State& run, size_t k, convert::Block_Memory& blocks) {
  const Command_Line& line = *run.line;
  const Mel_Plan& plan = *run.plan;
  Source_Job& job = run.jobs[k];
  const std::string& source = line.files[k];
  const std::string shown = Escape_Name(source);
  const std::string name = convert::Output_Name(source, Extension_Of(line.command));
  const std::string path = convert::Output_Path(line.output_dir, name);
  const std::string shown_path = Escape_Name(path);
  auto fail = [&](const std::string& cause) {
    Tell(run, job, true, shown + ": " + cause);
    job.failed = true;
  };

  std::optional<std::string> first;
  {
    const std::lock_guard<std::mutex> held(run.lock);
    if (const auto it = run.written.find(name); it != run.written.end()) first = it->second;
  }
  if (first) return fail("its output " + shown_path + " was already written from " + Escape_Name(*first) + " in this run");
  if (line.no_clobber && Exists(path)) {
    if (!line.quiet) Tell(run, job, false, "Kept " + shown_path + " (it exists)\n");
    return;
  }

  Conversion_Request request;
  request.command = line.command;
  request.source = source;
  request.output_dir = line.output_dir;
  request.blocks = &blocks;
  Source_Facts facts;
  std::string cause;
  bool readable = true;
  if (line.fit) {
    request.fit_target = Fit_Target_Of(line, plan, name);
    request.source_bytes = Size_Of(source);
    std::string warning;
    readable = Settle_Fit(request, plan, *run.fit_options, line, path, cause, warning);
    if (readable && !warning.empty()) Tell(run, job, true, shown + ": warning: " + warning);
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
  if (!readable) return fail(cause);
  std::string note;
  if (line.fit) {
    // What the game cannot play as it sounds is what the fit mends.
  } else if (line.command == Command::Wav_To_Mel) {
    if (!convert::Mel_Takes(facts.wav, facts.layout)) return fail("only 16-bit mono or stereo files can be converted");
    request.mel = plan.mel;
    if (plan.rate_from_source) {
      const uint32_t rate = Get(facts.wav.sample_rate);
      if (!In_Bounds(rate)) return fail(Outside("sample rate", rate) + ": give --rate");
      request.mel.sample_rate = int32_t(rate);
    }
    note = Mel_Warning(facts);
  } else if (line.command == Command::Mel_To_Wav) {
    request.mel_header = facts.mel;
  } else if (line.command == Command::Wav_To_Mus) {
    note = Mus_Warning(facts, convert::Stereo_Name_Rule(name));
  }
  if (!note.empty()) Tell(run, job, true, shown + ": warning: " + note);

  Hook_Context context{&run, &job};
  convert::Progress_Hook hook;
  hook.block = On_Block;
  hook.context = &context;
  const convert::Conversion_Result result = run.convert(request, hook);
  if (!result.ok) return fail(Cause_Words(result.cause));
  {
    const std::lock_guard<std::mutex> held(run.lock);
    run.written.emplace(name, source);
  }
  if (!line.quiet) {
    convert::Written_Output shown_output = result.written;
    shown_output.name = Escape_Name(result.path);
    Tell(run, job, false, convert::Written_Text(shown_output) + "\n");
  }
  // A fitted MEL's size is known only once it is written.
  if (line.fit && line.command == Command::Wav_To_Mel && result.written.bytes > convert::Largest_Played_Mel)
    Tell(run, job, true,
         shown + ": warning: this MEL is " + std::to_string(result.written.bytes) +
             " bytes: the game plays at most 870 KB");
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

unsigned Core_Count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned Jobs_Of(const Command_Line& line) {
  if (!line.jobs) return line.fit ? Core_Count() : 1;
  return *line.jobs == 0 ? Core_Count() : unsigned(*line.jobs);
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
  Run_State run;
  run.line = &line;
  run.plan = &plan;
  run.fit_options = &fit_options;
  run.convert = convert;
  run.streams = &s;
  // Each source's size for the bar, asked once for the whole run.
  if (bar.enabled)
    for (const std::string& f : line.files) {
      run.sizes.push_back(Size_Of(f));
      bar.now.bytes_total += run.sizes.back();
    }
  run.jobs = std::vector<Source_Job>(line.files.size());
  run.taken.assign(line.files.size(), false);
  std::map<std::string, size_t> last_of_name;
  for (size_t k = 0; k < line.files.size(); ++k) {
    const std::string name = convert::Output_Name(line.files[k], Extension_Of(line.command));
    const auto it = last_of_name.find(name);
    run.same_before.push_back(it == last_of_name.end() ? std::string::npos : it->second);
    last_of_name[name] = k;
  }

  const size_t workers = std::min<size_t>(Jobs_Of(line), line.files.size());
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
