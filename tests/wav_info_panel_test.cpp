// The WAV information panel: its names, its numbers, its playing time and
// how it draws any 44 bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "convert/records.h"
#include "screens/wav_info_panel.h"
#include "support/golden.h"
#include "testing/headless_start.h"
#include "support/sound_fixtures.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

using namespace testing_support;
using testbed::Start_Headless;

namespace {

// The expected texts are those of a quotient taken to 12 digits and then to two decimals, halves
// up. 9995 / 1000 lies just under 9.995 in binary, but its 12 digits are 9.99500000000, so it
// shows 10.00. At 1000000000.25 the 12 digits end with the second decimal, which rounds the first
// to 3, shown as .30.
TEST(Playing_Time, RoundsTheThirdDecimalOfTwelveDigitsHalfUpWithCarry) {
  struct Case {
    uint32_t data_size, byte_rate;
    std::string shown;
  };
  const Case cases[] = {
      {1, 8, "0.13 sec"},                    // 0.125 exactly
      {996, 1000, "1.00 sec"},               // carries into the units
      {4, 1000, "0.00 sec"},
      {5, 1000, "0.01 sec"},
      {9995, 1000, "10.00 sec"},             // 9.99499999... in binary, 9.995 to 12 digits
      {441000, 88200, "5.00 sec"},
      {100000, 44100, "2.27 sec"},
      {0, 44100, "0.00 sec"},
      {0, 1, "0.00 sec"},
      {1, 4294967295u, "0.00 sec"},
      {2999999999u, 3, "999999999.67 sec"},
      {3999999999u, 4, "999999999.75 sec"},
      // From 10^9 on, eleven digits show and the twelfth decides the first decimal.
      {1000000000u, 1, "1000000000.00 sec"},
      {4000000001u, 4, "1000000000.30 sec"},  // 1000000000.25
      {4294967294u, 3, "1431655764.70 sec"},  // 1431655764.666...
      {4294967295u, 2, "2147483647.50 sec"},
      {4294967295u, 1, "4294967295.00 sec"},
      {4294967295u, 4, "1073741823.80 sec"},  // 1073741823.75
      {0, 0, convert::Time_Unknown},
      {4294967295u, 0, convert::Time_Unknown},
  };
  for (const Case& c : cases) {
    const std::string shown = convert::Playing_Time(c.data_size, c.byte_rate);
    EXPECT_EQ(shown, c.shown) << c.data_size << " / " << c.byte_rate;
    // The longest time, 4294967295.00 sec, has 17 characters and fills columns 27 to 43 of the
    // panel.
    EXPECT_LE(shown.size(), 17u);
  }
}

TEST(Format_Name, NamesTagsOneToFourAndCallsEveryOtherUnknown) {
  // 65534 is the extensible tag: it is named by the tag alone, without a look at a sub-format.
  const std::pair<uint16_t, const char*> cases[] = {{0, "Unknown"}, {1, "PCM"},      {2, "APCDM"},
                                                    {3, "a-Law"},   {4, "u-Law"},    {5, "Unknown"},
                                                    {65534, "Unknown"}, {65535, "Unknown"}};
  for (const auto& [tag, name] : cases) EXPECT_EQ(convert::Format_Name(tag), name) << tag;
}

TEST(Channel_Name, NamesMonoAndStereoAndCallsEveryOtherUnknown) {
  const std::pair<uint16_t, const char*> cases[] = {{0, "Unknown"}, {1, "Mono"},    {2, "Stereo"},
                                                    {3, "Unknown"}, {7, "Unknown"}, {65535, "Unknown"}};
  for (const auto& [channels, name] : cases) EXPECT_EQ(convert::Channel_Name(channels), name) << channels;
}

// Copies over the shared Wav_Header the panel draws from. The bytes must number at least 44;
// samples behind them, as in a whole Wav_File, are left out.
void Load_Header(const Bytes& bytes) { std::memcpy(&convert::Wav_Header, bytes.data(), 44); }

TEST(Wav_Info_Panel, ShowsACanonicalStereoHeader) {
  Start_Headless();
  Load_Header(Wav_File({1, 2, 44100, 16}, Ramp(441000 % 256)));
  // The panel goes by the header alone, so the size can be set without samples to match. 44100
  // frames of 4 bytes are 176400 bytes a second and 441000 / 176400 = 2.50. The Samples row shows
  // this size in bytes, not divided into frames.
  platform::Set(convert::Wav_Header.data_size, 441000);
  convert::Wav_Info_Panel();
  const std::pair<int, std::string> rows[] = {
      {9, "Signatur     : RIFF"}, {10, "Type         : WAVE"}, {11, "Fmt signatur : fmt "},
      {12, "Format       : PCM"}, {13, "Stereo/mono  : Stereo"}, {14, "Sample rate  : 44100"},
      {15, "Bits         : 16"},  {16, "Samples      : 441000"}, {17, "Time         : 2.50 sec"},
  };
  for (const auto& [row, text] : rows) {
    EXPECT_EQ(Row_Text(toolkit::Screen, row, 12, 11 + int(text.size())), text) << row;
    // Column 12 starts the label and column 27 the value, each in its own colour on background 1:
    // 0x1F is 15 + 16 * 1 and 0x1E is 14 + 16 * 1.
    EXPECT_EQ(toolkit::Screen.cells[row - 1][11].attr, 0x1F) << row;
    EXPECT_EQ(toolkit::Screen.cells[row - 1][26].attr, 0x1E) << row;
  }
}

// Whatever the 44 bytes are, they are shown: signatures cell for cell, NUL
// and control codes included, numbers up to 4294967295 unsigned.
TEST(Wav_Info_Panel, ShowsAnyFortyFourBytesAsTheyAre) {
  Start_Headless();
  // 0xFF throughout gives the numbers their largest values and puts the format tag and the channel
  // count at 65535, which have no name.
  Bytes header(44, 0xFF);
  const uint8_t riff[4] = {0, 'R', 0xFF, 0x0A}, wave[4] = {0x1B, 0x07, 0x0D, 0x00};
  std::memcpy(header.data(), riff, 4);
  std::memcpy(header.data() + 8, wave, 4);
  std::memcpy(header.data() + 12, "fm\x01 ", 4);
  header[28] = 1;  // byte rate 0xFFFFFF01
  // With the three upper bytes cleared the little-endian byte rate is 1, so the time in seconds is
  // the whole data size, 4294967295.
  header[29] = header[30] = header[31] = 0;
  Load_Header(header);
  // The dots show where each value ends: a dot read right after it proves that the panel does not
  // pad the field with blanks.
  toolkit::Fill_Box(1, 1, 80, 25, 7, 0, '.');
  convert::Wav_Info_Panel();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(toolkit::Screen.cells[8][26 + k].ch, riff[k]);
    EXPECT_EQ(toolkit::Screen.cells[9][26 + k].ch, wave[k]);
  }
  EXPECT_EQ(Row_Text(toolkit::Screen, 9, 31, 31), ".");
  EXPECT_EQ(Row_Text(toolkit::Screen, 11, 27, 31), "fm\x01 .");
  EXPECT_EQ(Row_Text(toolkit::Screen, 12, 27, 34), "Unknown.");
  EXPECT_EQ(Row_Text(toolkit::Screen, 13, 27, 34), "Unknown.");
  EXPECT_EQ(Row_Text(toolkit::Screen, 14, 27, 37), "4294967295.");
  EXPECT_EQ(Row_Text(toolkit::Screen, 15, 27, 32), "65535.");
  EXPECT_EQ(Row_Text(toolkit::Screen, 16, 27, 37), "4294967295.");
  EXPECT_EQ(Row_Text(toolkit::Screen, 17, 27, 44), "4294967295.00 sec.");
  // Nothing outside columns 12 to 43 of rows 9 to 17.
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      if (row < 9 || row > 17 || col < 12 || col > 43) {
        // Column 43 is the last of the 17-character time that begins at column 27, so even the
        // widest value stays inside.
        ASSERT_EQ(toolkit::Screen.cells[row - 1][col - 1], (platform::Cell{'.', 0x07})) << col << "," << row;
      }
  Expect_Golden(toolkit::Screen, "wav_info_panel_odd_bytes",
                Witnesses{{12, 9, "Signatur     : ", 0x1F}, {12, 12, "Format       : ", 0x1F},
                          {12, 17, "Time         : ", 0x1F}, {27, 14, "4294967295", 0x1E},
                          {27, 16, "4294967295", 0x1E}});
}

TEST(Wav_Info_Panel, AByteRateOfZeroShowsItsShortText) {
  Start_Headless();
  Bytes header = Wav_File({1, 1, 22050, 16}, Ramp(100));
  // Only the byte rate is zero: there is nothing to divide by, so the time row gives Time_Unknown,
  // while the data size of 100 still shows.
  header[28] = header[29] = header[30] = header[31] = 0;
  Load_Header(header);
  convert::Wav_Info_Panel();
  EXPECT_EQ(Row_Text(toolkit::Screen, 17, 27, 27 + int(std::strlen(convert::Time_Unknown)) - 1),
            convert::Time_Unknown);
  EXPECT_EQ(Row_Text(toolkit::Screen, 16, 27, 29), "100");
}

}  // namespace
