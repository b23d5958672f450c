// The converters in a real terminal (tmux): F4 on a PLAY music file writes a
// stereo WAV into the directory the program started in and says so on row
// 24, and F3 shows the information panel's values for a known WAV with the
// note on row 24 that the game will not play it as it sounds.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace {

using namespace term_test;
namespace fs = std::filesystem;

std::string Le32(uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string Le16(uint16_t v) { return {char(v), char(v >> 8)}; }

std::string Ramp(size_t n) {
  std::string s(n, '\0');
  for (size_t k = 0; k < n; ++k) s[k] = char(k * 7);
  return s;
}

TEST(Convert_Terminal, F4OnAPlayFileWritesAStereoWavIntoTheStartingDirectory) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  fs::create_directory(t.root + "music");
  const std::string samples = Ramp(4000);
  t.File("music/XXPLAY.MUS", samples);
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F4"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.MUS")) << Capture(s);
  // Only ".." and "music/" are listed: the second entry is music/.
  Send_Keys(s, {"Right"});
  ASSERT_TRUE(Wait_For_Text(s, "music/")) << Capture(s);
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "music/*.MUS")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "Stereo/mono  : Stereo/mono")) << Capture(s);
  Send_Keys(s, {"F10"});
  ASSERT_TRUE(Wait_Until_Gone(s, " MUS to WAV converter ")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  // Row 24 says what was written, in the bar, until the next key.
  const std::string line = "Wrote XXPLAY.WAV: 4044 bytes, 22050 Hz stereo, 0.05 sec";
  ASSERT_TRUE(Wait_For_Text(s, line)) << Capture(s);
  const std::string screen = Capture(s);
  const size_t at = screen.find(line);
  const size_t row_start = screen.rfind('\n', at) + 1;
  EXPECT_EQ(screen.substr(row_start, at - row_start), "\u2551" + std::string((78 - line.size()) / 2, ' ')) << screen;
  Send_Keys(s, {"F7"});
  ASSERT_TRUE(Wait_Until_Gone(s, line)) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  // Only the finished output, no file under another name.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(t.root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"XXPLAY.WAV", "music"}));

  EXPECT_FALSE(fs::exists(t.root + "music/XXPLAY.WAV"));
  SF_INFO info{};
  SNDFILE* f = sf_open((t.root + "XXPLAY.WAV").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 22050);
  EXPECT_EQ(info.frames, 1000);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  sf_close(f);
  EXPECT_EQ(fs::file_size(t.root + "XXPLAY.WAV"), 44u + samples.size());
}

TEST(Convert_Terminal, F3ShowsTheInformationPanelOfAKnownWav) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  // Canonical 16-bit stereo at 44100 Hz, 441000 data bytes: 2.50 seconds.
  const uint32_t data = 441000;
  std::string wav = "RIFF" + Le32(36 + data) + "WAVE" + "fmt " + Le32(16) + Le16(1) + Le16(2) + Le32(44100) +
                    Le32(176400) + Le16(4) + Le16(16) + "data" + Le32(data);
  wav += std::string(data, '\x11');
  t.File("KNOWN.WAV", wav);
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F3"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.WAV")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " WAV to MUS converter ")) << Capture(s);
  for (const char* line : {"Signatur     : RIFF", "Type         : WAVE", "Fmt signatur : fmt ",
                           "Format       : PCM", "Stereo/mono  : Stereo", "Sample rate  : 44100",
                           "Bits         : 16", "Samples      : 441000", "Time         : 2.50 sec"})
    EXPECT_TRUE(Wait_For_Text(s, line)) << line << "\n" << Capture(s);
  // A 44100 Hz stereo source is no MUS the game plays as it sounds: row 24
  // says so in yellow on blue, centred inside the bottom bar.
  const std::string note = "44100 Hz stereo: F9 fits it to 22050 Hz mono, F10 copies it as it is";
  ASSERT_TRUE(Wait_For_Text(s, note)) << Capture(s);
  const auto cells = Capture_Cells(s);
  ASSERT_GE(cells.size(), 25u);
  const int from = 2 + (78 - int(note.size())) / 2;
  EXPECT_EQ(Text_At(cells, from, 24, int(note.size())), note) << Capture(s);
  for (int col = from; col < from + int(note.size()); ++col) {
    EXPECT_EQ(cells[23][col - 1].fg, 11) << col;
    EXPECT_EQ(cells[23][col - 1].bg, 4) << col;
  }
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, " WAV to MUS converter ")) << Capture(s);
  // The note goes with the screen; the bar is blank again.
  EXPECT_EQ(Text_At(Capture_Cells(s), 2, 24, 78), std::string(78, ' ')) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  EXPECT_FALSE(fs::exists(t.root + "KNOWN.MUS"));
}

}  // namespace
