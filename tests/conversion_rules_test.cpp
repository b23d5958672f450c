// The rules the conversions share: output naming, the stereo name rule,
// the WAV header a writer builds and the block copy's count limit.
#include <gtest/gtest.h>

#include <cstring>

#include "convert/conversion_rules.h"
#include "screens/mel_to_wav_screen.h"
#include "screens/mus_to_wav_screen.h"
#include "convert/records.h"
#include "screens/wav_to_mel_screen.h"
#include "testing/headless_start.h"
#include "testing/memory_files.h"
#include "support/converter_runs.h"
#include "support/sound_fixtures.h"
#include "toolkit/keys.h"
#include "screens/screen_records.h"

using namespace testing_support;
using testbed::Start_Headless;

namespace {

TEST(Output_Name, TakesTheBaseNameToItsFirstFullStopCutTo8AndAddsTheExtension) {
  struct Case {
    std::string source, extension, output;
  };
  const Case cases[] = {
      {"BOOM.WAV", ".MEL", "BOOM.MEL"},
      {"A.B.WAV", ".MEL", "A.MEL"},
      {"LONGERNAME.WAV", ".MUS", "LONGERNA.MUS"},
      {"ABCDEFGH.MUS", ".WAV", "ABCDEFGH.WAV"},
      {"NODOT", ".WAV", "NODOT.WAV"},
      {"NOFULLSTOPATALL", ".WAV", "NOFULLST.WAV"},
      {"/home/user/sounds/BOOM.MEL", ".WAV", "BOOM.WAV"},
      {"../up/boom.mel", ".WAV", "boom.WAV"},
      // A full stop in the directory part does not count.
      {"some.dir/NODOT", ".MEL", "NODOT.MEL"},
      {"v1.2/SONG.X.MUS", ".WAV", "SONG.WAV"},
      // A backslash is an ordinary character of a POSIX name.
      {"C:\\SOUNDS\\BOOM.MEL", ".WAV", "C:\\SOUND.WAV"},
      // Full stops that lead the name are dropped first; with nothing left
      // the output is called NONAME.
      {"dir/.hidden.WAV", ".MEL", "hidden.MEL"},
      {".hidden.wav", ".MEL", "hidden.MEL"},
      {"...three.x.wav", ".MUS", "three.MUS"},
      {".longhiddenname.x", ".WAV", "longhidd.WAV"},
      {"trailing.", ".MEL", "trailing.MEL"},
      // A hidden name without an extension is still a name.
      {".hidden", ".MEL", "hidden.MEL"},
      {"..wav", ".MEL", "wav.MEL"},
      {".", ".WAV", "NONAME.WAV"},
      {"dir/...", ".MUS", "NONAME.MUS"},
      {"dir/", ".WAV", "NONAME.WAV"},
      {"", ".MEL", "NONAME.MEL"},
      {"a.b/.", ".WAV", "NONAME.WAV"},
      // Eight characters, never a character cut in two.
      {"\xC3\x86\xC3\x98\xC3\x85\xC3\xA6\xC3\xB8\xC3\xA5\xC3\x86\xC3\x98\xC3\x85.WAV", ".MEL",
       "\xC3\x86\xC3\x98\xC3\x85\xC3\xA6\xC3\xB8\xC3\xA5\xC3\x86\xC3\x98.MEL"},
      {"ab\xE2\x82\xAC" "cdefgh.WAV", ".MUS", "ab\xE2\x82\xAC" "cdefg.MUS"},
      // Bytes that are no UTF-8 count one each.
      {"\xFF\xFE" "abcdefgh.WAV", ".MUS", "\xFF\xFE" "abcdef.MUS"},
      {"abcdefg\xC3", ".WAV", "abcdefg\xC3.WAV"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert::Output_Name(c.source, c.extension), c.output) << c.source;
}

TEST(Stereo_Name_Rule, PlayInEitherCaseAtCharacters2To5Or3To6OfTheBaseNameMeansStereo) {
  struct Case {
    std::string source;
    uint16_t channels;
  };
  const Case cases[] = {
      {"XPLAY.MUS", 2},     {"XPLAYER.MUS", 2},  {"XXPLAY.MUS", 2},  {"XXPLAYX.MUS", 2},
      {"PLAY.MUS", 1},      {"XPLA.MUS", 1},     {"XXXPLAY.MUS", 1}, {"XPLAX.MUS", 1},
      {"XPLAY", 2},         {"sounds/XXPLAY.MUS", 2},
      // Case does not matter, letter by letter; only ASCII letters have one.
      {"xxplay.mus", 2},    {"XXpLAY.MUS", 2},   {"xPlAy.mus", 2},   {"xxxplay.mus", 1},
      {"x\xEF\xBC\xB0LAY.MUS", 1}, {"XXPLA\xC3\x9D.MUS", 1},
      // Positions count in the base name the output is named by.
      {".XPLAY.MUS", 2}, {"..xxplay.mus", 2}, {"dir/.XXXPLAY.MUS", 1},
      // Only the base name counts: not the directory, not the extension.
      {"XPLAY/SONG.MUS", 1}, {"XPLAY.d/SONG.MUS", 1}, {"SONG.PLAY", 1}, {"X.XPLAY", 1},
      // The cut to 8 comes first.
      {"XXPLAYABCDEF.MUS", 2}, {"ABCDEFGPLAY.MUS", 1},
      // Positions count characters.
      {"\xC3\x85PLAY.MUS", 2}, {"\xC3\x85\xC3\x85PLAY.MUS", 2}, {"\xC3\x85\xC3\x85\xC3\x85PLAY.MUS", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(convert::Stereo_Name_Rule(c.source), c.channels) << c.source;
}

TEST(Build_Wav_Header, HoldsTheCanonicalFieldsWithBothSizesZero) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
  };
  for (const Case c : {Case{1, 22050}, Case{2, 22050}, Case{1, 11025}, Case{1, 0}, Case{1, (1u << 30) - 1}}) {
    Start_Headless();
    convert::Build_Wav_Header(convert::Wav_Header, c.channels, c.rate);
    Bytes header(44);
    std::memcpy(header.data(), &convert::Wav_Header, 44);
    EXPECT_EQ(header, Expected_Wav(c.channels, c.rate, {}, false)) << c.channels << " " << c.rate;
  }
}

TEST(Mel_Rate_Converts, AcceptsMinusOneAndRatesWhoseByteRateIsASigned32BitValue) {
  struct Case {
    int32_t rate;
    bool converts;
  };
  const Case cases[] = {{-1, true},       {0, true},           {1, true},         {22050, true},
                        {(1 << 30) - 1, true}, {1 << 30, false}, {INT32_MAX, false}, {-2, false},
                        {-(1 << 30), false},   {INT32_MIN, false}};
  for (const Case& c : cases) EXPECT_EQ(convert::Mel_Rate_Converts(c.rate), c.converts) << c.rate;
}

// The count a WAV writer keeps may not pass what RIFF size (count + 36)
// can hold; the block that would cross it is not read or written, and the
// blocks before it are.
TEST(Block_Copy, StopsBeforeABlockThatWouldOverflowTheWavSizes) {
  constexpr uint32_t B = convert::Block_Bytes;
  struct Case {
    size_t data;
    uint32_t start;
    bool ok;
    size_t written;
  };
  const Case cases[] = {
      {85, 0, true, 85},
      {85, convert::Max_Wav_Data - 85, true, 85},
      {85, convert::Max_Wav_Data - 84, false, 0},
      {B + 85, convert::Max_Wav_Data - B - 85, true, B + 85},
      {B + 85, convert::Max_Wav_Data - B - 84, false, B},
      {B + 85, convert::Max_Wav_Data - B + 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.data) + " from " + std::to_string(c.start));
    Start_Headless({toolkit::Key_Esc});
    testbed::Reset_Memory_Files();
    platform::files = &testbed::Memory_Files();
    testbed::store.files["S.MUS"] = Ramp(c.data);
    convert::Source_Name = "S.MUS";
    convert::Conversion_Files files;
    ASSERT_TRUE(convert::Open_Source(files, convert::Source_Name));
    ASSERT_TRUE(convert::Create_Output(files, "S.WAV"));
    const convert::Progress_Hook hook;
    convert::Copy_Progress progress;
    ASSERT_TRUE(convert::Start_Copy(files, progress, hook, {0, UINT64_MAX, 0, 0, false, true}));
    uint32_t count = c.start;
    EXPECT_EQ(convert::Block_Copy(progress, &count), c.ok);
    EXPECT_EQ(count, c.start + c.written);
    EXPECT_EQ(progress.done, c.written);
    if (c.ok) {
      EXPECT_TRUE(convert::Close_Both(files));
      EXPECT_EQ(testbed::store.files["S.WAV"], Ramp(c.written));
    } else {
      // The failure is the conversion's own, and its cause says which.
      convert::Conversion_Result r;
      convert::Stop_Result(files, r);
      EXPECT_EQ(r.cause, "Too large for a WAV file.");
      EXPECT_FALSE(testbed::store.files.count("S.WAV"));
    }
    platform::files = &platform::Posix_Files();
  }
}

// The copies let the console look at the keyboard once per MiB read and
// once at their end: Ctrl-C and a redraw answer within a MiB, and a copy
// of any size costs one look per MiB, never one per block.
TEST(Block_Copy, LooksAtTheKeyboardOncePerMibReadAndAtItsEnd) {
  constexpr size_t MiB = convert::Break_Poll_Bytes;
  static_assert(MiB == 1 << 20);
  struct Case {
    const char* what;
    bool stereo_wav;  // a stereo WAV to MEL, else a mono MUS to WAV
    size_t data;
    int looks;
  };
  const Case cases[] = {
      {"a short MUS", false, 85, 1},
      {"a MUS a byte short of a MiB", false, MiB - 1, 1},
      {"a MUS of one MiB", false, MiB, 2},
      {"a MUS of 2.5 MiB", false, 5 * MiB / 2, 3},
      {"stereo WAV data of 2.5 MiB", true, 5 * MiB / 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start_Headless();
    testbed::Reset_Memory_Files();
    platform::files = &testbed::Memory_Files();
    if (c.stereo_wav) {
      Wav_Fields f;
      f.channels = 2;
      testbed::store.files["S.WAV"] = Wav_File(f, Ramp(c.data));
      convert::Source_Name = "S.WAV";
      platform::Set(convert::Mel_Header.sample_rate, 22050);
      convert::Wav_To_Mel();
      EXPECT_EQ(testbed::store.files["S.MEL"].size(), 24 + c.data / 2);
    } else {
      testbed::store.files["S.MUS"] = Ramp(c.data);
      convert::Source_Name = "S.MUS";
      convert::Mus_To_Wav();
      EXPECT_EQ(testbed::store.files["S.WAV"].size(), 44 + c.data + c.data % 2);  // a pad after odd data
    }
    EXPECT_FALSE(convert::Open_Failed);
    EXPECT_EQ(testbed::headless.break_polls, c.looks);
    platform::files = &platform::Posix_Files();
  }
}

}  // namespace
