// Playback in a real terminal through ALSA, with a HOME of the test's own
// whose .asoundrc makes the default device ALSA's file plugin (into a file
// of the test, over the null device) or a device that cannot be opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace {

using namespace term_test;
namespace fs = std::filesystem;

std::string Ramp(size_t n) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; ++k) s[k] = char(k * 13 + 1);
  return s;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The default device writes what it is given, raw, to root + "played.raw".
void File_Device(const Temp_Tree& t) {
  fs::create_directory(t.root + ".home");
  t.File(".home/.asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + t.root +
                               "played.raw\"\n  format \"raw\"\n}\n");
}

// A default device that takes sound no faster than a real one: the file
// plugin writes into a named pipe that this reads at bytes_per_second, so
// the program's writes wait while the pipe is full and a playback lasts
// long enough to be stopped, resized or interrupted. The end of the pipe
// (every writer gone after the first bytes) is the device's close.
struct Paced_Device {
  std::string pipe;
  double bytes_per_second = 0;
  int fd = -1;
  std::atomic<bool> quit{false};
  std::atomic<bool> closed{false};
  std::atomic<size_t> count{0};
  std::mutex lock;
  std::string bytes;
  std::thread reader;

  Paced_Device(const Temp_Tree& t, double rate) : pipe(t.root + "device.pipe"), bytes_per_second(rate) {
    fs::create_directory(t.root + ".home");
    t.File(".home/.asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + pipe +
                                 "\"\n  format \"raw\"\n}\n");
    if (mkfifo(pipe.c_str(), 0600) != 0) return;
    // Open before the program, whose open for writing waits for a reader.
    fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) reader = std::thread([this] { Read(); });
  }
  ~Paced_Device() {
    quit = true;
    if (reader.joinable()) reader.join();
    if (fd >= 0) close(fd);
  }
  Paced_Device(const Paced_Device&) = delete;
  Paced_Device& operator=(const Paced_Device&) = delete;

  void Read() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point first{};
    char buf[4096];
    while (!quit) {
      // What the device has taken by now: a period at its start, then the rate.
      size_t may = sizeof buf;
      if (count > 0) {
        const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
        const double due = sizeof buf + seconds * bytes_per_second - double(count);
        may = due < 1 ? 0 : std::min(sizeof buf, size_t(due));
      }
      const ssize_t n = may > 0 ? read(fd, buf, may) : -1;
      if (n > 0) {
        if (count == 0) first = Clock::now();
        std::lock_guard<std::mutex> hold(lock);
        bytes.append(buf, size_t(n));
        count += size_t(n);
        continue;
      }
      if (n == 0 && count > 0) closed = true;
      // The device's own clock: it looks again after a few milliseconds.
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 5);
      if (n == 0 || (p.revents & POLLHUP)) {
        struct timespec ts{0, 5 * 1000000};
        nanosleep(&ts, nullptr);
      }
    }
  }
  std::string Taken() {
    std::lock_guard<std::mutex> hold(lock);
    return bytes;
  }
  // Polls until done() holds, for at most timeout_ms.
  template <typename Done>
  static bool Until(Done done, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      struct timespec ts{0, 10 * 1000000};
      nanosleep(&ts, nullptr);
    }
    return true;
  }
  bool Wait_For_Bytes() { return Until([this] { return count > 0; }); }
  bool Wait_For_Close() { return Until([this] { return closed.load(); }); }
};

// A default device on a card that no machine has.
void No_Device(const Temp_Tree& t) {
  fs::create_directory(t.root + ".home");
  t.File(".home/.asoundrc", "pcm.!default {\n  type hw\n  card 31\n}\n");
}

std::string With_Home(const Temp_Tree& t) { return Kd2conv("HOME=" + t.root + ".home"); }

