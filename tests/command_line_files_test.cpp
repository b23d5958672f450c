// The files the command line writes are those the screens write, byte for
// byte, for the same sources and the same header values; each WAV is read
// back by libsndfile too. Then the ends of a run: Ctrl-C during a long
// copy, a closed stdout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "convert/conversions.h"
#include "screens/mel_to_wav_screen.h"
#include "screens/wav_to_mel_screen.h"
#include "platform/files/files.h"
#include "support/converter_runs.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_layouts.h"
#include "testing/headless_start.h"
#include "toolkit/keys.h"
#include "screens/screen_records.h"

using namespace testing_support;
using toolkit::Key_Alt_D;
using toolkit::Key_F10;
using toolkit::Key_Tab;

namespace {

const std::string Program = KD2CONV_PATH;

// Field 1, then Tab to each next field, each part typed into its field
// ("\b" empties it first), then F10: the WAV to MEL form's keys.
std::vector<int> Form_Keys(std::initializer_list<std::string> parts) {
  std::vector<int> k;
  bool first = true;
  for (const std::string& p : parts) {
    if (!first) k.push_back(Key_Tab);
    first = false;
    for (char ch : p) k.push_back(ch == '\b' ? Key_Alt_D : (unsigned char)ch);
  }
  k.push_back(Key_F10);
  return k;
}

void Write_Sources() {
  Write_File("XXPLAY.MUS", Ramp(1001));
  Write_File("song.mus", Ramp(41));
  Write_File("EMPTY.MUS", {});
  Write_File("R.MEL", Mel_File({.head = 3, .sample_rate = -1, .random_from = 8000, .random_to = 16000,
                                .repeat_time = 2, .tail = -4},
                               Ramp(41)));
  Write_File("K.MEL", Mel_File({.sample_rate = 11025}, Ramp(400)));
  Write_File("MONO.WAV", Wav_File({}, Ramp(1000)));
  Write_File("ST.WAV", Wav_File({.channels = 2, .sample_rate = 44100}, Ramp(86)));
  Write_File("RAW.WAV", Ramp(100, 7));  // no RIFF file: bytes from 44 on
  // As other programs write them: a LIST chunk first, an extensible format
  // chunk, a trailing chunk after an odd-sized data chunk.
  Write_File("CHUNKS.WAV", Riff_File({{"LIST", Ramp(9)},
                                      {"fmt ", Format_Body(2, 16, 44100, 40, 0xFFFE, 1)},
                                      {"data", Ramp(87)},
                                      {"JUNK", Ramp(6)}}));
}

struct Same_Bytes_Case {
  const char* what;
  std::vector<std::string> args;  // the command line's
  testing_support::Converter screen;
  std::string source;
  std::vector<int> keys;          // the screen's
  std::string output;
  bool wav;                       // read back by libsndfile too
};

TEST(Command_Line_Files, AreTheScreensBytes) {
  using C = testing_support::Converter;
  const Same_Bytes_Case cases[] = {
      {"PLAY stereo", {"mus2wav", "XXPLAY.MUS"}, C::Mus_To_Wav, "XXPLAY.MUS", {Key_F10}, "XXPLAY.WAV", true},
      {"odd length", {"mus2wav", "song.mus"}, C::Mus_To_Wav, "song.mus", {Key_F10}, "song.WAV", true},
      {"empty", {"mus2wav", "EMPTY.MUS"}, C::Mus_To_Wav, "EMPTY.MUS", {Key_F10}, "EMPTY.WAV", true},
      {"random rate", {"mel2wav", "R.MEL"}, C::Mel_To_Wav, "R.MEL", {Key_F10}, "R.WAV", true},
      {"11025", {"mel2wav", "K.MEL"}, C::Mel_To_Wav, "K.MEL", {Key_F10}, "K.WAV", true},
      {"stereo to MUS", {"wav2mus", "ST.WAV"}, C::Wav_To_Mus, "ST.WAV", {Key_F10}, "ST.MUS", false},
      {"no RIFF to MUS", {"wav2mus", "RAW.WAV"}, C::Wav_To_Mus, "RAW.WAV", {Key_F10}, "RAW.MUS", false},
      {"chunks to MUS", {"wav2mus", "CHUNKS.WAV"}, C::Wav_To_Mus, "CHUNKS.WAV", {Key_F10}, "CHUNKS.MUS", false},
      {"chunks to MEL", {"wav2mel", "CHUNKS.WAV"}, C::Wav_To_Mel, "CHUNKS.WAV", {Key_F10}, "CHUNKS.MEL", false},
      {"presets", {"wav2mel", "MONO.WAV"}, C::Wav_To_Mel, "MONO.WAV", {Key_F10}, "MONO.MEL", false},
      {"stereo's second channel", {"wav2mel", "ST.WAV"}, C::Wav_To_Mel, "ST.WAV", {Key_F10}, "ST.MEL", false},
      {"rate and repeat", {"wav2mel", "--rate", "8000", "--repeat", "3", "MONO.WAV"}, C::Wav_To_Mel, "MONO.WAV",
       Form_Keys({"\b8000", "\b3"}), "MONO.MEL", false},
      {"random from 2", {"wav2mel", "--random", "2-0", "MONO.WAV"}, C::Wav_To_Mel, "MONO.WAV",
       Form_Keys({"", "", "2"}), "MONO.MEL", false},
      {"random 1-1 keeps the rate", {"wav2mel", "--random", "1-1", "MONO.WAV"}, C::Wav_To_Mel, "MONO.WAV",
       Form_Keys({"", "", "1", "1"}), "MONO.MEL", false},
      {"rate 0", {"wav2mel", "--rate", "0", "MONO.WAV"}, C::Wav_To_Mel, "MONO.WAV", Form_Keys({"\b"}), "MONO.MEL",
       false},
  };
  for (const Same_Bytes_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    std::filesystem::create_directory("screen");
    std::filesystem::create_directory("cli");
    ASSERT_EQ(chdir("screen"), 0);
    Write_Sources();
    platform::files = &platform::Posix_Files();
    Run_Converter(c.screen, c.source, c.keys);
    ASSERT_FALSE(Error_Box_Was_Shown());
    ASSERT_EQ(chdir("../cli"), 0);
    Write_Sources();
    const Program_Run run = Run_Program(Program, c.args, dir.path + "/cli");
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(chdir(".."), 0);
    const auto screen_bytes = Read_File("screen/" + c.output);
    ASSERT_TRUE(screen_bytes.has_value());
    EXPECT_EQ(Read_File("cli/" + c.output), screen_bytes);
    if (c.wav) {
      const Sndfile_Info info = Read_With_Sndfile("cli/" + c.output);
      EXPECT_TRUE(info.opened);
      ASSERT_GT(info.channels, 0);
      // The data size: an odd one is followed by a pad byte.
      EXPECT_EQ(size_t(info.frames), Le32(*screen_bytes, 40) / (2 * size_t(info.channels)));
      EXPECT_EQ(screen_bytes->size(), 44 + Le32(*screen_bytes, 40) + Le32(*screen_bytes, 40) % 2);
    }
    // Nothing else is left in either folder: no temporary file.
    EXPECT_EQ(List("screen"), List("cli"));
  }
}

// Data of an odd size is followed by its pad byte, which the RIFF size
// counts, as RIFF asks.
TEST(Command_Line_Files, AnOddSizedWavIsPaddedAsRiffAsks) {
  Temp_Dir dir;
  Write_File("ODD.MUS", Ramp(1001));
  Write_File("ODD.MEL", Mel_File({.sample_rate = 11025}, Ramp(1001)));
  for (const char* command : {"mus2wav", "mel2wav"}) {
    SCOPED_TRACE(command);
    const Program_Run run = Run_Program(Program, {command, std::string(command) == "mus2wav" ? "ODD.MUS" : "ODD.MEL"}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto wav = Read_File("ODD.WAV");
    ASSERT_TRUE(wav.has_value());
    ASSERT_EQ(wav->size(), 44u + 1001 + 1);
    EXPECT_EQ(Le32(*wav, 40), 1001u);
    EXPECT_EQ(Le32(*wav, 4), 36u + 1001 + 1);
    EXPECT_EQ(wav->back(), 0);
    const Sndfile_Info info = Read_With_Sndfile("ODD.WAV");
    EXPECT_TRUE(info.opened);
    EXPECT_EQ(info.frames, 500);
    // libsndfile notes any data chunk of an odd length ("'data' chunk
    // should be an even number of bytes in length"): its size is the true
    // count, half a frame and all. Nothing else may draw a remark.
    std::string remarks;
    for (size_t at = info.log.find("***"); at != std::string::npos; at = info.log.find("***", at + 1))
      remarks += info.log.substr(at, info.log.find('\n', at) - at) + "\n";
    EXPECT_EQ(remarks, "*** 'data' chunk should be an even number of bytes in length.\n") << info.log;
    EXPECT_EQ(info.log.find("arning"), std::string::npos) << info.log;
  }
}

// A source whose size says no WAV can hold its samples is refused before
// an output is made: a sparse MUS of 5 GiB (no disk used) at once.
TEST(Command_Line_Files, ASourceTooLargeForAWavIsRefusedAtOnce) {
  Temp_Dir dir;
  for (const char* name : {"HUGE.MUS", "HUGE.MEL"}) {
    const int fd = open(name, O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(5) << 30), 0);
    close(fd);
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"mus2wav", "HUGE.MUS"},
                                               std::vector<std::string>{"mel2wav", "HUGE.MEL"}}) {
    SCOPED_TRACE(args[0]);
    const auto start = std::chrono::steady_clock::now();
    const Program_Run run = Run_Program(Program, args, dir.path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kd2conv: " + args[1] + ": Too large for a WAV file\n");
    EXPECT_EQ(List(dir.path), (std::vector<std::string>{"HUGE.MEL", "HUGE.MUS"}));
  }
}

