// The four conversions called as functions, with no screen: what each
// returns for its sources, what its progress hook hears, and a stop asked by
// the hook leaving nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "convert/conversions.h"
#include "platform/files/files.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

using Convert = std::function<convert::Conversion_Result(const std::string& source, const std::string& out_dir,
                                                         const convert::Progress_Hook& hook)>;

// The three wrappers and the function below bring the conversions to one signature, so that a row
// of a test table can hold any of the four as a plain value.
const Convert Mus_To_Wav = [](const std::string& s, const std::string& d, const convert::Progress_Hook& h) {
  return convert::Convert_Mus_To_Wav(s, d, h);
};
const Convert Mel_To_Wav = [](const std::string& s, const std::string& d, const convert::Progress_Hook& h) {
  return convert::Convert_Mel_To_Wav(s, d, h);
};
const Convert Wav_To_Mus = [](const std::string& s, const std::string& d, const convert::Progress_Hook& h) {
  return convert::Convert_Wav_To_Mus(s, d, h);
};
// The MEL conversion takes header values the others lack. They are captured by copy, so the
// returned function stays usable after this call ends, as it must when a table stores it. Called
// with nothing, it passes default values.
Convert Wav_To_Mel(convert::Mel_Values v = {}) {
  return [v](const std::string& s, const std::string& d, const convert::Progress_Hook& h) {
    return convert::Convert_Wav_To_Mel(s, d, v, h);
  };
}

// Every call the hook hears, in order: 'S' for started, 'B' for a block.
struct Heard {
  // One letter per call, so a single string comparison checks the number of calls as well as their
  // order.
  std::string calls;
  std::vector<uint64_t> done;
  // The total given to the start call. Each block call states a total of its own, kept in totals,
  // so a test can see that the two agree.
  uint64_t total = 0;
  std::vector<uint64_t> totals;
  // Block indexes start at 0, so the -1 set here matches none of them and the conversion runs to
  // its end.
  int stop_at = -1;  // the block call (from 0) that asks to stop
};

// The hook keeps a bare pointer to heard, so heard must outlive the conversion the hook is passed
// to. The callbacks capture nothing and reach their record through the context pointer. With
// measure false, a source that states no size reports a total of 0.
convert::Progress_Hook Listening(Heard& heard, bool measure) {
  convert::Progress_Hook hook;
  hook.context = &heard;
  hook.measure_total = measure;
  hook.started = [](void* c, uint64_t total) {
    auto& h = *static_cast<Heard*>(c);
    h.calls += 'S';
    h.total = total;
  };
  hook.block = [](void* c, uint64_t done, uint64_t total) {
    auto& h = *static_cast<Heard*>(c);
    h.calls += 'B';
    h.done.push_back(done);
    h.totals.push_back(total);
    // The push above has already counted this block, so its index is the size less one. Returning
    // false asks for the stop: with stop_at 0 the first block records its figures and then answers
    // false.
    return int(h.done.size()) - 1 != h.stop_at;
  };
  return hook;
}

