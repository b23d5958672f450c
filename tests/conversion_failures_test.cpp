// Every way a conversion can fail: each file step failing in turn, an
// output name that is taken, the output being the source itself, a source
// that shrinks after its pre-read, and sources too short for their screen.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "convert/conversion_rules.h"
#include "screens/mel_header.h"
#include "screens/mel_to_wav_screen.h"
#include "convert/records.h"
#include "screens/wav_header.h"
#include "screens/wav_to_mus_screen.h"
#include "testing/failing_files.h"
#include "platform/files/files.h"
#include "support/converter_runs.h"
#include "testing/headless_start.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_layouts.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"
#include "screens/screen_records.h"

using namespace testing_support;
using testbed::Start_Headless;
using toolkit::Key_Esc;
using toolkit::Key_F10;

namespace {

const testbed::Failing_State& Steps() { return testbed::failing; }

// Puts the failing layer (over the real one) in place for one run.
struct Failing_Run {
  explicit Failing_Run(long fail_at, int error = 0) {
    platform::files = &testbed::Failing_Files(platform::Posix_Files(), fail_at, error);
  }
  ~Failing_Run() { platform::files = &platform::Posix_Files(); }
};

// The last step that was not a close or an abandon: where the conversion
// stopped.
std::string Last_Working_Step() {
  const auto& t = Steps().trace;
  for (auto it = t.rbegin(); it != t.rend(); ++it)
    if (*it != "close" && *it != "abandon") return *it;
  return "";
}

struct Sweep_Case {
  Converter converter;
  std::string source;
  Bytes bytes;
  std::string output;
  Bytes finished;       // the output of a run without failure
  size_t pre_read_steps;
  std::vector<std::string> clean_trace;
};

// The copy: the source's size, the output's blocks set aside, then a read
// and a write per block.
std::vector<std::string> Copy_Steps(size_t blocks) {
  std::vector<std::string> t = {"size", "reserve"};
  for (size_t k = 0; k < blocks; ++k) t.insert(t.end(), {"read_exact", "write"});
  return t;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> t;
  for (const auto& p : parts) t.insert(t.end(), p.begin(), p.end());
  return t;
}

std::vector<Sweep_Case> Sweep_Cases() {
  // Two blocks: a full one (cut short by the output's header) and the rest.
  const Bytes data = Ramp(convert::Block_Bytes + 81, 5);
  // The pad byte after the odd-sized data; the sizes went out with the
  // header, from the source's size.
  const std::vector<std::string> finish = {"seek", "write", "close", "commit"};
  const std::vector<std::string> chunk_walk = {"read_exact", "size", "seek",       "read_exact", "read_exact",
                                               "seek",       "read_exact", "seek", "read_exact"};
  return {
      {Converter::Mus_To_Wav, "S.MUS", data, "S.WAV", Expected_Wav(1, 22050, data), 2, Join({{"open_read", "close", "open_read", "size", "create", "write"}, Copy_Steps(2), finish})},
      {Converter::Mel_To_Wav, "S.MEL", Mel_File({0, -1, 8000, 9000, 2, 0}, data), "S.WAV",
       Expected_Wav(1, 22050, data), 3,
       Join({{"open_read", "read_exact", "close", "open_read", "size", "create", "write", "read_exact"}, Copy_Steps(2),
             finish})},
      {Converter::Wav_To_Mus, "S.WAV", Wav_File({1, 1, 22050, 16}, data), "S.MUS", data, 3,
       Join({{"open_read", "read_exact", "close", "open_read", "create", "read_exact"}, Copy_Steps(2),
             {"close", "commit"}})},
      // The chunk walk: the header read, the size, then a seek and a read
      // for each chunk header (and one for the format chunk's body); the
      // copy seeks to the data and stops before the LIST after it.
      {Converter::Wav_To_Mus, "S.WAV",
       Riff_File({{"fmt ", Format_Body(1)}, {"LIST", Ramp(26)}, {"data", data}, {"LIST", Ramp(26)}}), "S.MUS", data,
       11, Join({{"open_read"}, chunk_walk, {"close", "open_read", "create"}, chunk_walk, {"seek"}, Copy_Steps(2),
                 {"close", "commit"}})},
  };
}

// How each step fails in the sweep: with a cause the box then names, or
// with none; onto a fresh name, or onto a file that has the output's name.
struct Sweep_Variant {
  int error;
  const char* cause;
  bool old_output;
};
const Sweep_Variant Sweep_Variants[] = {
    {0, "File not found (Hidden).", false},
    {ENOSPC, "Disk full.", true},
    {EIO, "Read or write error.", false},
};

TEST(Step_Failures, EachStepOfEachConversionFailingInTurnStopsItCleanly) {
  const Bytes old = Ramp(300, 99);
  for (const Sweep_Case& c : Sweep_Cases()) {
    for (const Sweep_Variant& v : Sweep_Variants) {
      SCOPED_TRACE(Converter_Title(c.converter) + " " + v.cause + (v.old_output ? ", over an old output" : ""));
      std::vector<std::string> left = {c.source};
      if (v.old_output) left.push_back(c.output);
      std::sort(left.begin(), left.end());
      for (long n = 1;; ++n) {
        ASSERT_LT(n, 100) << "the run never got through";
        Temp_Dir dir;
        Write_File(c.source, c.bytes);
        if (v.old_output) Write_File(c.output, old);
        const int fds = Open_Fd_Count();
        platform::Grid before;
        {
          Failing_Run run(n, v.error);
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
          EXPECT_EQ(List("."), (std::vector<std::string>{std::min(c.source, c.output), std::max(c.source, c.output)}));
          break;
        }
        // The failing layer records its failed step with a "!" after it.
        const std::string failed = Steps().trace[size_t(n - 1)];
        SCOPED_TRACE("step " + std::to_string(n) + " " + failed);
        ASSERT_TRUE(failed.ends_with("!"));
        EXPECT_TRUE(convert::Open_Failed);
        EXPECT_TRUE(Error_Box_Was_Shown());
        EXPECT_EQ(Error_Box_Cause(), v.cause);
        // No step runs after the failure but the closes of what is open; an
        // output made is abandoned, unless its own commit failed.
        const auto done = Steps().trace.begin() + n;
        const bool created = std::find(Steps().trace.begin(), done, "create") != done;
        for (size_t k = size_t(n); k < Steps().trace.size(); ++k) {
          const bool last = k + 1 == Steps().trace.size();
          EXPECT_EQ(Steps().trace[k], last && created && failed != "commit!" ? "abandon" : "close") << k;
        }
        EXPECT_EQ(Converter_Was_Shown(c.converter), size_t(n) > c.pre_read_steps);
        // The output is finished or absent: here absent, nothing left under
        // another name, and the old file as it was.
        EXPECT_EQ(List("."), left);
        if (v.old_output) {
          EXPECT_EQ(Read_File(c.output), old);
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

// The step at which a conversion creates its output: after the pre-read's
// steps, the open of the source and the create.
long Create_Step(const Collision_Case& c) {
  Failing_Run count(0);
  Run_Converter(c.converter, c.source, {Key_Esc});  // pre-read only
  // The source's open, then the create; a WAV output first asks the
  // source's size, to refuse one too large for a WAV.
  const bool wav_output = c.converter == Converter::Mus_To_Wav || c.converter == Converter::Mel_To_Wav;
  return Steps().steps + (wav_output ? 3 : 2);
}

// An output name that is taken by something the output may not replace, or
// that is the source itself, stops the conversion at the create step, before
// any byte is copied, with the box naming why; nothing in the folder changes.
TEST(Create_Faults, ATakenOrForbiddenOutputNameStopsAtCreateWithItsCause) {
  enum class Setup { Directory, Read_Only_File, Layer_Refuses, Same_Name, Hard_Link, Symlink };
  struct Case {
    const char* what;
    Setup setup;
    int error;  // for Layer_Refuses: what the folder's refusal says
    const char* cause;
  };
  const Case cases[] = {
      {"a directory has the name", Setup::Directory, 0, "Is a directory."},
      // A file without a write bit is refused by its mode, for root too.
      {"a read-only file has the name", Setup::Read_Only_File, 0, "Permission denied."},
      // Root writes into any folder, so the failing layer stands in for the
      // folder that refuses.
      {"the folder may not be written", Setup::Layer_Refuses, EACCES, "Permission denied."},
      {"the folder is on a read-only file system", Setup::Layer_Refuses, EROFS, "Read-only file system."},
      {"the name is the source's", Setup::Same_Name, 0, "Would overwrite its own source."},
      {"the name is a hard link to the source", Setup::Hard_Link, 0, "Would overwrite its own source."},
      {"the name is a symbolic link to the source", Setup::Symlink, 0, "Would overwrite its own source."},
  };
  const Bytes old = Ramp(500, 77);
  for (const Collision_Case& cc : Collision_Cases()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(cc.source + ": " + c.what);
      Temp_Dir dir;
      std::filesystem::create_directory("sub");
      Collision_Case run_case = cc;
      switch (c.setup) {
        case Setup::Directory:
          std::filesystem::create_directory(cc.output);
          Write_File(cc.output + "/keep", Ramp(3));
          break;
        case Setup::Read_Only_File:
          Write_File(cc.output, old);
          ASSERT_EQ(::chmod(cc.output.c_str(), 0444), 0);
          break;
        case Setup::Layer_Refuses: Write_File(cc.output, old); break;
        case Setup::Same_Name:
          // A file of the source's kind named like the output: its output
          // name is its own.
          run_case.source = "./" + cc.output;
          break;
        case Setup::Hard_Link:
        case Setup::Symlink: run_case.source = "sub/" + cc.source; break;
      }
      Write_File(run_case.source, cc.bytes);
      if (c.setup == Setup::Hard_Link) {
        ASSERT_EQ(::link(run_case.source.c_str(), cc.output.c_str()), 0);
      }
      if (c.setup == Setup::Symlink) {
        ASSERT_EQ(::symlink(run_case.source.c_str(), cc.output.c_str()), 0);
      }
      const std::vector<std::string> before = List("."), before_sub = List("sub");
      const int fds = Open_Fd_Count();
      const long create_step = c.setup == Setup::Layer_Refuses ? Create_Step(run_case) : 0;
      {
        Failing_Run run(create_step, c.error);
        Run_Converter(cc.converter, run_case.source, {Key_F10, Key_Esc});
      }
      EXPECT_EQ(Last_Working_Step(), create_step ? "create!" : "create");
      EXPECT_TRUE(convert::Open_Failed);
      EXPECT_EQ(Error_Box_Cause(), c.cause);
      EXPECT_FALSE(Wait_Box_Was_Shown());
      EXPECT_EQ(Open_Fd_Count(), fds);
      EXPECT_EQ(List("."), before);
      EXPECT_EQ(List("sub"), before_sub);
      EXPECT_EQ(Read_File(run_case.source), cc.bytes);
      if (c.setup == Setup::Directory) {
        EXPECT_EQ(List(cc.output), std::vector<std::string>{"keep"});
      }
      if (c.setup == Setup::Read_Only_File || c.setup == Setup::Layer_Refuses) {
        EXPECT_EQ(Read_File(cc.output), old);
      }
    }
  }
}

// A symbolic link with the output's name is written through: the output
// replaces the file it points at, made beside that file, and the link stays.
TEST(Create_Faults, AnOutputNameThatIsASymbolicLinkReplacesItsTarget) {
  for (const Collision_Case& c : Collision_Cases()) {
    SCOPED_TRACE(c.source);
    Temp_Dir dir;
    std::filesystem::create_directory("sub");
    Write_File(c.source, c.bytes);
    Write_File("sub/target", Ramp(500, 77));
    ASSERT_EQ(::symlink("sub/target", c.output.c_str()), 0);
    {
      Failing_Run observe(0);
      Run_Converter(c.converter, c.source, {Key_F10, Key_Esc});
    }
    EXPECT_FALSE(convert::Open_Failed);
    EXPECT_TRUE(std::filesystem::is_symlink(c.output));
    EXPECT_EQ(List("sub"), std::vector<std::string>{"target"});
    const auto written = Read_File("sub/target");
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(*written, Ramp(500, 77));
    EXPECT_EQ(Read_File(c.output), written);
  }
}

// A real limit on file sizes (as `ulimit -f` sets) fails a write of the copy:
// the box says so, and neither the output nor the file it would have
// replaced is touched.
TEST(Create_Faults, AWritePastTheFileSizeLimitLeavesNoOutputAndTheOldFileWhole) {
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  const Bytes old = Ramp(50, 9);
  for (const Collision_Case& c : Collision_Cases()) {
    SCOPED_TRACE(c.source);
    Temp_Dir dir;
    const Collision_Case big{c.converter, c.source,
                             c.converter == Converter::Mus_To_Wav ? Ramp(5000)
                             : c.converter == Converter::Mel_To_Wav ? Mel_File({}, Ramp(5000))
                                                                    : Wav_File({}, Ramp(5000)),
                             c.output};
    Write_File(big.source, big.bytes);
    Write_File(big.output, old);
    struct rlimit lim = old_limit;
    lim.rlim_cur = 4000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    Run_Converter(big.converter, big.source, {Key_F10, Key_Esc});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_EQ(Error_Box_Cause(), "File too large.");
    EXPECT_EQ(List("."), (std::vector<std::string>{std::min(big.source, big.output), std::max(big.source, big.output)}));
    EXPECT_EQ(Read_File(big.output), old);
    EXPECT_EQ(Read_File(big.source), big.bytes);
  }
  std::signal(SIGXFSZ, old_handler);
}

TEST(Shrunk_Source, ASourceCutShortAfterItsPreReadFailsAtTheHeaderRead) {
  struct Case {
    Converter converter;
    std::string source;
    Bytes bytes;
    size_t cut_to;
  };
  const Case cases[] = {
      {Converter::Wav_To_Mus, "W.WAV", Wav_File({}, Ramp(100)), 43},
      {Converter::Wav_To_Mus, "W.WAV", Wav_File({}, Ramp(100)), 0},
      {Converter::Mel_To_Wav, "M.MEL", Mel_File({}, Ramp(100)), 23},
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
    EXPECT_EQ(Error_Box_Cause(), "The source changed while it was read.");
    EXPECT_EQ(List("."), std::vector<std::string>{c.source});
  }
}

TEST(Pre_Read, SourcesTooShortMissingOrIncompleteGiveTheErrorBoxWithTheirCauseAndNoScreen) {
  struct Case {
    Converter converter;
    std::string source;
    std::optional<Bytes> bytes;  // none: the file is not there
    const char* cause;
  };
  const Case cases[] = {
      {Converter::Wav_To_Mus, "S.WAV", Ramp(43), "Too short to be a WAV file."},
      {Converter::Wav_To_Mus, "S.WAV", Ramp(30), "Too short to be a WAV file."},
      {Converter::Wav_To_Mus, "S.WAV", Bytes{}, "Too short to be a WAV file."},
      {Converter::Wav_To_Mus, "S.WAV", std::nullopt, "File not found."},
      {Converter::Wav_To_Mus, "S.WAV", Riff_File({{"fmt ", Format_Body(1)}, {"LIST", Ramp(26)}}),
       "No data in this WAV file."},
      {Converter::Wav_To_Mus, "S.WAV", Riff_File({{"LIST", Ramp(26)}, {"data", Ramp(40)}}),
       "No format chunk in this WAV file."},
      {Converter::Mel_To_Wav, "S.MEL", Ramp(23), "Too short to be a MEL file."},
      {Converter::Mel_To_Wav, "S.MEL", std::nullopt, "File not found."},
      {Converter::Mus_To_Wav, "S.MUS", std::nullopt, "File not found."},
      {Converter::Mus_To_Wav, "nowhere/S.MUS", std::nullopt, "File not found."},
      {Converter::Mus_To_Wav, "sub", std::nullopt, "Is a directory."},
      {Converter::Mus_To_Wav, std::string(300, 'n') + ".MUS", std::nullopt, "Name too long."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 20) + " " + (c.bytes ? std::to_string(c.bytes->size()) : "missing"));
    Temp_Dir dir;
    std::filesystem::create_directory("sub");
    if (c.bytes) Write_File(c.source, *c.bytes);
    const int fds = Open_Fd_Count();
    const platform::Grid before = Run_Converter(c.converter, c.source, {Key_Esc});
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_EQ(Error_Box_Cause(), c.cause);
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
