// The copies in large blocks: the bytes at every size around a block edge,
// the stereo reduction against a plain reference, the output's blocks set
// aside before the copy (and a file system that cannot), and the source's
// end fixed by the size query just before it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "platform/files/files.h"
#include "support/converter_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/failing_files.h"
#include "toolkit/keys.h"

using namespace testing_support;

namespace {

constexpr size_t B = convert::Block_Bytes;

// Bytes that do not repeat with any power-of-two period, so a block put in
// the wrong place, or a byte dropped or doubled at an edge, shows.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + i / 251 + i / 65521) & 0xFF);
  return b;
}

// The stereo reduction as plainly as it can be said: the third and fourth
// byte of every whole 4-byte frame.
Bytes Second_Of_Each_Frame(const Bytes& data) {
  Bytes out;
  for (size_t f = 0; f + 4 <= data.size(); f += 4) {
    out.push_back(data[f + 2]);
    out.push_back(data[f + 3]);
  }
  return out;
}

struct Edge_Case {
  const char* what;
  std::string source;
  std::function<Bytes(const Bytes&)> source_bytes;
  std::function<convert::Conversion_Result(const std::string&)> convert;
  std::string output;
  std::function<Bytes(const Bytes&)> expected;
  bool wav_output;
};

std::vector<Edge_Case> Edge_Cases() {
  const Mel_Fields mel_out{0, 22050, 0, 0, 1, 0};  // what Mel_Values{} writes
  return {
      {"MUS to WAV", "E.MUS", [](const Bytes& d) { return d; },
       [](const std::string& s) { return convert::Convert_Mus_To_Wav(s, ""); }, "E.WAV",
       [](const Bytes& d) { return Expected_Wav(1, 22050, d); }, true},
      {"MEL to WAV", "E.MEL", [](const Bytes& d) { return Mel_File({}, d); },
       [](const std::string& s) { return convert::Convert_Mel_To_Wav(s, ""); }, "E.WAV",
       [](const Bytes& d) { return Expected_Wav(1, 11025, d); }, true},
      {"WAV to MUS", "E.WAV", [](const Bytes& d) { return Wav_File({}, d); },
       [](const std::string& s) { return convert::Convert_Wav_To_Mus(s, ""); }, "E.MUS",
       [](const Bytes& d) { return d; }, false},
      {"WAV to MEL, mono", "E.WAV", [](const Bytes& d) { return Wav_File({}, d); },
       [](const std::string& s) { return convert::Convert_Wav_To_Mel(s, "", {}); }, "E.MEL",
       [mel_out](const Bytes& d) { return Mel_File(mel_out, d); }, false},
      {"WAV to MEL, stereo", "E.WAV", [](const Bytes& d) { return Wav_File({1, 2, 22050, 16}, d); },
       [](const std::string& s) { return convert::Convert_Wav_To_Mel(s, "", {}); }, "E.MEL",
       [mel_out](const Bytes& d) { return Mel_File(mel_out, Second_Of_Each_Frame(d)); }, false},
  };
}

TEST(Block_Edges, EveryConversionGivesTheSameBytesAtEverySizeAroundABlock) {
  const size_t sizes[] = {0, 1, 2, 3, B - 1, B, B + 1, 3 * B + 3};
  for (const Edge_Case& c : Edge_Cases()) {
    for (const size_t n : sizes) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " data bytes");
      Temp_Dir dir;
      const Bytes data = Pattern(n);
      Write_File(c.source, c.source_bytes(data));
      const convert::Conversion_Result r = c.convert(c.source);
      ASSERT_TRUE(r.ok) << r.cause;
      EXPECT_EQ(r.copied, n);
      const Bytes expected = c.expected(data);
      EXPECT_EQ(r.written.bytes, expected.size());
      EXPECT_TRUE(Read_File(c.output) == expected);
      if (c.wav_output) {
        const Sndfile_Info back = Read_With_Sndfile(c.output);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.frames, (long long)(n / 2));
        EXPECT_TRUE(back.pcm == Bytes(data.begin(), data.begin() + long(n / 2 * 2)));
      }
    }
  }
}

