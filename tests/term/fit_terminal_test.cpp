// F9 in a real terminal (tmux): on a 44100 Hz stereo WAV the WAV to MUS
// screen's fit box, closed with F10, writes a MUS at 22050 Hz that
// libsndfile reads back as raw 16-bit mono of the expected length; where
// the MUS replaces one, the box is left with ESC writing nothing, and F10
// in it writes the tone at the old one's loudness; and a damaged MP3,
// reached by its typed name and fitted by F9, gives the I/O error box
// while the decoder's remarks on standard error never reach the screen.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace {

using namespace term_test;
namespace fs = std::filesystem;

// One second of a 1 kHz sine at rate, in the format given.
bool Write_Tone(const std::string& path, int format, int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  std::vector<float> samples(size_t(rate) * size_t(channels));
  for (int k = 0; k < rate; ++k)
    for (int c = 0; c < channels; ++c)
      samples[size_t(k * channels + c)] = 0.5f * float(std::sin(2 * M_PI * 1000 * k / rate));
  sf_writef_float(f, samples.data(), rate);
  return sf_close(f) == 0;
}

TEST(Fit_Terminal, F9OnA44100HzStereoWavWritesAMusAt22050HzThatLibsndfileReadsBack) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  ASSERT_TRUE(Write_Tone(t.root + "SONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100));
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F3"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.WAV")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, "44100 Hz stereo: F9 fits it to 22050 Hz mono, F10 copies it as it is")) << Capture(s);
  Send_Keys(s, {"F9"});
  ASSERT_TRUE(Wait_For_Text(s, " Fit for the game ")) << Capture(s);
  Send_Keys(s, {"F10"});
  ASSERT_TRUE(Wait_Until_Gone(s, " WAV to MUS converter ")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "Wrote SONG.MUS: 44100 bytes, 22050 Hz mono, 1.00 sec")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  EXPECT_EQ(Names_In(t.root), (std::vector<std::string>{"SONG.MUS", "SONG.WAV"}));

  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  SNDFILE* f = sf_open((t.root + "SONG.MUS").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 22050);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frames, 22050);
  // The tone is still there at its level: half of full scale.
  std::vector<short> pcm(size_t(info.frames));
  ASSERT_EQ(sf_readf_short(f, pcm.data(), info.frames), info.frames);
  sf_close(f);
  const short peak = *std::max_element(pcm.begin(), pcm.end());
  EXPECT_NEAR(peak, 16384, 200);
}

// A raw MUS read back by libsndfile as the game takes it: 22050 Hz mono.
std::vector<short> Read_Mus(const std::string& path) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<short> pcm(size_t(info.frames));
  pcm.resize(size_t(std::max<sf_count_t>(0, sf_readf_short(f, pcm.data(), info.frames))));
  sf_close(f);
  return pcm;
}

std::string Bytes_Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Fit_Terminal, TheFitBoxLeftWithEscWritesNothingAndItsF10MatchesTheOldSoundsLoudness) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  ASSERT_TRUE(Write_Tone(t.root + "SONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100));
  // The MUS it replaces: the tone 20 dB under full scale.
  {
    std::ofstream old(t.root + "SONG.MUS", std::ios::binary);
    for (int k = 0; k < 22050; ++k) {
      const short v = short(std::lround(3277 * std::sin(2 * M_PI * 1000 * k / 22050.0)));
      old.put(char(v & 0xFF)).put(char((v >> 8) & 0xFF));
    }
  }
  const std::string old_bytes = Bytes_Of(t.root + "SONG.MUS");
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F3"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.WAV")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, "F9 fits it to 22050 Hz mono")) << Capture(s);
  const std::vector<std::string> screen = Capture_Rows(s);
  Send_Keys(s, {"F9"});
  ASSERT_TRUE(Wait_For_Text(s, "like SONG.MUS (-23.0 LUFS)")) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, " Fit for the game ")) << Capture(s);
  EXPECT_EQ(Capture_Rows(s), screen);
  EXPECT_EQ(Bytes_Of(t.root + "SONG.MUS"), old_bytes);
  EXPECT_EQ(Names_In(t.root), (std::vector<std::string>{"SONG.MUS", "SONG.WAV"}));
  Send_Keys(s, {"F9"});
  ASSERT_TRUE(Wait_For_Text(s, " Fit for the game ")) << Capture(s);
  Send_Keys(s, {"F10"});
  ASSERT_TRUE(Wait_For_Text(s, "Replaced SONG.MUS: 1.00 sec, 22050 Hz mono, -23.0 LUFS like the old SONG.MUS"))
      << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  EXPECT_EQ(Names_In(t.root), (std::vector<std::string>{"SONG.MUS", "SONG.WAV"}));
  // The same tone, now at the old one's level.
  const std::vector<short> pcm = Read_Mus(t.root + "SONG.MUS");
  ASSERT_EQ(pcm.size(), 22050u);
  EXPECT_NEAR(*std::max_element(pcm.begin(), pcm.end()), 3277, 3277 * 0.06);
}

TEST(Fit_Terminal, ADamagedMp3FittedByF9LeavesNoLibraryRemarksOnTheScreen) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  const std::string mp3 = t.root + "BAD.MP3";
  if (!Write_Tone(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100))
    GTEST_SKIP() << "libsndfile writes no MP3 here";
  // The middle third overwritten: the decoder meets headers it cannot
  // take and says so on standard error.
  std::ifstream in(mp3, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  for (size_t k = bytes.size() / 3; k < bytes.size() * 2 / 3; ++k) bytes[k] = char(k * 131);
  std::ofstream(mp3, std::ios::binary | std::ios::trunc) << bytes;

  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F3"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.WAV")) << Capture(s);
  Send_Text(s, "B");
  ASSERT_TRUE(Wait_For_Text(s, "Enter filename (or Esc)")) << Capture(s);
  Send_Text(s, "AD.MP3");
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_For_Text(s, "This is no WAV file: F9 fits it, F10 copies its bytes from byte 44 on")) << Capture(s);
  Send_Keys(s, {"F9"});
  ASSERT_TRUE(Wait_For_Text(s, " Fit for the game ")) << Capture(s);
  Send_Keys(s, {"F10"});
  ASSERT_TRUE(Wait_For_Text(s, "I/O error!")) << Capture(s);
  const std::string with_box = Capture(s);
  for (const char* remark : {"Note:", "Illegal", "mpg123", "resync"})
    EXPECT_EQ(with_box.find(remark), std::string::npos) << remark << "\n" << with_box;
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  // Nor are they kept for the shell's screen once the view is closed.
  const std::string shell = Capture(s);
  for (const char* remark : {"Note:", "Illegal", "mpg123", "resync"})
    EXPECT_EQ(shell.find(remark), std::string::npos) << remark << "\n" << shell;
  EXPECT_EQ(Names_In(t.root), (std::vector<std::string>{"BAD.MP3"}));
}

}  // namespace
