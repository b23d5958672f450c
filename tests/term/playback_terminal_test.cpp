// Playback in a real terminal through ALSA, with a HOME of the test's own
// whose .asoundrc makes the default device ALSA's file plugin (into a file
// of the test, over the null device) or a device that cannot be opened.
#include <gtest/gtest.h>

#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
