// Every way a conversion can fail: each file step failing in turn, an
// output name that is taken, the output being the source itself, a source
// that shrinks after its pre-read, and sources too short for their screen.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "convert/mel_header.h"
#include "convert/mel_to_wav.h"
#include "convert/records.h"
#include "convert/wav_header.h"
#include "convert/wav_to_mus.h"
#include "testing/failing_files.h"
#include "platform/files.h"
#include "support/converter_runs.h"
#include "testing/headless_start.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_layouts.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

using namespace testing_support;
using testbed::Start_Headless;
using toolkit::Key_Esc;
using toolkit::Key_F10;

namespace {

const testbed::Failing_State& Steps() { return testbed::failing; }

// Puts the failing layer (over the real one) in place for one run.
struct Failing_Run {
  explicit Failing_Run(long fail_at) {
    platform::files = &testbed::Failing_Files(platform::Posix_Files(), fail_at);
  }
  ~Failing_Run() { platform::files = &platform::Posix_Files(); }
};

// The last step that was not a close: where the conversion stopped.
std::string Last_Working_Step() {
  const auto& t = Steps().trace;
  for (auto it = t.rbegin(); it != t.rend(); ++it)
    if (*it != "close") return *it;
  return "";
}

struct Sweep_Case {
  Converter converter;
  std::string source;
  Bytes bytes;
  std::string output;
  Bytes finished;       // the output of a run without failure
  Bytes unfinished;     // the same with both WAV sizes still 0
  size_t pre_read_steps;
  std::vector<std::string> clean_trace;
};

std::vector<std::string> Copy_Steps(size_t blocks) {
  std::vector<std::string> t;
  for (size_t k = 0; k < blocks; ++k) t.insert(t.end(), {"at_end", "read_up_to", "write"});
  t.push_back("at_end");
  return t;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> t;
  for (const auto& p : parts) t.insert(t.end(), p.begin(), p.end());
  return t;
}

std::vector<Sweep_Case> Sweep_Cases() {
  const Bytes data = Ramp(81, 5);  // two full blocks and one of 1 byte
  const std::vector<std::string> finish = {"seek", "write", "size", "seek", "write", "close", "close"};
  const std::vector<std::string> chunk_walk = {"read_exact", "size", "seek",       "read_exact", "read_exact",
                                               "seek",       "read_exact", "seek", "read_exact"};
  return {
      {Converter::Mus_To_Wav, "S.MUS", data, "S.WAV", Expected_Wav(1, 22050, data), Expected_Wav(1, 22050, data, false),
       2, Join({{"open_read", "close", "open_read", "create", "write"}, Copy_Steps(3), finish})},
      {Converter::Mel_To_Wav, "S.MEL", Mel_File({0, -1, 8000, 9000, 2, 0}, data), "S.WAV",
       Expected_Wav(1, 22050, data), Expected_Wav(1, 22050, data, false), 3,
       Join({{"open_read", "read_exact", "close", "open_read", "create", "write", "read_exact"}, Copy_Steps(3),
             finish})},
      {Converter::Wav_To_Mus, "S.WAV", Wav_File({1, 1, 22050, 16}, data), "S.MUS", data, data, 3,
       Join({{"open_read", "read_exact", "close", "open_read", "create", "read_exact"}, Copy_Steps(3),
             {"close", "close"}})},
      // The chunk walk: the header read, the size, then a seek and a read
      // for each chunk header (and one for the format chunk's body); the
      // copy seeks to the data and stops before the LIST after it.
      {Converter::Wav_To_Mus, "S.WAV",
       Riff_File({{"fmt ", Format_Body(1)}, {"LIST", Ramp(26)}, {"data", data}, {"LIST", Ramp(26)}}), "S.MUS", data,
       data, 11, Join({{"open_read"}, chunk_walk, {"close", "open_read", "create"}, chunk_walk, {"seek"},
                       Copy_Steps(3), {"close", "close"}})},
  };
}

bool Is_Prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(Step_Failures, EachStepOfEachConversionFailingInTurnStopsItCleanly) {
  for (const Sweep_Case& c : Sweep_Cases()) {
    SCOPED_TRACE(Converter_Title(c.converter));
    for (long n = 1;; ++n) {
      ASSERT_LT(n, 100) << "the run never got through";
      Temp_Dir dir;
      Write_File(c.source, c.bytes);
      const int fds = Open_Fd_Count();
      platform::Grid before;
      {
        Failing_Run run(n);
        before = Run_Converter(c.converter, c.source, {Key_F10, Key_Esc});
      }
      EXPECT_EQ(Open_Fd_Count(), fds);
      EXPECT_TRUE(Steps().open.empty());
      EXPECT_EQ(Read_File(c.source), c.bytes);
      EXPECT_EQ(toolkit::Screen, before);
      if (Steps().steps < n) {
        // Nothing failed: the whole run, step by step, and its output.
        EXPECT_FALSE(convert::Open_Failed);
        EXPECT_EQ(Steps().trace, c.clean_trace);
        EXPECT_EQ(Read_File(c.output), c.finished);
        break;
      }
      const std::string failed = Steps().trace[size_t(n - 1)];
      SCOPED_TRACE("step " + std::to_string(n) + " " + failed);
      EXPECT_TRUE(convert::Open_Failed);
      EXPECT_TRUE(Error_Box_Was_Shown());
      // No step runs after the failure but the closes of what is open.
      for (size_t k = size_t(n); k < Steps().trace.size(); ++k) EXPECT_EQ(Steps().trace[k], "close");
      if (size_t(n) <= c.pre_read_steps) {
        EXPECT_FALSE(Converter_Was_Shown(c.converter));
        EXPECT_EQ(List("."), std::vector<std::string>{c.source});
        continue;
      }
      EXPECT_TRUE(Converter_Was_Shown(c.converter));
      const auto done = Steps().trace.begin() + (n - 1);
      const bool created = std::find(Steps().trace.begin(), done, "create") != done;
      const auto out = Read_File(c.output);
      if (!created) {
        EXPECT_FALSE(out.has_value());
        continue;
      }
      ASSERT_TRUE(out.has_value());
      // Only a WAV output has a finishing, and it starts with its seek.
      const bool has_finishing = c.finished != c.unfinished;
      if (!has_finishing || std::find(Steps().trace.begin(), done, "seek") == done) {
        // Stopped before the finishing: all that was written, sizes still 0.
        EXPECT_EQ(out->size(), Steps().written);
        EXPECT_TRUE(Is_Prefix(*out, c.unfinished));
      } else {
        ASSERT_EQ(out->size(), c.finished.size());
        EXPECT_TRUE(std::equal(out->begin() + 44, out->end(), c.finished.begin() + 44));
        for (size_t at : {size_t(4), size_t(40)}) {
          const uint32_t v = Le32(*out, at);
          EXPECT_TRUE(v == 0 || v == Le32(c.finished, at)) << at;
        }
      }
    }
  }
}

struct Collision_Case {
  Converter converter;
  std::string source;
  Bytes bytes;
  std::string output;
};

std::vector<Collision_Case> Collision_Cases() {
  return {
      {Converter::Mus_To_Wav, "C.MUS", Ramp(90), "C.WAV"},
      {Converter::Mel_To_Wav, "C.MEL", Mel_File({}, Ramp(90)), "C.WAV"},
      {Converter::Wav_To_Mus, "C.WAV", Wav_File({}, Ramp(90)), "C.MUS"},
  };
}

TEST(Taken_Output_Names, ADirectoryWithTheOutputsNameFailsAtCreateAndStaysAsItWas) {
  for (const Collision_Case& c : Collision_Cases()) {
    SCOPED_TRACE(c.source);
    Temp_Dir dir;
    Write_File(c.source, c.bytes);
    std::filesystem::create_directory(c.output);
    Write_File(c.output + "/keep", Ramp(3));
    const int fds = Open_Fd_Count();
    {
      Failing_Run observe(0);
      Run_Converter(c.converter, c.source, {Key_F10, Key_Esc});
    }
    EXPECT_EQ(Last_Working_Step(), "create");
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_TRUE(Error_Box_Was_Shown());
    EXPECT_FALSE(Wait_Box_Was_Shown());
    EXPECT_EQ(Open_Fd_Count(), fds);
    EXPECT_TRUE(Is_Directory(c.output));
    EXPECT_EQ(List(c.output), std::vector<std::string>{"keep"});
    EXPECT_EQ(Read_File(c.source), c.bytes);
  }
}

// Tests run as root, which may replace any file; the failing create stands
// in for a read-only file, and where the tests run as another user a real
// read-only file is tried as well.
TEST(Taken_Output_Names, AFileThatCannotBeReplacedFailsAtCreateAndKeepsItsBytes) {
  for (const Collision_Case& c : Collision_Cases()) {
    SCOPED_TRACE(c.source);
    const Bytes old = Ramp(500, 77);
    {
      Temp_Dir dir;
      Write_File(c.source, c.bytes);
      Write_File(c.output, old);
      long create_step = 0;
      {
        Failing_Run count(0);
        Run_Converter(c.converter, c.source, {Key_Esc});  // pre-read only
        create_step = Steps().steps + 2;                  // then open_read, create
      }
      {
        Failing_Run run(create_step);
        Run_Converter(c.converter, c.source, {Key_F10, Key_Esc});
      }
      EXPECT_EQ(Steps().trace[size_t(create_step - 1)], "create!");
      EXPECT_TRUE(convert::Open_Failed);
      EXPECT_TRUE(Error_Box_Was_Shown());
      EXPECT_EQ(Read_File(c.output), old);
      EXPECT_EQ(Read_File(c.source), c.bytes);
    }
    if (::geteuid() != 0) {
      Temp_Dir dir;
      Write_File(c.source, c.bytes);
      Write_File(c.output, old);
      ::chmod(c.output.c_str(), 0444);
      Run_Converter(c.converter, c.source, {Key_F10, Key_Esc});
      EXPECT_TRUE(convert::Open_Failed);
      EXPECT_EQ(Read_File(c.output), old);
    }
  }
}

TEST(Same_File_Guard, AnOutputThatIsTheSourceItselfStopsAtCreateAndLeavesTheSourceWhole) {
  struct Case {
    Converter converter;
    std::string source;
    Bytes bytes;
    std::string link;  // another name made for the source first, if any
  };
  const Case cases[] = {
      // A MUS file named like a WAV: its output name is its own.
      {Converter::Mus_To_Wav, "X.WAV", Ramp(100), ""},
      {Converter::Mus_To_Wav, "./X.WAV", Ramp(100), ""},
      {Converter::Mel_To_Wav, "./X.WAV", Mel_File({}, Ramp(100)), ""},
      {Converter::Wav_To_Mus, "X.MUS", Wav_File({}, Ramp(100)), ""},
      // The same file under another name: a hard link in the current directory.
      {Converter::Mus_To_Wav, "sub/Y.MUS", Ramp(100), "Y.WAV"},
      {Converter::Wav_To_Mus, "sub/Y.WAV", Wav_File({}, Ramp(100)), "Y.MUS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Temp_Dir dir;
    std::filesystem::create_directory("sub");
    Write_File(c.source, c.bytes);
    if (!c.link.empty()) {
      ASSERT_EQ(::link(c.source.c_str(), c.link.c_str()), 0);
    }
    const int fds = Open_Fd_Count();
    {
      Failing_Run observe(0);
      Run_Converter(c.converter, c.source, {Key_F10, Key_Esc});
    }
    EXPECT_EQ(Last_Working_Step(), "create");
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_TRUE(Error_Box_Was_Shown());
    EXPECT_EQ(Open_Fd_Count(), fds);
    EXPECT_EQ(Read_File(c.source), c.bytes);
  }
}

TEST(Shrunk_Source, ASourceCutShortAfterItsPreReadFailsAtTheHeaderRead) {
  struct Case {
    Converter converter;
    std::string source;
    Bytes bytes;
    size_t cut_to;
    std::string output;
    Bytes output_left;
  };
  const Case cases[] = {
      {Converter::Wav_To_Mus, "W.WAV", Wav_File({}, Ramp(100)), 43, "W.MUS", {}},
      {Converter::Wav_To_Mus, "W.WAV", Wav_File({}, Ramp(100)), 0, "W.MUS", {}},
      {Converter::Mel_To_Wav, "M.MEL", Mel_File({}, Ramp(100)), 23, "M.WAV", Expected_Wav(1, 11025, {}, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " cut to " + std::to_string(c.cut_to));
    Temp_Dir dir;
    Write_File(c.source, c.bytes);
    Start_Headless({Key_Esc});
    convert::Source_Name = c.source;
    if (c.converter == Converter::Wav_To_Mus) convert::Read_Wav_Header();
    else convert::Read_Mel_Header();
    ASSERT_FALSE(convert::Open_Failed);
    std::filesystem::resize_file(c.source, c.cut_to);
    {
      Failing_Run observe(0);
      if (c.converter == Converter::Wav_To_Mus) convert::Wav_To_Mus();
      else convert::Mel_To_Wav();
    }
    EXPECT_EQ(Last_Working_Step(), "read_exact");
    EXPECT_TRUE(Steps().open.empty());
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_TRUE(Error_Box_Was_Shown());
    EXPECT_EQ(Read_File(c.output), c.output_left);
  }
}

TEST(Pre_Read, SourcesTooShortOrMissingGiveTheErrorBoxAndNoScreen) {
  struct Case {
    Converter converter;
    std::string source;
    std::optional<Bytes> bytes;  // none: the file is not there
  };
  const Case cases[] = {
      {Converter::Wav_To_Mus, "S.WAV", Ramp(43)},
      {Converter::Wav_To_Mus, "S.WAV", Bytes{}},
      {Converter::Wav_To_Mus, "S.WAV", std::nullopt},
      {Converter::Mel_To_Wav, "S.MEL", Ramp(23)},
      {Converter::Mel_To_Wav, "S.MEL", std::nullopt},
      {Converter::Mus_To_Wav, "S.MUS", std::nullopt},
      {Converter::Mus_To_Wav, "sub", std::nullopt},  // a directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + (c.bytes ? std::to_string(c.bytes->size()) : "missing"));
    Temp_Dir dir;
    std::filesystem::create_directory("sub");
    if (c.bytes) Write_File(c.source, *c.bytes);
    const int fds = Open_Fd_Count();
    const platform::Grid before = Run_Converter(c.converter, c.source, {Key_Esc});
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_TRUE(Error_Box_Was_Shown());
    EXPECT_FALSE(Converter_Was_Shown(c.converter));
    EXPECT_EQ(toolkit::Screen, before);
    EXPECT_EQ(Open_Fd_Count(), fds);
    EXPECT_EQ(List(".").size(), c.bytes ? 2u : 1u);
    if (c.bytes) {
      EXPECT_EQ(Read_File(c.source), c.bytes);
    }
  }
}

TEST(Pre_Read, AFailedPreReadLeavesTheRecordAsItWas) {
  Temp_Dir dir;
  Write_File("SHORT.MEL", Ramp(23, 1));
  Start_Headless({Key_Esc});
  platform::Set(convert::Mel_Header.head, 1234);
  platform::Set(convert::Mel_Header.tail, -99);
  const convert::Mel_Header_Record kept = convert::Mel_Header;
  convert::Source_Name = "SHORT.MEL";
  convert::Read_Mel_Header();
  EXPECT_TRUE(convert::Open_Failed);
  EXPECT_EQ(std::memcmp(&convert::Mel_Header, &kept, sizeof kept), 0);
}

}  // namespace