// The reduction of one block, at any length and from any alignment of its
// source, against the plain reference.
TEST(Block_Edges, TheStereoReductionOfABlockIsTheSecondSampleOfEachWholeFrame) {
  const Bytes source = Pattern(4 * 64 + 8);
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t n = 0; n + offset <= source.size(); ++n) {
      const Bytes in(source.begin() + long(offset), source.begin() + long(offset + n));
      Bytes out(n / 2 + 8, 0xEE);
      const size_t written = convert::Keep_Second_Samples(source.data() + offset, n, out.data());
      ASSERT_EQ(written, n / 4 * 2) << n;
      const Bytes expected = Second_Of_Each_Frame(in);
      ASSERT_TRUE(Bytes(out.begin(), out.begin() + long(written)) == expected) << offset << " " << n;
      // Nothing written past what it returns.
      for (size_t k = written; k < out.size(); ++k) ASSERT_EQ(out[k], 0xEE) << n;
    }
  }
}

struct Failing_Run {
  explicit Failing_Run(long fail_at, int error = 0) {
    platform::files = &testbed::Failing_Files(platform::Posix_Files(), fail_at, error);
  }
  ~Failing_Run() { platform::files = &platform::Posix_Files(); }
};

// Where the reserve step comes in a run without failure.
long Reserve_Step(Converter converter, const std::string& source) {
  Failing_Run count(0);
  Run_Converter(converter, source, {toolkit::Key_F10, toolkit::Key_Esc});
  const auto& t = testbed::failing.trace;
  for (size_t k = 0; k < t.size(); ++k)
    if (t[k] == "reserve") return long(k + 1);
  return 0;
}

// A file system that cannot set blocks aside still gets its output, the
// same bytes; one that has no room for them, or a file size it cannot
// take, stops the conversion before its wait box, with the cause and
// nothing left but the old file of the output's name.
TEST(Reserve, UnsupportedIsSkippedAndAFullDiskFailsBeforeTheWaitBox) {
  struct Converter_Case {
    Converter converter;
    std::string source;
    Bytes bytes;
    std::string output;
    Bytes finished;
  };
  const Bytes data = Pattern(B + 100);
  const std::vector<Converter_Case> converters = {
      {Converter::Mus_To_Wav, "R.MUS", data, "R.WAV", Expected_Wav(1, 22050, data)},
      {Converter::Mel_To_Wav, "R.MEL", Mel_File({}, data), "R.WAV", Expected_Wav(1, 11025, data)},
      {Converter::Wav_To_Mus, "R.WAV", Wav_File({}, data), "R.MUS", data},
      // Twice the bytes, so that the MEL of its second channel is over a
      // block too and has its blocks set aside.
      {Converter::Wav_To_Mel, "R.WAV", Wav_File({1, 2, 22050, 16}, Pattern(2 * B + 200)), "R.MEL",
       Mel_File({0, 22050, 0, 0, 1, 0}, Second_Of_Each_Frame(Pattern(2 * B + 200)))},
  };
  struct Outcome {
    int error;
    const char* cause;  // null: the conversion goes through
  };
  const Outcome outcomes[] = {
      {EOPNOTSUPP, nullptr}, {ENOSYS, nullptr}, {ENOSPC, "Disk full."}, {EFBIG, "File too large."}};
  const Bytes old = Pattern(300);
  for (const Converter_Case& c : converters) {
    for (const Outcome& o : outcomes) {
      SCOPED_TRACE(Converter_Title(c.converter) + " errno " + std::to_string(o.error));
      Temp_Dir dir;
      Write_File(c.source, c.bytes);
      Write_File(c.output, old);
      const long step = Reserve_Step(c.converter, c.source);
      ASSERT_GT(step, 0);
      Write_File(c.output, old);
      {
        Failing_Run run(step, o.error);
        Run_Converter(c.converter, c.source, {toolkit::Key_F10, toolkit::Key_Esc});
      }
      ASSERT_EQ(testbed::failing.trace[size_t(step - 1)], "reserve!");
      EXPECT_TRUE(testbed::failing.open.empty());
      EXPECT_EQ(List(".").size(), 2u);
      EXPECT_EQ(Read_File(c.source), c.bytes);
      if (!o.cause) {
        EXPECT_FALSE(Error_Box_Was_Shown());
        EXPECT_TRUE(Read_File(c.output) == c.finished);
      } else {
        EXPECT_TRUE(Error_Box_Was_Shown());
        EXPECT_EQ(Error_Box_Cause(), o.cause);
        EXPECT_FALSE(Wait_Box_Was_Shown());
        EXPECT_TRUE(Read_File(c.output) == old);
      }
    }
  }
}