bool Wait_For_File(const std::string& path, size_t size, int timeout_ms = 10000) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) == size) return true;
    // Poll the file, not the clock: a short pause between looks.
    struct timespec ts{0, 20 * 1000000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

void Open_Mus_Screen(Tmux_Session& s) {
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F4"});
  ASSERT_TRUE(Wait_For_Text(s, "*.MUS")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
}

TEST(Playback_Terminal, F8OnTheMusScreenWritesTheExactBytesToTheDeviceAndRow24ComesBack) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  File_Device(t);
  const std::string music = Ramp(22050 * 4 / 2 + 2);  // half a second of stereo and a partial frame
  t.File("XXPLAY.MUS", music);
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, With_Home(t), t.root)) << s.error;
  Open_Mus_Screen(s);
  const std::string row24_before = Capture_Rows(s)[23];
  Send_Keys(s, {"F8"});
  ASSERT_TRUE(Wait_For_File(t.root + "played.raw", music.size() - 2)) << Capture(s);
  ASSERT_TRUE(Wait_Until_Gone(s, "Playing XXPLAY.MUS")) << Capture(s);
  EXPECT_EQ(Capture_Rows(s)[23], row24_before);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, " MUS to WAV converter ")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  const std::string played = Slurp(t.root + "played.raw");
  EXPECT_EQ(played.size(), music.size() - 2);
  EXPECT_TRUE(played == music.substr(0, music.size() - 2));
  EXPECT_FALSE(fs::exists(t.root + "XXPLAY.WAV"));
}

TEST(Playback_Terminal, PlayOnTheCommandLineWritesTheExactBytesWithAProgressLine) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  File_Device(t);
  const std::string music = Ramp(22050 * 2);
  t.File("song.mus", music);
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, With_Home(t) + " play song.mus", t.root)) << s.error;
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  EXPECT_TRUE(Wait_For_Text(s, "Playing song.mus  1.0 / 1.0 sec")) << Capture(s);
  const std::string played = Slurp(t.root + "played.raw");
  EXPECT_EQ(played.size(), music.size());
  EXPECT_TRUE(played == music);
}

TEST(Playback_Terminal, WithNoDeviceRow24SaysWhyAndPlayExitsWithOne) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  No_Device(t);
  t.File("SONG.MUS", Ramp(4000));
  {
    Tmux_Session s;
    ASSERT_TRUE(Start(s, 80, 25, With_Home(t), t.root)) << s.error;
    Open_Mus_Screen(s);
    Send_Keys(s, {"F8"});
    ASSERT_TRUE(Wait_For_Text(s, "Cannot open the sound device default: ")) << Capture(s);
    // The screen goes on: F10 still converts.
    Send_Keys(s, {"F10"});
    ASSERT_TRUE(Wait_Until_Gone(s, " MUS to WAV converter ")) << Capture(s);
    Send_Keys(s, {"Escape"});
    EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
    EXPECT_TRUE(fs::exists(t.root + "SONG.WAV"));
  }
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, With_Home(t) + " play SONG.MUS", t.root)) << s.error;
  EXPECT_EQ(Wait_For_Exit(s), 1) << Capture(s);
  EXPECT_TRUE(Wait_For_Text(s, "kd2conv: play: cannot open the sound device default: ")) << Capture(s);
}

// Mono at 22050 Hz: 44100 bytes a second, taken at twice that pace.
constexpr double Pace = 2 * 44100;
std::string Seconds_Of_Mono(int seconds) { return Ramp(size_t(seconds) * 44100); }

void Start_Playing(Tmux_Session& s, Paced_Device& d) {
  Open_Mus_Screen(s);
  Send_Keys(s, {"F8"});
  ASSERT_TRUE(d.Wait_For_Bytes()) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "Playing SONG.MUS")) << Capture(s);
}

TEST(Playback_Terminal, EscDuringPlaybackLeavesTheScreenAtOnceAndClosesTheDevice) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  Paced_Device d(t, Pace);
  ASSERT_GE(d.fd, 0);
  // Twice the longest wait at the device's pace: had ESC waited for the
  // sound's end, no wait would see the menu.
  const std::string music = Seconds_Of_Mono(4 * Generous_Ms / 1000);
  t.File("SONG.MUS", music);
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, With_Home(t), t.root)) << s.error;
  ASSERT_NO_FATAL_FAILURE(Start_Playing(s, d));
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  // The device is closed while the program goes on at the menu: no more sound.
  ASSERT_TRUE(d.Wait_For_Close()) << Capture(s);
  EXPECT_EQ(Session_File(s, "exit"), "");
  const std::string taken = d.Taken();
  EXPECT_LT(taken.size(), music.size());
  EXPECT_TRUE(taken == music.substr(0, taken.size()));
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  EXPECT_FALSE(fs::exists(t.root + "SONG.WAV"));
}

