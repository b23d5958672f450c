// The three converters on small fixtures made here: their screens, their
// keys, and the files they write, each WAV read back by libsndfile.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstring>
#include <filesystem>

#include "convert/records.h"
#include "platform/files/files.h"
#include "testing/headless_console.h"
#include "support/converter_runs.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

using namespace testing_support;
using toolkit::Key_Esc;
using toolkit::Key_F10;

namespace {

// A WAV the program wrote: exact bytes, then libsndfile's reading of it.
void Expect_Wav(const std::string& name, uint16_t channels, uint32_t rate, const Bytes& data) {
  // Names the file in each failure below, since several tests share this helper.
  SCOPED_TRACE(name);
  EXPECT_EQ(Read_File(name), Expected_Wav(channels, rate, data));
  const Sndfile_Info info = Read_With_Sndfile(name);
  // A fatal failure returns from this helper alone; the calling test goes on. It is needed here
  // because the fields below mean nothing if the file was not opened.
  ASSERT_TRUE(info.opened) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.sample_rate, int(rate));
  EXPECT_EQ(info.channels, int(channels));
  // Samples are 16 bits, so a frame takes 2 bytes in mono and 4 in stereo.
  const size_t frame_bytes = 2u * channels;
  EXPECT_EQ(info.frames, (long long)(data.size() / frame_bytes));
  // libsndfile returns whole frames, so a broken last one is left out of the comparison. 41 bytes
  // are 20 mono frames or 10 stereo ones, 40 bytes either way; the odd byte is covered by the
  // exact comparison above.
  EXPECT_EQ(info.pcm, Bytes(data.begin(), data.begin() + long(data.size() / frame_bytes * frame_bytes)));
}

// After a visit the screen underneath is back, cell for cell.
void Expect_Screen_Back(const platform::Grid& before) { EXPECT_EQ(toolkit::Screen, before); }

