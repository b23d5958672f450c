// How soon playback starts and what it costs while it plays.
//
//   kd2_playback_bench [runs]
//
// 1. From F8 to the first period written, in the process, on a device that
//    records: the key handling of the converter screens (Convert_On_F10)
//    on a scripted console, for each kind of plan the screens and
//    `kd2conv play` make.
// 2. The real program in a pseudo-terminal of 80 x 25 with a device that
//    paces like a card (a timer descriptor that becomes ready only when a
//    period of its buffer has been heard): the time from the F8 bytes sent
//    to the first period written, and the CPU time of the process while a
//    long MUS plays on the MUS to WAV screen.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"

#include "screens/converter_keys.h"
#include "playback/playback.h"
#include "playback/player.h"
#include "screens/screen_playback.h"
#include "platform/sound/audio.h"
#include "platform/console/console.h"
#include "platform/terminal/terminal_console.h"
#include "shell/main_menu.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- A device that paces like a card: a buffer of Periods periods, heard
// at the rate from the first write on. Its descriptor is a timer set to the
// moment the next period of room frees, so the player sleeps in poll().

constexpr long Period_Frames = 1024;
constexpr long Periods = 4;

struct Paced {
  bool open = false;
  unsigned rate = 0;
  int timer = -1;
  long long written = 0;
  Clock::time_point started;
  bool first_stamped = false;
  Clock::time_point first_write;
  int stamp_fd = -1;  // the child's pipe to the parent: the first write's time
};
Paced paced;

long long Heard() {
  if (paced.written == 0) return 0;
  const double s = std::chrono::duration<double>(Clock::now() - paced.started).count();
  return std::min(paced.written, (long long)(s * paced.rate));
}

bool Paced_Open(const std::string&, unsigned rate, unsigned, std::string& why) {
  paced = Paced{};
  if (const char* fd = std::getenv("KD2_BENCH_STAMP_FD")) paced.stamp_fd = std::atoi(fd);
  paced.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (paced.timer < 0) {
    why = "no timer";
    return false;
  }
  paced.open = true;
  paced.rate = rate;
  return true;
}

int Paced_Descriptors(pollfd* fds, int max) {
  if (!paced.open || max < 1) return 0;
  // Ready when the frame that frees the next period has been heard.
  const long long due_frame = paced.written - (Periods - 1) * Period_Frames;
  itimerspec when{};
  if (due_frame <= 0 || paced.written == 0) {
    when.it_value.tv_nsec = 1;  // room now
  } else {
    const auto at = paced.started + std::chrono::nanoseconds(due_frame * 1000000000LL / paced.rate);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    when.it_value.tv_sec = time_t(ns / 1000000000LL);
    when.it_value.tv_nsec = long(ns % 1000000000LL);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  }
  timerfd_settime(paced.timer, TFD_TIMER_ABSTIME, &when, nullptr);
  fds[0] = {paced.timer, POLLIN, 0};
  return 1;
}

long Paced_Room(pollfd*, int, std::string&) {
  if (!paced.open) return 0;
  uint64_t expirations = 0;
  [[maybe_unused]] ssize_t r = read(paced.timer, &expirations, sizeof expirations);
  const long long free_frames = Periods * Period_Frames - (paced.written - Heard());
  return long(free_frames / Period_Frames * Period_Frames);
}

long Paced_Write(const void*, unsigned long count, std::string&) {
  if (!paced.first_stamped) {
    paced.first_stamped = true;
    paced.first_write = Clock::now();
    paced.started = paced.first_write;
    if (paced.stamp_fd >= 0) {
      const long long ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(paced.first_write.time_since_epoch()).count();
      [[maybe_unused]] ssize_t w = write(paced.stamp_fd, &ns, sizeof ns);
    }
  }
  paced.written += (long long)count;
  return long(count);
}

long Paced_Queued(bool, std::string&) { return long(paced.written - Heard()); }

void Paced_Close() {
  if (paced.timer >= 0) close(paced.timer);
  paced.timer = -1;
  paced.open = false;
}

const platform::Audio_Output paced_audio = {Paced_Open, Paced_Descriptors, Paced_Room,
                                            Paced_Write, Paced_Queued,      Paced_Close};

// ---- Part 1: a console that answers F8 then ESC and stamps the F8.

struct Script {
  std::vector<int> keys;
  size_t next = 0;
  Clock::time_point f8_returned;
};
Script script;