TEST(Conversions, EachReturnsItsOutputAndItsFiguresWithoutAScreen) {
  struct Case {
    const char* what;
    Convert convert;
    std::string source;
    Bytes bytes;
    std::string out_dir;
    std::string path;
    Bytes output;
    std::string line;
  };
  // 81 is odd and no multiple of 4, so one input tries both the pad byte and a broken last frame.
  // A WAV of it has 44 + 81 + 1 = 126 bytes, a mono MEL 24 + 81 = 105.
  const Bytes data = Ramp(81, 3);
  Bytes second;  // the second sample of each whole frame of data
  // The bound k + 4 <= 81 lets k run from 0 to 76, which gives 20 whole frames and 40 bytes. The
  // byte left over at 80 belongs to no frame and is dropped.
  for (size_t k = 0; k + 4 <= data.size(); k += 4) second.insert(second.end(), {data[k + 2], data[k + 3]});
  // A 24-byte header of six little-endian 32-bit values, the second of them -1 for a random rate.
  // It serves twice: as a source, where the WAV gets 22050 instead, and as the header expected
  // from the stereo conversion, where the 11025 passed in leaves no trace.
  Bytes mel_random = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0};
  mel_random.insert(mel_random.end(), data.begin(), data.end());
  // The fixture's default header holds another rate, so its low bytes are overwritten below. Bytes
  // 4 to 7 hold the rate, lowest byte first, and 0x5622 is 22050.
  Bytes mel_mono = Mel_File({}, {});
  // The form's presets for a 22050 Hz source.
  mel_mono[4] = 0x22;
  mel_mono[5] = 0x56;
  mel_mono[6] = 0;
  mel_mono.insert(mel_mono.end(), data.begin(), data.end());
  const Case cases[] = {
      {"MUS to WAV, mono", Mus_To_Wav, "SONG.MUS", data, "", "SONG.WAV", Expected_Wav(1, 22050, data),
       "Wrote SONG.WAV: 126 bytes, 22050 Hz mono, 0.00 sec"},
      {"MUS to WAV, stereo by its name, into a folder", Mus_To_Wav, "XPLAY.MUS", data, "out", "out/XPLAY.WAV",
       Expected_Wav(2, 22050, data), "Wrote XPLAY.WAV: 126 bytes, 22050 Hz stereo, 0.00 sec"},
      {"MEL to WAV, its own read of the rate", Mel_To_Wav, "BOOM.MEL", Mel_File({5, 11025, 0, 0, 1, 6}, data),
       "out/", "out/BOOM.WAV", Expected_Wav(1, 11025, data), "Wrote BOOM.WAV: 126 bytes, 11025 Hz mono, 0.00 sec"},
      {"MEL to WAV, a random rate", Mel_To_Wav, "R.MEL", mel_random, "", "R.WAV", Expected_Wav(1, 22050, data),
       "Wrote R.WAV: 126 bytes, 22050 Hz mono, 0.00 sec"},
      {"WAV to MUS", Wav_To_Mus, "S.WAV", Wav_File({}, data), "", "S.MUS", data,
       "Wrote S.MUS: 81 bytes, 22050 Hz mono, 0.00 sec"},
      {"WAV to MEL, mono", Wav_To_Mel(), "S.WAV", Wav_File({}, data), "", "S.MEL", mel_mono,
       "Wrote S.MEL: 105 bytes, 22050 Hz mono, 0.00 sec"},
      {"WAV to MEL, stereo keeps the second channel, a random rate", Wav_To_Mel({11025, 3, 2, 9, 0, 7}), "S.WAV",
       Wav_File({1, 2, 22050, 16}, data), "", "S.MEL",
       [&] {
         // Keeps the 24 header bytes, drops the mono samples and appends the second channel: 24 +
         // 40 = 64 bytes, the figure in the line expected below.
         Bytes b = mel_random;
         b.resize(24);
         b.insert(b.end(), second.begin(), second.end());
         return b;
       }(),
       "Wrote S.MEL: 64 bytes, random 2-9 Hz mono"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    // The paths here are relative, so the temporary directory has to exist before this folder and
    // the source are made. The folder is there in each case, even when the output does not go into
    // it, which keeps the file count below the same.
    std::filesystem::create_directory("out");
    Write_File(c.source, c.bytes);
    // Taken before the conversion and compared after it, so a descriptor left open on either file
    // shows up.
    const int fds = Open_Fd_Count();
    // An empty hook: the conversion has to work with nobody listening.
    const convert::Conversion_Result r = c.convert(c.source, c.out_dir, {});
    EXPECT_TRUE(r.ok) << r.cause;
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.path, c.path);
    // The reported size is that of the whole file, with header and pad byte, not of the samples
    // alone.
    EXPECT_EQ(r.written.bytes, c.output.size());
    EXPECT_EQ(convert::Written_Text(r.written), c.line);
    EXPECT_EQ(Read_File(c.path), c.output);
    EXPECT_EQ(Read_File(c.source), c.bytes);
    EXPECT_EQ(Open_Fd_Count(), fds);
    // The source, the folder and the output make three wherever the output lands. A temporary file
    // left behind would make four.
    EXPECT_EQ(List(".").size() + List("out").size(), 3u);
    // The length is tested first because the subtraction would wrap round on a shorter path.
    // Outputs that are not WAV have no header for libsndfile to read and skip this part.
    if (c.path.size() > 4 && c.path.substr(c.path.size() - 4) == ".WAV") {
      const Sndfile_Info back = Read_With_Sndfile(c.path);
      ASSERT_TRUE(back.opened);
      EXPECT_EQ(back.sample_rate, int(r.written.rate));
      EXPECT_EQ(back.channels, int(r.written.channels));
    }
  }
}