TEST(Mus_To_Wav, WritesACanonicalWavAt22050WithChannelsByName) {
  struct Case {
    std::string source, output;
    size_t bytes;
    uint16_t channels;
  };
  // The names cover both rules that read them: the output is cut to 8 characters after leading
  // full stops are dropped, and the channels follow from the position of PLAY in that same base
  // name. The folder XPLAY therefore leaves SONG mono. The sizes include 0, for a header alone,
  // and odd counts, which need a pad byte.
  const Case cases[] = {
      {"SONG.MUS", "SONG.WAV", 0, 1},
      {"SONG.MUS", "SONG.WAV", 41, 1},
      {"XPLAY.MUS", "XPLAY.WAV", 41, 2},
      {"XXPLAYX.MUS", "XXPLAYX.WAV", 4000, 2},
      {"xxplay.mus", "xxplay.WAV", 40, 2},
      {"xPlAy.mus", "xPlAy.WAV", 40, 2},
      {"..xplay.mus", "xplay.WAV", 40, 2},
      {"..mus", "mus.WAV", 6, 1},
      {"...", "NONAME.WAV", 6, 1},
      {"sub/XXPLAY.MUS", "XXPLAY.WAV", 1000, 2},
      {"XPLAY/SONG.MUS", "SONG.WAV", 80, 1},
      {"A LONG NAME.MUS", "A LONG N.WAV", 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Temp_Dir dir;
    // Makes the source's folder when it has one. For a bare name the parent is empty and the path
    // becomes "/.", the root, which exists, so nothing is made.
    std::filesystem::create_directories(std::filesystem::path(c.source).parent_path().string() + "/.");
    const Bytes data = Ramp(c.bytes, 11);
    Write_File(c.source, data);
    // The x comes first to show that an unused key does not start the conversion or end the visit;
    // F10 then starts it.
    const platform::Grid before = Run_Converter(Converter::Mus_To_Wav, c.source, {'x', Key_F10});
    EXPECT_FALSE(convert::Open_Failed);
    EXPECT_TRUE(Wait_Box_Was_Shown());
    EXPECT_FALSE(Error_Box_Was_Shown());
    Expect_Screen_Back(before);
    // The output is looked for in the current directory, also when the source lies in a folder.
    Expect_Wav(c.output, c.channels, 22050, data);
    EXPECT_EQ(Read_File(c.source), data);
    // The record keeps the header written, with its finished sizes.
    EXPECT_EQ(platform::Get(convert::Wav_Header.data_size), c.bytes);
    // The RIFF size counts the pad byte after odd data; the data size does not.
    EXPECT_EQ(platform::Get(convert::Wav_Header.riff_size), 36 + c.bytes + c.bytes % 2);
  }
}

TEST(Mel_To_Wav, WritesAMonoWavAtTheStoredRateOr22050ForARandomRate) {
  struct Case {
    Mel_Fields mel;
    size_t bytes;
    uint32_t wav_rate;
    bool sndfile;  // libsndfile refuses a sample rate of 0
  };
  // The rate of -1 becomes 22050 whatever the other fields hold. (1 << 30) - 1 is the highest rate
  // accepted: its byte rate is 2^31 - 2, which still fits a signed 32-bit value. A rate of 0 is
  // written as it stands.
  const Case cases[] = {
      {{0, 11025, 0, 0, 1, 0}, 0, 11025, true},
      {{0, 11025, 0, 0, 1, 0}, 41, 11025, true},
      {{7, -1, 8000, 16000, 3, 9}, 41, 22050, true},
      {{0, -1, 0, 0, 1, 0}, 1000, 22050, true},
      {{0, 44100, 2, 0, 1, 0}, 2000, 44100, true},
      {{0, (1 << 30) - 1, 0, 0, 1, 0}, 10, (1u << 30) - 1, true},
      {{0, 0, 0, 0, 1, 0}, 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mel.sample_rate);
    Temp_Dir dir;
    const Bytes samples = Ramp(c.bytes, 3);
    // Kept whole so that its first 24 bytes can be compared with the header record after the run.
    const Bytes file = Mel_File(c.mel, samples);
    Write_File("BOOM.MEL", file);
    const platform::Grid before = Run_Converter(Converter::Mel_To_Wav, "BOOM.MEL", {132, Key_F10});
    EXPECT_FALSE(convert::Open_Failed);
    EXPECT_TRUE(Wait_Box_Was_Shown());
    Expect_Screen_Back(before);
    if (c.sndfile) {
      Expect_Wav("BOOM.WAV", 1, c.wav_rate, samples);
    } else {
      // With a rate of 0 the exact bytes are the one check of the contents, as the library cannot
      // read the file back.
      EXPECT_EQ(Read_File("BOOM.WAV"), Expected_Wav(1, c.wav_rate, samples));
    }
    // The record holds the source's header as stored, -1 included.
    EXPECT_EQ(std::memcmp(&convert::Mel_Header, file.data(), 24), 0);
    // An odd count gets one pad byte: 41 bytes of samples make a file of 44 + 41 + 1 = 86.
    EXPECT_EQ(std::filesystem::file_size("BOOM.WAV"), 44 + c.bytes + c.bytes % 2);
  }
}

TEST(Mel_To_Wav, FilesDifferingOnlyInFieldsTheWavDoesNotHoldGiveTheSameWav) {
  Temp_Dir dir;
  // An odd number of samples, so the pad byte must also be the same from file to file.
  const Bytes samples = Ramp(123, 40);
  const Mel_Fields variants[] = {
      {0, 16000, 0, 0, 1, 0}, {0, 16000, 5000, 9000, 7, 0}, {-5, 16000, 1, 1, 0, 77}, {0, 16000, -3, 2, -1, 0}};
  // The first run's file is the measure for the later ones. Source and output keep their names, so
  // each run replaces the WAV before it.
  std::optional<Bytes> first;
  for (const Mel_Fields& m : variants) {
    Write_File("SFX.MEL", Mel_File(m, samples));
    Run_Converter(Converter::Mel_To_Wav, "SFX.MEL", {Key_F10});
    const auto wav = Read_File("SFX.WAV");
    ASSERT_TRUE(wav.has_value());
    if (!first) first = wav;
    EXPECT_EQ(wav, first);
  }
  // Equal files could still be equally wrong, so the last one is checked against the exact bytes
  // expected.
  Expect_Wav("SFX.WAV", 1, 16000, samples);
}

TEST(Mel_To_Wav, ARateNoWavHeaderCanStateIsShownAndRefusedBeforeAnyFileIsTouched) {
  // The values just outside the accepted range on both sides, then the extremes of the type. -1 is
  // missing because it stands for a random rate and does convert.
  for (int32_t rate : {1 << 30, INT32_MAX, -2, INT32_MIN}) {
    SCOPED_TRACE(rate);
    Temp_Dir dir;
    const Bytes file = Mel_File({0, rate, 0, 0, 1, 0}, Ramp(50));
    Write_File("ODD.MEL", file);
    // F10 asks for the conversion that is refused; Esc then ends the visit.
    Run_Converter(Converter::Mel_To_Wav, "ODD.MEL", {Key_F10, Key_Esc});
    const auto frames = testbed::Key_Frames();
    ASSERT_FALSE(frames.empty());
    const std::string shown = std::to_string(rate);
    // Row_Text takes the row, then the first and last column, both included. A rate of -2 fills
    // columns 26 to 27, and 1073741824 fills 26 to 35. The first frame was drawn before F10, so
    // the rate is on view before it is refused.
    EXPECT_EQ(Row_Text(frames[0], 11, 26, 25 + int(shown.size())), shown);
    // The WAV side shows the same figure, not a replacement such as the 22050 used for -1.
    EXPECT_EQ(Row_Text(frames[0], 14, 59, 58 + int(shown.size())), shown);
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_TRUE(Error_Box_Was_Shown());
    // The wait box belongs to a conversion under way, so its absence shows that the refusal came
    // before the copy.
    EXPECT_FALSE(Wait_Box_Was_Shown());
    EXPECT_EQ(List("."), std::vector<std::string>{"ODD.MEL"});
    EXPECT_EQ(Read_File("ODD.MEL"), file);
  }
}

TEST(Wav_To_Mus, CopiesTheDataChunkOfAWavAndEverythingFromOffset44OfAnyOtherFile) {
  struct Case {
    const char* what;
    Bytes source;
    Bytes mus;
  };
  Bytes trailing = Wav_File({1, 1, 22050, 16}, Ramp(100));
  // The length of 12 is given because the text holds zero bytes, at which a plain string would
  // end. It is a whole chunk: a 4-byte name, a size of 4 and 4 bytes of content.
  for (char ch : std::string("LIST\x04\0\0\0abcd", 12)) trailing.push_back(uint8_t(ch));
  // The data chunk's name then starts at 38 and its size at 42, so a fixed offset of 44 would take
  // the upper half of the size for samples.
  Bytes fmt18 = Wav_File({1, 2, 44100, 16, 18}, Ramp(64, 1));
  fmt18.insert(fmt18.begin() + 36, {0xAA, 0xBB});  // the extra format bytes; data starts at 46
  // 101 bytes with no RIFF mark at the start. The first 44 are skipped as though they were a
  // header, which leaves 57 for the MUS.
  const Bytes not_wav = Ramp(44 + 57, 200);
  const Case cases[] = {
      {"canonical mono", Wav_File({1, 1, 22050, 16}, Ramp(4000)), Ramp(4000)},
      {"header only", Wav_File({1, 1, 22050, 16}, {}), {}},
      {"41 data bytes", Wav_File({1, 1, 22050, 16}, Ramp(41)), Ramp(41)},
      {"8-bit", Wav_File({1, 1, 8000, 8}, Ramp(333)), Ramp(333)},
      {"stereo 44100", Wav_File({1, 2, 44100, 16}, Ramp(4000)), Ramp(4000)},
      // The chunk after the data, and the longer format chunk's extra
      // bytes, are no samples.
      {"trailing chunk", trailing, Ramp(100)},
      {"18-byte format chunk", fmt18, Ramp(64, 1)},
      {"no WAV at all", not_wav, Bytes(not_wav.begin() + 44, not_wav.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Write_File("IN.WAV", c.source);
    // Enter does not start the conversion; F10 does.
    const platform::Grid before = Run_Converter(Converter::Wav_To_Mus, "IN.WAV", {toolkit::Key_Enter, Key_F10});
    EXPECT_FALSE(convert::Open_Failed);
    EXPECT_TRUE(Wait_Box_Was_Shown());
    Expect_Screen_Back(before);
    // A MUS has no header or pad byte, so the file must equal the samples alone, and be empty when
    // there are none.
    EXPECT_EQ(Read_File("IN.MUS"), c.mus);
    EXPECT_EQ(Read_File("IN.WAV"), c.source);
  }
}

TEST(Converters, EscLeavesWithoutWritingAndOtherKeysChangeNothing) {
  const Converter all[] = {Converter::Mus_To_Wav, Converter::Mel_To_Wav, Converter::Wav_To_Mus};
  for (Converter c : all) {
    SCOPED_TRACE(Converter_Title(c));
    Temp_Dir dir;
    // One source serves the three converters, as no conversion is started. Its extension belongs
    // to none of them.
    Write_File("S.SRC", Wav_File({1, 1, 22050, 16}, Ramp(10)));
    const std::vector<int> ignored = {'a', 13, 32, 128, 131, 132, 133, 187, 188, 195, 197, 0, 255};
    std::vector<int> keys = ignored;
    keys.push_back(Key_Esc);
    const platform::Grid before = Run_Converter(c, "S.SRC", keys);
    EXPECT_FALSE(convert::Open_Failed);
    Expect_Screen_Back(before);
    // An empty queue shows that the screen read on to the Esc at the end and did not leave at an
    // earlier key.
    EXPECT_TRUE(testbed::headless.keys.empty());
    const auto frames = testbed::Key_Frames();
    // One frame is kept for each key waited for: 13 ignored keys and the Esc make 14. The count
    // must be right before the loop below, which would pass on an empty list.
    ASSERT_EQ(frames.size(), ignored.size() + 1);
    // Each frame must equal the first, so no key may alter a single cell, not even for the time
    // until the next key.
    for (const auto& f : frames) EXPECT_EQ(f, frames[0]);
    EXPECT_EQ(List("."), std::vector<std::string>{"S.SRC"});
  }
}

TEST(Converters, AnExistingOutputIsReplacedWithoutAQuestion) {
  struct Case {
    Converter c;
    const char* source;
    Bytes bytes;
    const char* output;
    Bytes expected;
  };
  const Bytes data = Ramp(50, 9);
  const Case cases[] = {
      {Converter::Mus_To_Wav, "R.MUS", data, "R.WAV", Expected_Wav(1, 22050, data)},
      {Converter::Mel_To_Wav, "R.MEL", Mel_File({}, data), "R.WAV", Expected_Wav(1, 11025, data)},
      {Converter::Wav_To_Mus, "R.WAV", Wav_File({}, data), "R.MUS", data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Temp_Dir dir;
    Write_File(c.source, c.bytes);
    // The old file is far longer than the new ones, 5000 bytes against 94 for a WAV and 50 for the
    // MUS, so one that was overwritten but not shortened would keep a tail and fail.
    Write_File(c.output, Ramp(5000, 1));
    Run_Converter(c.c, c.source, {Key_F10});
    EXPECT_FALSE(convert::Open_Failed);
    EXPECT_EQ(Read_File(c.output), c.expected);
  }
}

TEST(Converter_Screens, MusToWav) {
  Temp_Dir dir;
  Write_File("SONG.MUS", Ramp(10));
  // Esc is enough here: the picture wanted is the one shown while the first key is awaited, and
  // nothing needs to be written.
  Run_Converter(Converter::Mus_To_Wav, "SONG.MUS", {Key_Esc});
  // The witnesses name a few cells by column, row, text and colour, beside the comparison with the
  // stored picture, so that a wrong stored picture is not accepted for those cells.
  Expect_Golden(testbed::Key_Frames().at(0), "mus_to_wav_screen",
                Converter_Frame(Converter::Mus_To_Wav) +
                    Witnesses{{12, 12, "Sample rate : 22050", 0x1F},
                              {44, 15, "Bits         : 16", 0x1F},
                              {72, 17, "\xBC", 0x00}});
}

TEST(Converter_Screens, MelToWavWithARandomRate) {
  Temp_Dir dir;
  // Negative and random values are used because a sign takes a column of its own.
  Write_File("SFX.MEL", Mel_File({0, -1, 8000, -16000, 3, 0}, Ramp(10)));
  Run_Converter(Converter::Mel_To_Wav, "SFX.MEL", {Key_Esc});
  const platform::Grid shown = testbed::Key_Frames().at(0);
  // The MEL side shows the stored -1, while the WAV side shows the 22050 that will be written in
  // its place. Row_Text takes the row first, the witnesses below the column first.
  EXPECT_EQ(Row_Text(shown, 11, 26, 27), "-1");
  EXPECT_EQ(Row_Text(shown, 14, 59, 63), "22050");
  Expect_Golden(shown, "mel_to_wav_screen",
                Converter_Frame(Converter::Mel_To_Wav) +
                    Witnesses{{12, 9, "Type        : PCM RAW", 0x1F},
                              {44, 9, "Signatur     : RIFF", 0x1F},
                              {26, 11, "-1", 0x1E},
                              {26, 12, "3", 0x1E},
                              {19, 15, "8000", 0x1E},
                              {19, 16, "-16000", 0x1E},
                              {59, 14, "22050", 0x1E}});
}

TEST(Converter_Screens, WavToMusWithACanonicalStereoSource) {
  Temp_Dir dir;
  // 1764 bytes at 4 bytes a frame are 441 frames, a hundredth of a second at 44100 Hz.
  Write_File("MUSIC.WAV", Wav_File({1, 2, 44100, 16}, Ramp(1764)));
  Run_Converter(Converter::Wav_To_Mus, "MUSIC.WAV", {Key_Esc});
  // The right side names both channel layouts as fixed text, whatever the source holds. The
  // source's own values stand at column 27 in another colour.
  Expect_Golden(testbed::Key_Frames().at(0), "wav_to_mus_screen",
                Converter_Frame(Converter::Wav_To_Mus) +
                    Witnesses{{44, 12, "Stereo/mono : Stereo/mono", 0x1F},
                              {12, 13, "Stereo/mono  : ", 0x1F},
                              {27, 13, "Stereo", 0x1E},
                              {27, 14, "44100", 0x1E}});
}

}  // namespace