// The one name in the folder that starts with a dot: an output's own file;
// or, for an output made without a name, its descriptor's link.
std::string Temp_File() {
  std::string found;
  DIR* d = ::opendir(".");
  while (const dirent* e = d ? ::readdir(d) : nullptr) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name[0] == '.') found = name;
  }
  if (d) ::closedir(d);
  if (!found.empty()) return found;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.find("/#") != std::string::npos && target.find(" (deleted)") != std::string::npos)
      return fd.path().string();
  }
  return "";
}

// On the POSIX layer the blocks are set aside in the output's own file,
// whose size stays what the writes make it, and go with it when it is
// abandoned: a file made without a name and one made under its temporary
// name alike.
TEST(Reserve, ThePosixLayerSetsTheBlocksAsideWithoutChangingTheSize) {
  for (const platform::File_Layer* layer : {&platform::Posix_Files(), &platform::Posix_Named_Files()}) {
    Temp_Dir dir;
    const platform::File_Layer& fs = *layer;
    platform::File_Handle out = platform::No_File;
    ASSERT_TRUE(fs.create("R.MUS", platform::No_File, out));
    if (const platform::File_Step reserved = fs.reserve(out, 4 * B); !reserved) {
      const int error = reserved.fault.error;
      fs.abandon(out);
      if (error == EOPNOTSUPP) GTEST_SKIP() << "this file system sets no blocks aside";
      FAIL() << "reserve: errno " << error;
    }
    const Bytes head = Pattern(100);
    ASSERT_TRUE(fs.write(out, head.data(), head.size()));
    uint64_t size = 0;
    ASSERT_TRUE(fs.size(out, size));
    EXPECT_EQ(size, head.size());
    const std::string temp = Temp_File();
    ASSERT_FALSE(temp.empty());
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_GE(uint64_t(st.st_blocks) * 512, 4 * B);
    EXPECT_EQ(uint64_t(st.st_size), head.size());
    EXPECT_TRUE(fs.abandon(out));
    EXPECT_TRUE(List(".").empty());
  }
}

// The POSIX layer with one change: when the output's blocks are set aside,
// just after the copy's size query, another writer changes the source's
// size.
struct Resizing {
  static inline platform::File_Layer layer;
  static inline std::string source;
  static inline uint64_t new_size = 0;
  static platform::File_Step Reserve(platform::File_Handle h, uint64_t bytes) {
    if (::truncate(source.c_str(), off_t(new_size)) != 0) ADD_FAILURE() << "truncate";
    return platform::Posix_Files().reserve(h, bytes);
  }
  Resizing(const std::string& name, uint64_t to) {
    layer = platform::Posix_Files();
    layer.reserve = Reserve;
    source = name;
    new_size = to;
    platform::files = &layer;
  }
  ~Resizing() { platform::files = &platform::Posix_Files(); }
};

// The size query just before the copy fixes the source's end: bytes the
// source gains after it are not copied, and a source that turns out
// shorter fails as a changed source, leaving nothing.
TEST(Source_End, FixedByTheSizeQueryBeforeTheCopy) {
  const Bytes data = Pattern(2 * B + 10);
  struct Case {
    const char* what;
    int64_t change;  // bytes the source gains (or loses) after the query
    bool ok;
  };
  const Case cases[] = {
      {"grown by a byte", 1, true},
      {"grown by a block", int64_t(B), true},
      {"cut by a byte", -1, false},
      {"cut to its first block", -int64_t(B + 10), false},
      {"cut to its header", -int64_t(2 * B + 10), false},
  };
  for (const Edge_Case& e : Edge_Cases()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.what) + ", " + c.what);
      Temp_Dir dir;
      const Bytes source = e.source_bytes(data);
      Write_File(e.source, source);
      convert::Conversion_Result r;
      {
        Resizing resizing(e.source, uint64_t(int64_t(source.size()) + c.change));
        r = e.convert(e.source);
      }
      EXPECT_EQ(r.ok, c.ok) << r.cause;
      if (c.ok) {
        EXPECT_EQ(r.copied, data.size());
        EXPECT_TRUE(Read_File(e.output) == e.expected(data));
      } else {
        EXPECT_EQ(r.cause, "The source changed while it was read.");
        EXPECT_EQ(List("."), std::vector<std::string>{e.source});
      }
    }
  }
}

}  // namespace