int Start_Mode() { return platform::Mode_Text_80x25; }
void Set_Mode(int) {}
void Present(const platform::Grid&) {}
int Read_Key(const platform::Grid&) {
  const int key = script.next < script.keys.size() ? script.keys[script.next++] : toolkit::Key_Esc;
  if (key == toolkit::Key_F8) script.f8_returned = Clock::now();
  return key;
}
std::string Typed_Text() { return std::string(); }
void Wait_Us(const platform::Grid&, long) {}
bool Poll_Break(const platform::Grid&) { return false; }
void Beep() {}
void Clear() {}
void Set_Watch(const platform::Watch*) {}
long long Now_Us() { return 0; }
const platform::Console bench_console = {Start_Mode, Set_Mode,   Present, Read_Key, Typed_Text,
                                         Wait_Us,    Poll_Break, Beep,    Clear,    Set_Watch, Now_Us};

std::string Ramp(size_t n) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; ++k) s[k] = char(k * 7 + 3);
  return s;
}

void Write_File(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Le(uint32_t v, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += char((v >> (8 * k)) & 0xFF);
  return s;
}

std::string Wav16(unsigned channels, unsigned rate, const std::string& data) {
  return "RIFF" + Le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(channels, 2) +
         Le(rate, 4) + Le(rate * channels * 2, 4) + Le(channels * 2, 2) + Le(16, 2) + "data" +
         Le(uint32_t(data.size()), 4) + data;
}

void Write_24_Bit(const std::string& path, int seconds) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return;
  std::vector<int> frames(size_t(48000) * 2);
  for (size_t k = 0; k < frames.size(); ++k) frames[k] = int(k * 2654435761u);
  for (int s = 0; s < seconds; ++s) sf_writef_int(f, frames.data(), 48000);
  sf_close(f);
}

struct Plan_Case {
  const char* what;
  convert::Plan_Maker make;
};

void Key_To_First_Period(int runs) {
  Write_File("SONG.MUS", Ramp(22050 * 2 * 30));
  Write_File("KICK.MEL", Le(0, 4) + Le(11025, 4) + Le(0, 4) + Le(0, 4) + Le(1, 4) + Le(0, 4) + Ramp(11025 * 2 * 30));
  Write_File("BOOM.WAV", Wav16(2, 44100, Ramp(44100 * 4 * 30)));
  Write_24_Bit("DEEP.WAV", 30);
  const Plan_Case cases[] = {
      {"MUS to WAV (a MUS)", [](convert::Play_Plan& p, std::string& w) { return convert::Plan_Mus("SONG.MUS", p, w); }},
      {"MEL to WAV (a MEL)", [](convert::Play_Plan& p, std::string& w) { return convert::Plan_Mel("KICK.MEL", p, w); }},
      {"WAV to MUS (a WAV as MUS)",
       [](convert::Play_Plan& p, std::string& w) { return convert::Plan_Wav_As_Mus("BOOM.WAV", p, w); }},
      {"WAV to MEL (stereo to mono)",
       [](convert::Play_Plan& p, std::string& w) { return convert::Plan_Wav_As_Mel("BOOM.WAV", 22050, p, w); }},
      {"a 24-bit WAV, decoded", [](convert::Play_Plan& p, std::string& w) { return convert::Plan_File("DEEP.WAV", p, w); }},
  };
  platform::console = &bench_console;
  platform::audio = &paced_audio;
  std::printf("F8 to the first period written, in the process (%d runs each, 30 s sources):\n", runs);
  for (const Plan_Case& c : cases) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      script = Script{};
      script.keys = {toolkit::Key_F8, toolkit::Key_Esc};
      paced.first_stamped = false;
      convert::Convert_On_F10([] {}, c.make);
      if (paced.first_stamped) ms.push_back(Ms(paced.first_write - script.f8_returned));
    }
    if (ms.empty()) {
      std::printf("  %-30s nothing was written\n", c.what);
      continue;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-30s median %.3f ms, worst %.3f ms\n", c.what, ms[ms.size() / 2], ms.back());
  }
}

// ---- Part 2: the program in a pseudo-terminal.

constexpr int Quiet_Ms = 250;

struct Child {
  pid_t pid = -1;
  int master = -1;
  int stamps = -1;  // the read end of the first-write pipe
};

// Reads until the program is quiet for quiet_ms; false when it has ended.
bool Drain(const Child& c, int quiet_ms = Quiet_Ms) {
  char buf[65536];
  for (;;) {
    pollfd p{c.master, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) == 0) return true;
    if (read(c.master, buf, sizeof buf) <= 0) return false;
  }
}