// A game sound taken out, edited and put back keeps its header: what
// --like writes is what the screens write after the original's MEL to WAV
// (which carries its head and tail) and the form set to its values.
TEST(Command_Line_Files, LikeKeepsTheOriginalsHeaderAsTheScreensDo) {
  struct Case {
    const char* what;
    Mel_Fields original;
    std::vector<std::string> options;
    std::vector<int> form_keys;
  };
  const Case cases[] = {
      {"random rate: the source's rate, the range, repeat, head and tail",
       {.head = 0x11223344, .sample_rate = -1, .random_from = 8000, .random_to = 16000, .repeat_time = 2,
        .tail = -5},
       {}, Form_Keys({"", "\b2", "\b8000", "\b16000"})},
      {"a fixed rate is taken too",
       {.head = 9, .sample_rate = 11025, .random_from = 0, .random_to = 0, .repeat_time = 4, .tail = 8},
       {}, Form_Keys({"\b11025", "\b4"})},
      {"the other options override it",
       {.head = 9, .sample_rate = 11025, .random_from = 5, .random_to = 6, .repeat_time = 4, .tail = 8},
       {"--rate", "8000", "--random", "0-0"}, Form_Keys({"\b8000", "\b4", "\b0", "\b0"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    std::filesystem::create_directory("screen");
    std::filesystem::create_directory("cli");
    const Bytes original = Mel_File(c.original, Ramp(10));
    const Bytes edited = Wav_File({}, Ramp(300));
    Write_File("screen/ORIG.MEL", original);
    Write_File("screen/KICK.WAV", edited);
    Write_File("cli/ORIG.MEL", original);
    Write_File("cli/KICK.WAV", edited);

    ASSERT_EQ(chdir("screen"), 0);
    std::vector<int> keys = {Key_F10};
    keys.insert(keys.end(), c.form_keys.begin(), c.form_keys.end());
    testbed::Start_Headless(keys);
    platform::files = &platform::Posix_Files();
    convert::Source_Name = "ORIG.MEL";
    convert::Mel_To_Wav_Screen();
    convert::Source_Name = "KICK.WAV";
    convert::Wav_To_Mel_Screen();
    ASSERT_EQ(chdir(".."), 0);

    std::vector<std::string> args = {"wav2mel", "--like", "ORIG.MEL"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("KICK.WAV");
    const Program_Run run = Run_Program(Program, args, dir.path + "/cli");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto screen_mel = Read_File("screen/KICK.MEL");
    ASSERT_TRUE(screen_mel.has_value());
    EXPECT_EQ(Read_File("cli/KICK.MEL"), screen_mel);
    EXPECT_EQ(Le32(*screen_mel, 0), uint32_t(c.original.head));
    EXPECT_EQ(Le32(*screen_mel, 20), uint32_t(c.original.tail));
  }
}

struct Mid_Copy_End {
  bool writing = false;  // the second file's copy had started
  int status = 0;        // as waitpid gave it
};

// `kd2conv mus2wav A.MUS BIG.MUS`, with BIG.MUS large and sparse (made at
// once, long enough to copy to be caught), and sig sent while BIG.WAV is
// being written.
Mid_Copy_End Signal_Mid_Copy(const std::string& dir, int sig) {
  Write_File("A.MUS", Ramp(1000));
  const int fd = open("BIG.MUS", O_CREAT | O_WRONLY | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, off_t(1000) << 20), 0);
  close(fd);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    // Whatever the test runner left them at.
    signal(sig, SIG_DFL);
    execl(Program.c_str(), Program.c_str(), "mus2wav", "A.MUS", "BIG.MUS", static_cast<char*>(nullptr));
    _exit(127);
  }
  Mid_Copy_End end;
  // A.WAV done, BIG.WAV under way.
  for (int k = 0; k < 20000 && !end.writing; ++k) {
    end.writing = Read_File("A.WAV").has_value() && Writing_Output(pid, dir, ".BIG.WAV.kd2-");
    if (!end.writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, sig);
  waitpid(pid, &end.status, 0);
  return end;
}

// Ctrl-C during a long copy: the file being written goes, with its
// temporary name; the file finished before it stays; the status is 130.
TEST(Command_Line_Run, CtrlCRemovesTheFileBeingWrittenAndKeepsTheFinished) {
  Temp_Dir dir;
  const Mid_Copy_End end = Signal_Mid_Copy(dir.path, SIGINT);
  ASSERT_TRUE(end.writing) << "the copy never started";
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 130);
  EXPECT_EQ(List(dir.path), (std::vector<std::string>{"A.MUS", "A.WAV", "BIG.MUS"}));
  EXPECT_EQ(Read_File("A.WAV"), Expected_Wav(1, 22050, Ramp(1000)));
}

// Every other signal that ends a process ends the run the same way, with
// 128 + its number; a closed pipe's, by the signal, as for any tool.
TEST(Command_Line_Run, EveryEndingSignalRemovesTheFileBeingWritten) {
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
                        SIGPWR, SIGRTMIN, SIGRTMAX, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    Temp_Dir dir;
    const Mid_Copy_End end = Signal_Mid_Copy(dir.path, sig);
    ASSERT_TRUE(end.writing) << "the copy never started";
    if (sig == SIGPIPE) {
      ASSERT_TRUE(WIFSIGNALED(end.status));
      EXPECT_EQ(WTERMSIG(end.status), SIGPIPE);
    } else {
      ASSERT_TRUE(WIFEXITED(end.status));
      EXPECT_EQ(WEXITSTATUS(end.status), 128 + sig);
    }
    EXPECT_EQ(List(dir.path), (std::vector<std::string>{"A.MUS", "A.WAV", "BIG.MUS"}));
  }
}

// SIGKILL, which no handler sees, mid-copy: the output made without a name
// (O_TMPFILE) goes with the process, and nothing is left on the disk.
TEST(Command_Line_Run, SigkillMidCopyLeavesNothingWhereTheOutputHasNoName) {
  Temp_Dir dir;
  {
    // Can this file system make one? Then the run makes its outputs so.
    const int probe = open(".", O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "no O_TMPFILE here: " << std::strerror(errno);
    close(probe);
  }
  const Mid_Copy_End end = Signal_Mid_Copy(dir.path, SIGKILL);
  ASSERT_TRUE(end.writing) << "the copy never started";
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(List(dir.path), (std::vector<std::string>{"A.MUS", "A.WAV", "BIG.MUS"}));
}

bool Hang(void*, uint64_t, uint64_t) {
  for (;;) pause();
}

// Where the output has a name from the start (a file system without
// O_TMPFILE), SIGKILL leaves it; the next run that writes the same output
// removes it and says so.
TEST(Command_Line_Run, TheNextRunRemovesTheTemporaryFileOfARunKilledMidCopy) {
  Temp_Dir dir;
  const int fd = open("BIG.MUS", O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(8) << 20), 0);
  close(fd);
  const pid_t pid = fork();
  if (pid == 0) {
    // This test's own copy of the conversion, on the layer that names its
    // output at once, held after its first MiB.
    platform::files = &platform::Posix_Named_Files();
    convert::Progress_Hook hook;
    hook.block = Hang;
    convert::Convert_Mus_To_Wav("BIG.MUS", "", hook);
    _exit(1);
  }
  std::string left;
  for (int k = 0; k < 20000 && left.empty(); ++k) {
    for (const std::string& name : List(dir.path))
      if (name.rfind(".BIG.WAV.kd2-", 0) == 0) left = name;
    if (left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  ASSERT_FALSE(left.empty()) << "the copy never started";
  EXPECT_EQ(List(dir.path), (std::vector<std::string>{left, "BIG.MUS"}));
  const Program_Run run = Run_Program(Program, {"mus2wav", "BIG.MUS"}, dir.path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "kd2conv: " + left + ": removed, the unfinished output of an earlier run that ended\n");
  EXPECT_EQ(List(dir.path), (std::vector<std::string>{"BIG.MUS", "BIG.WAV"}));
  // The run after that has nothing to say.
  const Program_Run again = Run_Program(Program, {"mus2wav", "BIG.MUS"}, dir.path);
  EXPECT_EQ(again.err, "");
}

// An output name that is a symbolic link is written through, except where
// the kernel's protected-symlinks rule would not follow it either: in a
// sticky folder that anyone may write (/tmp), a link owned neither by the
// folder's owner nor by the user.
TEST(Command_Line_Files, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user (lchown)";
  Temp_Dir dir;
  Write_File("A.MUS", Ramp(100));
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's, in a shared folder", 01777, 12345, false},
      {"the folder owner's, in a shared folder", 01777, 0, true},
      {"another user's, in a folder that is not sticky", 0777, 12345, true},
      {"another user's, in a sticky folder only its owner writes", 01755, 12345, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("shared");
    std::filesystem::remove_all("target");
    ASSERT_EQ(mkdir("shared", 0755), 0);
    ASSERT_EQ(chmod("shared", c.folder_mode), 0);
    ASSERT_EQ(mkdir("target", 0755), 0);
    Write_File("target/A.WAV", Ramp(3));
    ASSERT_EQ(symlink((dir.path + "/target/A.WAV").c_str(), "shared/A.WAV"), 0);
    ASSERT_EQ(lchown("shared/A.WAV", c.link_owner, c.link_owner), 0);
    const Program_Run run = Run_Program(Program, {"mus2wav", "-o", "shared", "A.MUS"}, dir.path);
    if (c.followed) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(Read_File("target/A.WAV"), Expected_Wav(1, 22050, Ramp(100)));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "kd2conv: A.MUS: Not following shared/A.WAV: a link owned by another user in a shared "
                         "folder\n");
      EXPECT_EQ(Read_File("target/A.WAV"), Ramp(3));
    }
    EXPECT_EQ(List("shared"), std::vector<std::string>{"A.WAV"});
  }
}

// `ulimit -f`: the write past the limit fails as a file step, with its
// cause, and the run goes on to the next file.
TEST(Command_Line_Run, AFileSizeLimitIsAFailedWrite) {
  Temp_Dir dir;
  Write_File("BIG.MUS", Ramp(1 << 20));
  Write_File("A.MUS", Ramp(1000));
  Temp_Dir elsewhere;
  const std::string err_path = elsewhere.path + "/err";
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err_fd = open(err_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    dup2(err_fd, STDERR_FILENO);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDOUT_FILENO);
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    execl(Program.c_str(), Program.c_str(), "mus2wav", "BIG.MUS", "A.MUS", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const auto err = Read_File(err_path);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(std::string(err->begin(), err->end()), "kd2conv: BIG.WAV (output of BIG.MUS): File too large\n");
  EXPECT_EQ(List(dir.path), (std::vector<std::string>{"A.MUS", "A.WAV", "BIG.MUS"}));
}

// `kd2conv info *.MUS | head -c 100`: the program ends as a closed pipe
// ends any tool, with nothing on stderr.
TEST(Command_Line_Run, AClosedStdoutEndsTheRunQuietly) {
  Temp_Dir dir;
  std::vector<std::string> args = {"info"};
  for (int k = 0; k < 2000; ++k) {
    const std::string name = "S" + std::to_string(k) + ".MUS";
    Write_File(name, Ramp(10));
    args.push_back(name);
  }
  const Program_Run run = Run_Program(Program, args, dir.path, 100);
  EXPECT_EQ(run.signal, SIGPIPE);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.size(), 100u);
}

}  // namespace
