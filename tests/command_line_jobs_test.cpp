// -j: sources converted side by side give the run that converts them one
// after another, line for line and byte for byte; a signal during such a
// run, or a full disk under many outputs at once, leaves no temporary file
// and every old output as it was.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "cli/command_line.h"
#include "cli/conversion_request.h"
#include "cli/run.h"
#include "support/fit_signals.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/failing_files.h"

using namespace testing_support;

namespace {

const std::string Program = KD2CONV_PATH;
constexpr size_t MiB = size_t(1) << 20;

// Every file of a folder by name, with its bytes, read in one go each.
std::map<std::string, Bytes> Files_Of(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : List(dir)) {
    Bytes& bytes = files[name];
    bytes.resize(size_t(std::filesystem::file_size(dir + "/" + name)));
    FILE* f = std::fopen((dir + "/" + name).c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) ADD_FAILURE() << "cannot read " << name;
    if (f) std::fclose(f);
  }
  return files;
}

bool Has_Temp_File(const std::string& dir) {
  for (const std::string& name : List(dir))
    if (name.find(".kd2-") != std::string::npos) return true;
  return false;
}

// Sources of every kind a command meets: several to convert, two with one
// output name, one missing, one refused by its pre-read, one refused by
// its contents, and an output that may not be replaced.
void Write_Sources(const std::string& dir) {
  const auto at = [&](const char* name) { return dir + "/" + name; };
  for (int k = 0; k < 6; ++k) {
    const std::string n = "M" + std::to_string(k);
    Write_File(at((n + ".MUS").c_str()), Ramp(size_t(k) * 250000 + 77, uint8_t(k)));
    Write_File(at((n + ".WAV").c_str()), Wav_File({1, uint16_t(1 + k % 2), 22050}, Ramp(size_t(k) * 150000 + 100)));
    Write_File(at((n + ".MEL").c_str()), Mel_File({.sample_rate = 11025}, Ramp(size_t(k) * 70000 + 10)));
  }
  Write_File(at("XXPLAY.MUS"), Ramp(MiB + 1));
  // M0's output name again.
  Write_File(at("M0.X.MUS"), Ramp(10));
  Write_File(at("M0.X.WAV"), Wav_File({}, Ramp(10)));
  Write_File(at("M0.X.MEL"), Mel_File({}, Ramp(10)));
  Write_File(at("SHORT.WAV"), Bytes{'R', 'I', 'F', 'F'});
  Write_File(at("SHORT.MEL"), Bytes{1, 2, 3});
  Write_File(at("EIGHT.WAV"), Wav_File({1, 1, 22050, 8}, Ramp(1000)));
  // Sources whose outputs (each another of them) may not be replaced.
  Write_File(at("LOCK.MUS"), Ramp(500));
  Write_File(at("LOCK.WAV"), Wav_File({}, Ramp(500)));
  Write_File(at("LOCK.MEL"), Mel_File({}, Ramp(500)));
  for (const char* name : {"LOCK.MUS", "LOCK.WAV", "LOCK.MEL"}) ::chmod(at(name).c_str(), 0444);
  const auto tone = Sine(440, 0.5, 44100);
  Write_Sound(at("TONE.FLAC"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 44100, 11025, tone);
  Write_Sound(at("TONE2.WAV"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 8000, tone);
}

std::vector<std::string> Sources_For(const std::string& ext) {
  std::vector<std::string> s;
  for (int k = 0; k < 6; ++k) s.push_back("M" + std::to_string(k) + "." + ext);
  s.push_back("M0.X." + ext);
  s.push_back("MISSING." + ext);
  s.push_back("SHORT." + ext);
  s.push_back("LOCK." + ext);
  return s;
}

struct Jobs_Case {
  const char* what;
  std::vector<std::string> args;
};

std::vector<Jobs_Case> Jobs_Cases() {
  auto with = [](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  std::vector<std::string> fits = Sources_For("WAV");
  fits.push_back("TONE.FLAC");
  fits.push_back("TONE2.WAV");
  std::vector<std::string> mus = Sources_For("MUS");
  mus.push_back("XXPLAY.MUS");
  std::vector<std::string> mel_sources = Sources_For("WAV");
  mel_sources.push_back("EIGHT.WAV");
  return {
      {"mus2wav", with({"mus2wav"}, mus)},
      {"wav2mus", with({"wav2mus"}, Sources_For("WAV"))},
      {"wav2mel", with({"wav2mel", "--repeat", "3"}, mel_sources)},
      {"mel2wav", with({"mel2wav"}, Sources_For("MEL"))},
      {"mus2wav -n", with({"mus2wav", "-n"}, mus)},
      {"wav2mus --fit", with({"wav2mus", "--fit"}, fits)},
      {"wav2mel --fit --mix", with({"wav2mel", "--fit", "--mix", "--rate", "11025"}, fits)},
  };
}

// The same run with -j 1 and -j 8 in two folders that hold the same
// sources: the same stdout, stderr, status and files.
TEST(Command_Line_Jobs, EightAtOnceGiveWhatOneAtATimeGives) {
  for (const Jobs_Case& c : Jobs_Cases()) {
    SCOPED_TRACE(c.what);
    Temp_Dir one, eight;
    Write_Sources(one.path);
    Write_Sources(eight.path);
    std::vector<std::string> serial = c.args, side_by_side = c.args;
    serial.insert(serial.begin() + 1, {"-j", "1"});
    side_by_side.insert(side_by_side.begin() + 1, {"--jobs=8"});
    const Program_Run a = Run_Program(Program, serial, one.path);
    const Program_Run b = Run_Program(Program, side_by_side, eight.path);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
    EXPECT_NE(a.out.find(" bytes, "), std::string::npos) << a.out;
    if (c.args[1] != "-n") {
      EXPECT_NE(a.err.find("already written from"), std::string::npos) << a.err;
    }
    EXPECT_TRUE(Files_Of(one.path) == Files_Of(eight.path));
    EXPECT_FALSE(Has_Temp_File(eight.path));
  }
}

// The run as a function, in this process, so that ThreadSanitizer watches
// the workers: -j 8 against -j 1 over the POSIX files.
TEST(Command_Line_Jobs, TheRunInThisProcessGivesTheSameLinesAndFiles) {
  struct Outcome {
    int status;
    std::string out, err;
    std::map<std::string, Bytes> files;
  };
  const auto run = [](const std::vector<std::string>& args) {
    Temp_Dir dir;
    Write_Sources(dir.path);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Outcome o;
    o.status = cli::Run_Command(cli::Parse_Command_Line(args), cli::Plain_Conversion, out, err);
    const auto text = [](FILE* f) {
      std::string s(size_t(std::ftell(f)), '\0');
      std::rewind(f);
      if (!s.empty() && std::fread(s.data(), 1, s.size(), f) != s.size()) s.clear();
      std::fclose(f);
      return s;
    };
    o.out = text(out);
    o.err = text(err);
    o.files = Files_Of(dir.path);
    return o;
  };
  for (const Jobs_Case& c : Jobs_Cases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> serial = c.args, side_by_side = c.args;
    serial.insert(serial.begin() + 1, {"-j", "1"});
    side_by_side.insert(side_by_side.begin() + 1, {"-j8"});
    const Outcome a = run(serial), b = run(side_by_side);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
    EXPECT_TRUE(b.files == a.files);
  }
}

TEST(Command_Line_Jobs, TheDefaultIsOneForACopyAndACoreEachForAFit) {
  const auto jobs = [](std::vector<std::string> args) { return cli::Jobs_Of(cli::Parse_Command_Line(args)); };
  const unsigned cores = cli::Core_Count();
  EXPECT_GE(cores, 1u);
  EXPECT_EQ(jobs({"mus2wav", "A.MUS"}), 1u);
  EXPECT_EQ(jobs({"wav2mus", "--fit", "A.WAV"}), cores);
  EXPECT_EQ(jobs({"wav2mus", "-j", "0", "A.WAV"}), cores);
  EXPECT_EQ(jobs({"wav2mus", "--fit", "-j3", "A.WAV"}), 3u);
  EXPECT_EQ(jobs({"mel2wav", "--jobs", "256", "A.MEL"}), 256u);
  for (const char* bad : {"257", "-1", "x", ""}) {
    const cli::Command_Line line = cli::Parse_Command_Line({"mus2wav", "-j", bad, "A.MUS"});
    EXPECT_EQ(line.command, cli::Command::None) << bad;
    EXPECT_NE(line.error.find("is not a whole number from 0 to 256"), std::string::npos) << line.error;
  }
  EXPECT_EQ(cli::Parse_Command_Line({"info", "-j", "2", "A.MUS"}).error,
            "option '-j' is only for the four conversions");
}

// A signal while eight copies are under way: every one's temporary file
// goes, the finished outputs stay, the status is 128 + the signal.
TEST(Command_Line_Jobs, ASignalMidRunRemovesEveryTemporaryFile) {
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signo));
    Temp_Dir dir;
    Write_File("A.MUS", Ramp(1000));
    std::vector<std::string> names = {"A.MUS"};
    for (int k = 0; k < 8; ++k) {
      // Large and sparse: made at once, long enough to copy to be caught.
      const std::string name = "BIG" + std::to_string(k) + ".MUS";
      const int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, off_t(200) << 20), 0);
      close(fd);
      names.push_back(name);
    }
    const pid_t pid = fork();
    if (pid == 0) {
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      std::vector<const char*> argv = {Program.c_str(), "mus2wav", "-j", "9"};
      for (const std::string& n : names) argv.push_back(n.c_str());
      argv.push_back(nullptr);
      execv(Program.c_str(), const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    // Wait until several outputs are being written at once, then signal.
    size_t writing = 0;
    for (int k = 0; k < 20000 && writing < 3; ++k) {
      // Named, or made without a name (O_TMPFILE) and open.
      writing = Outputs_Being_Written(pid, dir.path);
      if (writing < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, signo);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_GE(writing, 3u) << "the copies never ran side by side";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
    EXPECT_FALSE(Has_Temp_File(dir.path)) << testing::PrintToString(List(dir.path));
    for (const std::string& name : List(dir.path)) {
      if (name.rfind("BIG", 0) == 0 && name.find(".WAV") != std::string::npos) {
        EXPECT_EQ(std::filesystem::file_size(name), (uint64_t(200) << 20) + 44) << name;
      }
    }
  }
}

// A small tmpfs as the output folder: many outputs at once fill it. Each
// source either wrote its output whole or failed with "No space left on
// device", naming its output, and left
// the old output there as it was; no temporary file is left.
TEST(Command_Line_Jobs, AFullDiskUnderManyOutputsLeavesNoTemporaryFileAndTheOldOutputs) {
  Temp_Dir dir;
  const std::string full = dir.path + "/full";
  std::filesystem::create_directory(full);
  if (::mount("kd2-jobs-test", full.c_str(), "tmpfs", 0, "size=6m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << "): needs root";
  std::vector<std::string> args = {"mus2wav", "-j", "8", "-o", full};
  std::map<std::string, Bytes> old;
  for (int k = 0; k < 12; ++k) {
    const std::string n = "S" + std::to_string(k);
    Write_File(n + ".MUS", Ramp(MiB + size_t(k) * 1000, uint8_t(k)));
    args.push_back(n + ".MUS");
    old[n + ".WAV"] = Ramp(100 + size_t(k), 0x40);
    Write_File(full + "/" + n + ".WAV", old[n + ".WAV"]);
  }
  const Program_Run run = Run_Program(Program, args, dir.path);
  const std::map<std::string, Bytes> after = Files_Of(full);
  ::umount(full.c_str());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Replaced"), std::string::npos) << run.out;
  ASSERT_EQ(after.size(), old.size()) << "a temporary file was left, or an output lost";
  for (int k = 0; k < 12; ++k) {
    const std::string n = "S" + std::to_string(k);
    SCOPED_TRACE(n);
    const bool replaced = run.out.find("Replaced " + full + "/" + n + ".WAV:") != std::string::npos;
    const bool failed =
        run.err.find("kd2conv: " + full + "/" + n + ".WAV (output of " + n + ".MUS): No space left on device\n") !=
        std::string::npos;
    EXPECT_NE(replaced, failed);
    EXPECT_EQ(after.at(n + ".WAV"),
              replaced ? Expected_Wav(1, 22050, Ramp(MiB + size_t(k) * 1000, uint8_t(k))) : old.at(n + ".WAV"));
  }
}

}  // namespace

namespace {

// A batch of small files spends on each only the steps its copy needs: one
// open, in which the look at its first bytes is made and the copy goes on
// from the start again, one create, the header written once with the sizes
// the source's size gives, no blocks set aside for an output under a block,
// one read and one write, the close and the commit.
TEST(Command_Line_Jobs, ASmallFileOfABatchTakesOnlyTheStepsOfItsCopy) {
  struct Steps_Case {
    const char* command;
    const char* extension;
    Bytes (*make)(const Bytes& samples);
    std::vector<std::string> steps;
  };
  const std::vector<Steps_Case> cases = {
      {"mus2wav", ".MUS", [](const Bytes& s) { return s; },
       {"open_read", "size", "read_up_to", "seek", "size", "create", "write", "size", "read_exact", "write", "close",
        "commit"}},
      {"wav2mus", ".WAV", [](const Bytes& s) { return Wav_File({1, 1, 22050, 16}, s); },
       {"open_read", "read_exact", "seek", "create", "read_exact", "size", "read_exact", "write", "close", "commit"}},
  };
  for (const Steps_Case& c : cases) {
    for (const int files : {1, 3}) {
      SCOPED_TRACE(std::string(c.command) + " of " + std::to_string(files));
      Temp_Dir dir;
      std::filesystem::create_directory("out");
      std::vector<std::string> args = {c.command, "-q", "-j", "1", "-o", "out"};
      std::vector<std::string> want;
      for (int k = 0; k < files; ++k) {
        const std::string name = "S" + std::to_string(k) + c.extension;
        Write_File(name, c.make(Ramp(64 * 1024, uint8_t(k))));
        args.push_back(name);
        want.insert(want.end(), c.steps.begin(), c.steps.end());
      }
      FILE* out = std::tmpfile();
      FILE* err = std::tmpfile();
      platform::files = &testbed::Failing_Files(platform::Posix_Files(), 0);
      const int status = cli::Run_Command(cli::Parse_Command_Line(args), cli::Plain_Conversion, out, err);
      platform::files = &platform::Posix_Files();
      std::fclose(out);
      std::fclose(err);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(testbed::failing.trace, want);
    }
  }
}

// The reads and writes the kernel counts for this process (its
// /proc/self/io); nothing where it keeps no such count.
std::optional<std::pair<uint64_t, uint64_t>> Reads_And_Writes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0, reads = 0, writes = 0;
  int found = 0;
  while (io >> key >> value) {
    if (key == "syscr:") reads = value, ++found;
    if (key == "syscw:") writes = value, ++found;
  }
  if (found != 2) return std::nullopt;
  return std::make_pair(reads, writes);
}

// Below the file layer too, a small file of a batch costs its source one
// read, header and samples together, and its output one write, header and
// samples together: the reads and writes of a batch of five less those of
// a batch of one, as the kernel counts them. A batch before them goes
// uncounted: what the first run of a process does once (the sanitizers'
// first looks at a type among it) is no file's.
TEST(Command_Line_Jobs, ASmallFileOfABatchIsOneReadAndOneWrite) {
  if (!Reads_And_Writes()) GTEST_SKIP() << "this kernel counts no reads and writes of a process";
  struct Io_Case {
    const char* command;
    const char* extension;
    Bytes (*make)(const Bytes& samples);
  };
  const Io_Case cases[] = {
      {"mus2wav", ".MUS", [](const Bytes& s) { return s; }},
      {"wav2mus", ".WAV", [](const Bytes& s) { return Wav_File({1, 1, 22050, 16}, s); }},
  };
  for (const Io_Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::pair<uint64_t, uint64_t> spent[3];
    const int batch[3] = {1, 1, 5};
    for (int b = 0; b < 3; ++b) {
      Temp_Dir dir;
      std::filesystem::create_directory("out");
      std::vector<std::string> args = {c.command, "-q", "-j", "1", "-o", "out"};
      for (int k = 0; k < batch[b]; ++k) {
        const std::string name = "S" + std::to_string(k) + c.extension;
        Write_File(name, c.make(Ramp(64 * 1024, uint8_t(k))));
        args.push_back(name);
      }
      FILE* out = std::tmpfile();
      FILE* err = std::tmpfile();
      const auto before = Reads_And_Writes();
      const int status = cli::Run_Command(cli::Parse_Command_Line(args), cli::Plain_Conversion, out, err);
      const auto after = Reads_And_Writes();
      std::fclose(out);
      std::fclose(err);
      ASSERT_EQ(status, 0);
      ASSERT_TRUE(before && after);
      spent[b] = {after->first - before->first, after->second - before->second};
      EXPECT_EQ(List("out").size(), size_t(batch[b]));
    }
    EXPECT_EQ(spent[2].first - spent[1].first, 4u) << "reads of four more files";
    EXPECT_EQ(spent[2].second - spent[1].second, 4u) << "writes of four more files";
  }
}

}  // namespace