// Reads whatever comes for ms milliseconds; false when the program has ended.
size_t read_bytes = 0;
bool Read_For(const Child& c, double ms) {
  char buf[65536];
  const Clock::time_point end = Clock::now() + std::chrono::microseconds(long(ms * 1000));
  for (;;) {
    const double left = Ms(end - Clock::now());
    if (left <= 0) return true;
    pollfd p{c.master, POLLIN, 0};
    if (poll(&p, 1, int(left) + 1) != 1) continue;
    const ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0) return false;
    read_bytes += size_t(n);
  }
}

void Send(const Child& c, const char* bytes) {
  if (write(c.master, bytes, std::strlen(bytes)) < 0) std::perror("write");
}

// How often the process has gone to sleep of its own accord: its wake-ups.
long Sleeps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  return -1;
}

Child Start_Child(const char* self, const std::string& dir) {
  Child c;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::exit(1);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    close(pipe_fds[0]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    setenv("KD2_BENCH_STAMP_FD", std::to_string(pipe_fds[1]).c_str(), 1);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(self, self, "--terminal-child", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  c.stamps = pipe_fds[0];
  return c;
}

void In_The_Terminal(const char* self, const std::string& dir, int runs) {
  const std::string music = Ramp(22050 * 2 * 60);  // a minute of mono
  Write_File(dir + "/SONG.MUS", music);
  std::vector<double> ms;
  double cpu_ms = 0, wall_ms = 0;
  long wake_ups = 0;
  size_t screen_bytes = 0;
  for (int i = 0; i < runs; ++i) {
    Child c = Start_Child(self, dir);
    Drain(c);
    Send(c, "\033OS");  // F4: the MUS picker
    Drain(c);
    Send(c, "\033[C\r");  // the only file
    Drain(c);
    const Clock::time_point sent = Clock::now();
    Send(c, "\033[19~");  // F8
    long long ns = 0;
    pollfd p{c.stamps, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1 && read(c.stamps, &ns, sizeof ns) == sizeof ns)
      ms.push_back(Ms(Clock::time_point(std::chrono::nanoseconds(ns)) - sent));
    if (i == 0) {
      // The first run also measures what a long playback costs, once it
      // runs steadily; the time on row 24 goes on changing meanwhile.
      Read_For(c, 500);
      const double before = Cpu_Ms(c.pid);
      const long sleeps_before = Sleeps(c.pid);
      read_bytes = 0;
      const Clock::time_point from = Clock::now();
      Read_For(c, 10000);
      wall_ms = Ms(Clock::now() - from);
      cpu_ms = Cpu_Ms(c.pid) - before;
      wake_ups = Sleeps(c.pid) - sleeps_before;
      screen_bytes = read_bytes;
    }
    Send(c, "\033");  // ESC: playback stops, the screen goes
    Drain(c);
    Send(c, "\033");  // ESC: the program ends
    while (Drain(c)) {
    }
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.master);
    close(c.stamps);
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty())
    std::printf("F8 bytes sent to the first period written, the program in a terminal: median %.2f ms, worst %.2f ms "
                "(%zu runs)\n",
                ms[ms.size() / 2], ms.back(), ms.size());
  std::printf("CPU while a MUS plays on its screen: %.1f ms in %.0f ms, %.2f%% of one core\n", cpu_ms, wall_ms,
              wall_ms > 0 ? 100.0 * cpu_ms / wall_ms : 0.0);
  std::printf("  meanwhile: %.1f wake-ups a second (a period is %.0f ms), %.0f bytes a second to the terminal\n",
              double(wake_ups) * 1000 / wall_ms, 1000.0 * Period_Frames / 22050, double(screen_bytes) * 1000 / wall_ms);
}

int Terminal_Child() {
  std::string why;
  if (!platform::Terminal_Start(why)) {
    std::fprintf(stderr, "kd2_playback_bench: %s\n", why.c_str());
    return 1;
  }
  platform::console = &platform::Terminal_Console();
  platform::audio = &paced_audio;
  return shell::Run_Program();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--terminal-child") == 0) return Terminal_Child();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const fs::path dir = fs::temp_directory_path() / ("kd2_playback_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  Key_To_First_Period(runs);
  fs::create_directories(dir / "terminal");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  In_The_Terminal(self.c_str(), (dir / "terminal").string(), std::max(1, runs / 4));
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