TEST(Conversions, AFailureGivesTheBoxsCauseAndLeavesNoOutput) {
  struct Case {
    const char* what;
    Convert convert;
    std::string source;
    // No value means that no source is written, which differs from an empty source file.
    std::optional<Bytes> bytes;
    std::string out_dir;
    const char* cause;
  };
  // Several sources sit just past a limit. 23 bytes is one short of a MEL header, and a rate of 1
  // << 30 at 2 bytes a sample gives a byte rate of 2^31, one more than a signed 32-bit value
  // holds.
  const Case cases[] = {
      {"a missing source", Mus_To_Wav, "GONE.MUS", std::nullopt, "", "File not found."},
      {"a missing output folder", Wav_To_Mus, "S.WAV", Wav_File({}, Ramp(8)), "nowhere", "File not found."},
      {"a folder with the output's name", Mus_To_Wav, "S.MUS", Ramp(8), "taken", "Is a directory."},
      {"the output is the source", Wav_To_Mus, "S.MUS", Wav_File({}, Ramp(8)), "", "Would overwrite its own source."},
      {"a MEL too short for its own read", Mel_To_Wav, "S.MEL", Ramp(23), "", "Too short to be a MEL file."},
      {"a MEL rate no WAV can state", Mel_To_Wav, "S.MEL", Mel_File({0, 1 << 30, 0, 0, 1, 0}, Ramp(8)), "",
       "No WAV file can state this sample rate."},
      {"a WAV that lost its data chunk", Wav_To_Mel(), "S.WAV", Bytes{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E',
       'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 'L', 'I', 'S', 'T', 0, 0, 0, 0},
       "", "The source changed while it was read."},
      // Callers refuse such a source first; one refused here has changed
      // since, and a MEL of the header alone is no sound.
      {"a WAV to MEL source of 8 bits", Wav_To_Mel(), "S.WAV", Wav_File({1, 1, 22050, 8}, Ramp(100)), "",
       "The source changed while it was read."},
      {"a WAV to MEL source of 3 channels", Wav_To_Mel(), "S.WAV", Wav_File({1, 3, 22050, 16}, Ramp(120)), "",
       "The source changed while it was read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    // A folder now occupies the name S.WAV inside taken, so a conversion sent there cannot put its
    // file in place.
    std::filesystem::create_directories("taken/S.WAV");
    if (c.bytes) Write_File(c.source, *c.bytes);
    // Listed after the source is written, so the comparisons below show just what the conversion
    // added or removed.
    const std::vector<std::string> before = List("."), before_taken = List("taken");
    const convert::Conversion_Result r = c.convert(c.source, c.out_dir, {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.stopped);
    EXPECT_FALSE(r.written.done);
    EXPECT_EQ(r.cause, c.cause);
    // The failure is carried as a value and as text, and the two must tell the same cause.
    EXPECT_EQ(convert::Cause_Text(r.failure), c.cause);
    EXPECT_EQ(List("."), before);
    EXPECT_EQ(List("taken"), before_taken);
    if (c.bytes) {
      // This matters most where the output would be the source itself: the refusal must come
      // before the file is opened for writing.
      EXPECT_EQ(Read_File(c.source), c.bytes);
    }
  }
}

constexpr uint64_t MiB = convert::Break_Poll_Bytes;

// The hook hears the start once with the total, then a block after the read
// that passes each further MiB (the first block is cut short by the
// output's header, so the later ones end 44 bytes short of a MiB) and one
// at the end, in order, the last with done == total.
TEST(Progress_Hook, StartedOnceWithTheTotalThenBlocksInOrderEndingAtTheTotal) {
  // In the 2.5 MiB case the first read ends at MiB - 44, short of a MiB, and is not reported. The
  // next ends at 2 MiB - 44 and is, the third passes 2 MiB at the end of the data, and the closing
  // call repeats that figure. Hence three calls, the last two equal.
  struct Case {
    const char* what;
    Convert convert;
    std::string source;
    Bytes bytes;
    bool measure;
    uint64_t total;
    std::vector<uint64_t> done;
  };
  // The figures count source bytes, not output bytes: the stereo case ends at MiB + 6 though the
  // MEL gets about half of that. An empty source still has its one closing call, at 0.
  const Case cases[] = {
      {"an empty MUS", Mus_To_Wav, "S.MUS", {}, true, 0, {0}},
      {"a short MUS", Mus_To_Wav, "S.MUS", Ramp(85), true, 85, {85}},
      {"a MUS of 2.5 MiB", Mus_To_Wav, "S.MUS", Ramp(5 * MiB / 2), true, 5 * MiB / 2, {2 * MiB - 44, 5 * MiB / 2, 5 * MiB / 2}},
      {"a MEL", Mel_To_Wav, "S.MEL", Mel_File({}, Ramp(MiB + 1)), true, MiB + 1, {MiB + 1, MiB + 1}},
      {"a WAV into MUS", Wav_To_Mus, "S.WAV", Wav_File({}, Ramp(100)), true, 100, {100}},
      {"stereo WAV into MEL", Wav_To_Mel(), "S.WAV", Wav_File({1, 2, 22050, 16}, Ramp(MiB + 6)), true, MiB + 6,
       {MiB + 6, MiB + 6}},
      // Unmeasured: a WAV's stated data size, nothing for a MUS.
      {"a WAV, unmeasured", Wav_To_Mus, "S.WAV", Wav_File({}, Ramp(100)), false, 100, {100}},
      {"a MUS, unmeasured", Mus_To_Wav, "S.MUS", Ramp(85), false, 0, {85}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    Write_File(c.source, c.bytes);
    Heard heard;
    const convert::Conversion_Result r = c.convert(c.source, "", Listening(heard, c.measure));
    ASSERT_TRUE(r.ok) << r.cause;
    EXPECT_EQ(heard.calls, "S" + std::string(c.done.size(), 'B'));
    EXPECT_EQ(heard.total, c.total);
    // The total must not change between blocks, even when it is 0 because it was not measured.
    EXPECT_EQ(heard.totals, std::vector<uint64_t>(c.done.size(), c.total));
    EXPECT_EQ(heard.done, c.done);
    EXPECT_EQ(r.copied, c.done.back());
  }
}

// The hook hears nothing of a conversion that fails before its copy, and
// nothing of one that moves no samples but the start.
TEST(Progress_Hook, NothingBeforeTheCopy) {
  Temp_Dir dir;
  // A record for each conversion, so a call from one cannot be taken for a call from the other.
  // Both ask for a measured total, which must not be announced before the copy starts either.
  Heard missing, refused;
  EXPECT_FALSE(convert::Convert_Mus_To_Wav("GONE.MUS", "", Listening(missing, true)).ok);
  EXPECT_EQ(missing.calls, "");
  Write_File("S.WAV", Wav_File({1, 1, 22050, 8}, Ramp(100)));
  EXPECT_FALSE(convert::Convert_Wav_To_Mel("S.WAV", "", {}, Listening(refused, true)).ok);
  EXPECT_EQ(refused.calls, "");
}

// A stop asked at any block, the last included, abandons the output: no
// file, no temporary one, an old file of the output's name as it was.
TEST(Progress_Hook, AStopAskedByTheHookLeavesNothingBehind) {
  struct Case {
    const char* what;
    Convert convert;
    std::string source;
    Bytes bytes;
    std::string output;
    int stop_at;
    // The string ends with the block that asked to stop, so it also proves that the hook is not
    // called again afterwards.
    std::string calls;
  };
  // The first source is 2 MiB + 40 bytes, so its first report at 2 MiB - 44 leaves 84 bytes
  // uncopied. The MEL of exactly one MiB reports once on reaching the MiB and once at its end, so
  // stopping at index 1 stops at the very last call.
  const Case cases[] = {
      {"MUS to WAV at its first MiB", Mus_To_Wav, "S.MUS", Ramp(2 * MiB + 40), "S.WAV", 0, "SB"},
      {"MUS to WAV at its end", Mus_To_Wav, "S.MUS", Ramp(100), "S.WAV", 0, "SB"},
      {"MEL to WAV at its end", Mel_To_Wav, "S.MEL", Mel_File({}, Ramp(MiB)), "S.WAV", 1, "SBB"},
      {"WAV to MUS at its end", Wav_To_Mus, "S.WAV", Wav_File({}, Ramp(100)), "S.MUS", 0, "SB"},
      {"stereo WAV to MEL at its first MiB", Wav_To_Mel(), "S.WAV", Wav_File({1, 2, 22050, 16}, Ramp(2 * MiB)),
       "S.MEL", 0, "SB"},
      {"mono WAV to MEL at its end", Wav_To_Mel(), "S.WAV", Wav_File({}, Ramp(10)), "S.MEL", 0, "SB"},
  };
  // Its 30 bytes match no output here in length, so a replaced or partly written file cannot pass
  // for the old one.
  const Bytes old = Ramp(30, 7);
  for (const Case& c : cases) {
    for (const bool over_old : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (over_old ? ", over an old file" : ""));
      Temp_Dir dir;
      Write_File(c.source, c.bytes);
      if (over_old) Write_File(c.output, old);
      // Includes the old file when there is one, so the listing must match whether or not the
      // output's name was taken.
      const std::vector<std::string> before = List(".");
      const int fds = Open_Fd_Count();
      Heard heard;
      heard.stop_at = c.stop_at;
      const convert::Conversion_Result r = c.convert(c.source, "", Listening(heard, false));
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(r.stopped);
      EXPECT_FALSE(r.written.done);
      // A stop is not ok, but it has its own flag and cause, which set it apart from a failure.
      EXPECT_EQ(r.failure.cause, convert::Cause::Stopped);
      EXPECT_EQ(r.cause, "Stopped.");
      EXPECT_EQ(heard.calls, c.calls);
      EXPECT_EQ(List("."), before);
      EXPECT_EQ(Open_Fd_Count(), fds);
      if (over_old) {
        EXPECT_EQ(Read_File(c.output), old);
      }
    }
  }
}

TEST(Output_Path, TheCurrentDirectoryOrTheFolderGiven) {
  // An empty folder means the current directory, so no slash is put in front, which would name the
  // root. A slash is added just when the folder does not already end in one, and so "/" gives
  // "/A.WAV" with a single slash.
  EXPECT_EQ(convert::Output_Path("", "A.WAV"), "A.WAV");
  EXPECT_EQ(convert::Output_Path("out", "A.WAV"), "out/A.WAV");
  EXPECT_EQ(convert::Output_Path("out/", "A.WAV"), "out/A.WAV");
  EXPECT_EQ(convert::Output_Path("/", "A.WAV"), "/A.WAV");
}

}  // namespace
