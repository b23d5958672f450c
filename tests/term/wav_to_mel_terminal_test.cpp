// WAV to MEL in a real terminal (tmux): F1, the WAV picked, the repeat time
// changed in the form, F10, and the MEL file in the current directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tmux_session.h"

namespace {

using namespace term_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Appends the low `bytes` bytes of v, lowest first, whatever the host's byte order: 22050 (0x5622)
// in 4 bytes gives 22 56 00 00. At most 4 bytes, since a shift by 32 or more is undefined for a
// uint32_t.
void Put_Le(Bytes& b, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

// A canonical 16-bit stereo WAV header, then data.
Bytes Stereo_Wav(uint32_t rate, const Bytes& data) {
  Bytes b;
  for (char c : std::string("RIFF")) b.push_back(uint8_t(c));
  // The RIFF size leaves out the 8 bytes up to its own end: with 120 data bytes it is 156 in a
  // file of 164.
  Put_Le(b, uint32_t(36 + data.size()), 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(uint8_t(c));
  Put_Le(b, 16, 4);
  Put_Le(b, 1, 2);
  Put_Le(b, 2, 2);
  Put_Le(b, rate, 4);
  // Bytes per second: a frame is two 16-bit samples, so 22050 gives 88200.
  Put_Le(b, rate * 4, 4);
  Put_Le(b, 4, 2);
  Put_Le(b, 16, 2);
  for (char c : std::string("data")) b.push_back(uint8_t(c));
  Put_Le(b, uint32_t(data.size()), 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A file that cannot be opened gives no bytes, so a comparison with expected content fails.
Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Polls until the file exists with the given size.
bool Wait_For_File(const std::string& path, uintmax_t size) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // Waiting for the full size, not just for the name, keeps a half-written file from being read.
    // On error file_size gives the largest uintmax_t and sets ec.
    if (fs::file_size(path, ec) == size && !ec) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(Wav_To_Mel_Terminal, F1PickAWavChangeTheRepeatTimeF10) {
  Temp_Tree d;
  ASSERT_FALSE(d.root.empty());
  Bytes data;
  // The left sample is f and the right 0x1000 + f, so frame 3 is 03 00 03 10. The channels differ
  // so that the output shows which one was kept.
  for (int f = 0; f < 30; ++f) Put_Le(data, uint32_t(f) | uint32_t(0x1000 + f) << 16, 4);
  std::ofstream(d.root + "boom.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(Stereo_Wav(22050, data).data()), std::streamsize(44 + data.size()));

  // Declared after d and so destroyed first: the server is killed before its program's directory
  // is removed.
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), d.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F1"});
  ASSERT_TRUE(Wait_For_Text(s, d.root + "*.WAV")) << Capture(s);
  Send_Keys(s, {"M-n"});
  ASSERT_TRUE(Wait_For_Text(s, " by name ")) << Capture(s);
  Send_Keys(s, {"Right"});
  ASSERT_TRUE(Wait_For_Cells(s, 49, 7, "boom.wav", 6)) << Capture(s);
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " WAV to MEL converter ")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "Sample rate : 22050\u00b7\u00b7")) << Capture(s);

  // Tab to the repeat time, which then shows on black as the active field.
  Send_Keys(s, {"Tab"});
  ASSERT_TRUE(Wait_For_Cells(s, 58, 12, "1\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7", 0)) << Capture(s);
  // Removes the 1 the field starts with, so that 12 becomes the whole value.
  Send_Keys(s, {"BSpace"});
  Send_Text(s, "12");
  ASSERT_TRUE(Wait_For_Text(s, "Repeat time : 12\u00b7\u00b7\u00b7\u00b7\u00b7")) << Capture(s);
  Send_Keys(s, {"F10"});
  // 24 header bytes, then 30 mono samples of 2 bytes.
  ASSERT_TRUE(Wait_For_File(d.root + "boom.MEL", 24 + 60)) << Capture(s);
  ASSERT_TRUE(Wait_Until_Gone(s, " WAV to MEL converter ")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);

  Bytes expected;
  // The rate is the second header value and the typed repeat time the fifth; the samples after
  // them are the right channel's.
  for (uint32_t v : {0u, 22050u, 0u, 0u, 12u, 0u}) Put_Le(expected, v, 4);
  for (int f = 0; f < 30; ++f) Put_Le(expected, uint32_t(0x1000 + f), 2);
  EXPECT_EQ(Read(d.root + "boom.MEL"), expected);

  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
}

}  // namespace