TEST(Playback_Terminal, CtrlCOrSigtermDuringPlaybackEndsTheProgramWithTheDeviceClosedAndTheTerminalBack) {
  struct Way_Out {
    const char* what;
    const char* key;  // sent to the terminal, or
    int signal;       // sent to the program
    int exit_code;
    const char* left_on_screen;
  };
  const Way_Out ways[] = {
      {"Ctrl-C", "C-c", 0, 255, "^C"},
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM, ""},
  };
  for (const Way_Out& w : ways) {
    SCOPED_TRACE(w.what);
    Temp_Tree t;
    ASSERT_FALSE(t.root.empty());
    Paced_Device d(t, Pace);
    ASSERT_GE(d.fd, 0);
    const std::string music = Seconds_Of_Mono(20);
    t.File("SONG.MUS", music);
    Tmux_Session s;
    ASSERT_TRUE(Start(s, 80, 25, With_Home(t), t.root)) << s.error;
    ASSERT_NO_FATAL_FAILURE(Start_Playing(s, d));
    if (w.key) {
      Send_Keys(s, {w.key});
    } else {
      const int pid = Program_Pid(s);
      ASSERT_GT(pid, 0);
      kill(pid, w.signal);
    }
    EXPECT_EQ(Wait_For_Exit(s), w.exit_code) << Capture(s);
    EXPECT_TRUE(d.Wait_For_Close());
    EXPECT_LT(d.Taken().size(), music.size());
    EXPECT_NE(Capture(s).find(std::string(Shell_Marker) + "|\n" + w.left_on_screen), std::string::npos) << Capture(s);
    EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
    EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag} #{mouse_button_flag}"), "0 1 0");
  }
}

TEST(Playback_Terminal, ResizingDuringPlaybackRedrawsAndEverySampleIsStillPlayed) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  Paced_Device d(t, Pace);
  ASSERT_GE(d.fd, 0);
  const std::string music = Seconds_Of_Mono(8);
  t.File("SONG.MUS", music);
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, With_Home(t), t.root)) << s.error;
  ASSERT_NO_FATAL_FAILURE(Start_Playing(s, d));
  Resize(s, 70, 20);
  ASSERT_TRUE(Wait_For_Text(s, "kd2conv needs at least 80 x 25")) << Capture(s);
  EXPECT_FALSE(d.closed.load());  // still playing while too small
  Resize(s, 80, 25);
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  ASSERT_TRUE(d.Wait_For_Close()) << Capture(s);
  EXPECT_TRUE(d.Taken() == music);
  ASSERT_TRUE(Wait_Until_Gone(s, "Playing SONG.MUS")) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
}

TEST(Playback_Terminal, AStopFromOutsideDuringPlaybackGivesTheShellItsTerminalAndFgPlaysOn) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  Paced_Device d(t, Pace);
  ASSERT_GE(d.fd, 0);
  const std::string music = Seconds_Of_Mono(8);
  t.File("SONG.MUS", music);
  Tmux_Session s;
  // A shell with job control: the program is its foreground job, and Enter
  // at the stopped shell brings it back with fg.
  ASSERT_TRUE(Start(s, 80, 25, "sh -c \"set -m; " + With_Home(t) + "; read x; fg\"", t.root)) << s.error;
  ASSERT_NO_FATAL_FAILURE(Open_Mus_Screen(s));
  const std::string row24_before = Capture_Rows(s)[23];
  Send_Keys(s, {"F8"});
  ASSERT_TRUE(d.Wait_For_Bytes()) << Capture(s);
  const int pid = Child_Of(Program_Pid(s));
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  ASSERT_TRUE(Stopped(pid));
  ASSERT_TRUE(Wait_For_Text(s, Shell_Marker)) << Capture(s);
  EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag} #{mouse_button_flag}"), "0 1 0");
  EXPECT_FALSE(d.closed.load());
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  ASSERT_TRUE(d.Wait_For_Close()) << Capture(s);
  EXPECT_TRUE(d.Taken() == music);
  ASSERT_TRUE(Wait_Until_Gone(s, "Playing SONG.MUS")) << Capture(s);
  EXPECT_EQ(Capture_Rows(s)[23], row24_before);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
}

}  // namespace
