// --fit and --mix on the command line: argument lists run through the
// built program with their status, stdout, stderr and files; the files and
// the line are F9's for the same source and values, byte for byte, and
// read back by libsndfile; Ctrl-C during a fit leaves nothing of it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <optional>
#include <thread>

#include "convert/conversions.h"
#include "convert/records.h"
#include "screens/screen_rules.h"
#include "platform/files/files.h"
#include "support/converter_runs.h"
#include "support/fit_signals.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "toolkit/keys.h"

using namespace testing_support;
using toolkit::Key_Alt_D;
using toolkit::Key_F10;
using toolkit::Key_F9;
using toolkit::Key_Tab;

namespace {

const std::string Program = KD2CONV_PATH;
// The line after a usage error made in command's words.
std::string Hint(const std::string& command) { return "Try 'kd2conv " + command + " --help' for more information.\n"; }

// The sources of every run: each kind of file libsndfile reads, a
// damaged one, one it does not know, and samples beyond 16 bits.
void Make_Fit_Sources() {
  const auto tone = Sine(1000, 0.5, 44100);
  ASSERT_TRUE(Write_Sound("TONE.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 4410, tone));
  ASSERT_TRUE(Write_Sound("TONE.OGG", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, 2205, Sine(1000, 0.5, 22050)));
  ASSERT_TRUE(Write_Sound("DEEP.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 48000, 4800, Sine(1000, 0.5, 48000)));
  ASSERT_TRUE(Write_Sound("XXPLAY.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 11025, 1103, Sine(1000, 0.5, 11025)));
  ASSERT_TRUE(Write_Sound("SIX.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 22050, 2205, Sine(1000, 0.5, 22050)));
  const std::vector<double> loud = {0.5, 1.5, -0.25, -2.0, 1.0, 0.999};
  ASSERT_TRUE(Write_Sound("LOUD.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, long(loud.size()),
                          [&](long k, int) { return loud[size_t(k)]; }));
  // Over the 870 KB the game plays once fitted: 450000 mono frames.
  ASSERT_TRUE(Write_Sound("BIG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 450000, Sine(1000, 0.5, 22050)));
  // A FLAC under a MUS name: its output would be the source itself.
  std::filesystem::copy_file("TONE.FLAC", "ECHO.MUS");
  Bytes cut = *Read_File("TONE.FLAC");
  cut.resize(cut.size() / 2);
  Write_File("CUT.FLAC", cut);
  Write_File("JUNK.WAV", Ramp(500));
  Write_File("ORIG.MEL", Mel_File({.head = 5, .sample_rate = 11025, .repeat_time = 2, .tail = 6}, Ramp(10)));
  Write_File("X.MUS", Ramp(10));
  Write_File("notes.txt", Ramp(50));
}

TEST(Command_Line_Fit, ArgumentListsWithStatusStdoutStderrAndFiles) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::vector<std::string> new_files = {};  // besides the sources, sorted
    std::vector<std::string> before = {};     // made before the run
  };
  const std::string tone_mus = "Wrote TONE.MUS: 4410 bytes, 22050 Hz mono, 0.10 sec\n";
  const Case cases[] = {
      // Formats: resampled and mixed, duplicated for a PLAY name, downmixed.
      {{"wav2mus", "--fit", "TONE.FLAC"}, 0, tone_mus, "", {"TONE.MUS"}},
      {{"wav2mus", "--fit", "XXPLAY.WAV"}, 0, "Wrote XXPLAY.MUS: 8824 bytes, 22050 Hz stereo, 0.10 sec\n", "",
       {"XXPLAY.MUS"}},
      {{"wav2mus", "--fit", "-o", "out", "TONE.OGG", "SIX.WAV", "DEEP.AIFF"}, 0,
       "Wrote out/TONE.MUS: 4410 bytes, 22050 Hz mono, 0.10 sec\n"
       "Wrote out/SIX.MUS: 4410 bytes, 22050 Hz mono, 0.10 sec\n"
       "Wrote out/DEEP.MUS: 4410 bytes, 22050 Hz mono, 0.10 sec\n",
       "", {"out", "out/DEEP.MUS", "out/SIX.MUS", "out/TONE.MUS"}, {"out/"}},
      // A MEL at the source's own rate, at --rate, --mix, the random rule,
      // --like's rate and header.
      {{"wav2mel", "--fit", "TONE.FLAC"}, 0, "Wrote TONE.MEL: 8844 bytes, 44100 Hz mono, 0.10 sec\n", "",
       {"TONE.MEL"}},
      {{"wav2mel", "--fit", "--mix", "--rate", "22050", "TONE.FLAC"}, 0,
       "Wrote TONE.MEL: 4434 bytes, 22050 Hz mono, 0.10 sec\n", "", {"TONE.MEL"}},
      {{"wav2mel", "--fit", "--random", "8000-16000", "DEEP.AIFF"}, 0,
       "Wrote DEEP.MEL: 9624 bytes, random 8000-16000 Hz mono\n", "", {"DEEP.MEL"}},
      {{"wav2mel", "--fit", "--like", "ORIG.MEL", "TONE.FLAC"}, 0,
       "Wrote TONE.MEL: 2230 bytes, 11025 Hz mono, 0.10 sec\n", "", {"TONE.MEL"}},
      {{"wav2mel", "--fit", "SIX.WAV"}, 0, "Wrote SIX.MEL: 4434 bytes, 22050 Hz mono, 0.10 sec\n", "",
       {"SIX.MEL"}},
      // The clip count, a replaced output, and a fitted MEL over 870 KB.
      {{"wav2mel", "--fit", "LOUD.WAV"}, 0, "Wrote LOUD.MEL: 36 bytes, 8000 Hz mono, 0.00 sec, 3 samples clipped\n",
       "", {"LOUD.MEL"}},
      {{"wav2mel", "--fit", "LOUD.WAV"}, 0,
       "Replaced LOUD.MEL: 36 bytes, 8000 Hz mono, 0.00 sec, 3 samples clipped\n", "", {"LOUD.MEL"}, {"LOUD.MEL"}},
      {{"wav2mel", "--fit", "BIG.WAV"}, 0, "Wrote BIG.MEL: 900024 bytes, 22050 Hz mono, 20.41 sec\n",
       "kd2conv: BIG.WAV: warning: this MEL is 900024 bytes: the game plays at most 870 KB\n", {"BIG.MEL"}},
      // Refusals, each with its cause, the other files still fitted.
      {{"wav2mel", "--fit", "--rate", "0", "TONE.FLAC", "LOUD.WAV"}, 1, "",
       "kd2conv: TONE.FLAC: A sample rate of 0 cannot be fitted\n"
       "kd2conv: LOUD.WAV: A sample rate of 0 cannot be fitted\n"},
      {{"wav2mus", "--fit", "CUT.FLAC", "JUNK.WAV", "missing.flac", "ECHO.MUS", "TONE.OGG"}, 1,
       "Wrote TONE.MUS: 4410 bytes, 22050 Hz mono, 0.10 sec\n",
       "kd2conv: CUT.FLAC: Damaged part way: flac decoder lost sync\n"
       "kd2conv: JUNK.WAV: Not a sound file libsndfile knows\n"
       "kd2conv: missing.flac: No such file or directory\n"
       "kd2conv: ECHO.MUS: Would overwrite its own source\n",
       {"TONE.MUS"}},
      // The output rule of every conversion: --no-clobber, one output name
      // twice in a run.
      {{"wav2mus", "--fit", "-n", "TONE.FLAC"}, 0, "Kept TONE.MUS (it exists)\n", "", {"TONE.MUS"}, {"TONE.MUS"}},
      {{"wav2mus", "--fit", "TONE.FLAC", "TONE.OGG"}, 1, tone_mus,
       "kd2conv: TONE.OGG: its output TONE.MUS was already written from TONE.FLAC in this run\n", {"TONE.MUS"}},
      // info: a sound file that is none of the three kinds, and one no
      // decoder knows either.
      {{"info", "TONE.FLAC", "notes.txt"}, 1,
       "TONE.FLAC\n"
       "  Kind         : FLAC\n"
       "  Decoded      : FLAC, 16-bit PCM, 44100 Hz stereo, 4410 frames, 0.10 sec\n"
       "  Fit to MUS   : 22050 Hz mono (resampled, mixed)\n"
       "  Fit to MEL   : 44100 Hz mono (second channel)\n"
       "  Loudness     : -12.0 LUFS (momentary, 0.1 s)\n"
       "  Peak         : -6.0 dBTP true, -6.0 dBFS sample\n"
       "  Silence      : 0.00 sec at the start, 0.00 sec at the end (below -60 dBFS)\n",
       "kd2conv: notes.txt: Neither named .WAV, .MEL or .MUS nor a RIFF file\n"},
      {{"info", "LOUD.WAV"}, 0,
       "LOUD.WAV\n"
       "  Kind         : WAV\n"
       "  Signatur     : RIFF\n"
       "  Type         : WAVE\n"
       "  Fmt signatur : fmt \n"
       "  Format       : IEEE float\n"
       "  Stereo/mono  : Mono\n"
       "  Sample rate  : 8000\n"
       "  Bits         : 32\n"
       "  Samples      : 24\n"
       "  Time         : 0.00 sec\n"
       "  Decoded      : WAV, 32-bit float, 8000 Hz mono, 6 frames, 0.00 sec\n"
       "  Fit to MUS   : 22050 Hz mono (resampled, to 16 bits)\n"
       "  Fit to MEL   : 8000 Hz mono (to 16 bits)\n"
       "  Loudness     : -23.3 LUFS (momentary, 0.00 s)\n"
       "  Peak         : 6.0 dBTP true, 6.0 dBFS sample, 3 samples at full scale\n"
       "  Silence      : 0.00 sec at the start, 0.00 sec at the end (below -60 dBFS)\n",
       ""},
      // Usage errors: nothing written.
      {{"wav2mel", "--mix", "TONE.FLAC"}, 2, "", "kd2conv: option '--mix' needs --fit\n" + Hint("wav2mel")},
      {{"wav2mus", "--fit", "--mix", "TONE.FLAC"}, 2, "", "kd2conv: option '--mix' is only for wav2mel\n" + Hint("wav2mus")},
      {{"mus2wav", "--fit", "X.MUS"}, 2, "", "kd2conv: option '--fit' is only for wav2mus and wav2mel\n" + Hint("mus2wav")},
      {{"wav2mus", "--fit=yes", "TONE.FLAC"}, 2, "", "kd2conv: option '--fit' takes no value\n" + Hint("wav2mus")},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    Temp_Dir dir;
    Make_Fit_Sources();
    const std::vector<std::string> sources = List(dir.path);
    for (const std::string& b : c.before) {
      if (b.back() == '/') std::filesystem::create_directory(b);
      else Write_File(b, Ramp(3));
    }
    const Program_Run run = Run_Program(Program, c.args, dir.path);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Names_Added(sources), c.new_files);
    if (std::find(c.args.begin(), c.args.end(), "-n") != c.args.end()) {
      EXPECT_EQ(Read_File("TONE.MUS"), Ramp(3));
    }
  }
}

// libsndfile's reading of a fitted output as the game takes it: raw
// little-endian 16-bit at rate with channels. A MEL's samples, after its
// 24-byte header, are handed to it as a file of their own.
struct Raw_Read {
  bool opened = false;
  long long frames = 0;
  Bytes pcm;
};

Raw_Read Read_Raw(const std::string& name, int rate, int channels) {
  Raw_Read r;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  SNDFILE* f = sf_open(name.c_str(), SFM_READ, &info);
  if (!f) return r;
  std::vector<short> samples(size_t(info.frames) * size_t(channels));
  r.frames = sf_readf_short(f, samples.data(), info.frames);
  sf_close(f);
  r.opened = true;
  for (long long k = 0; k < r.frames * channels; ++k) {
    const uint16_t s = uint16_t(samples[size_t(k)]);
    r.pcm.push_back(uint8_t(s));
    r.pcm.push_back(uint8_t(s >> 8));
  }
  return r;
}

// The WAV to MEL form's fields from the first, each part typed into its
// field after Alt-D empties it ("" leaves a field as it is), then F9 and
// F10 in the fit box.
std::vector<int> Form_Then_F9(std::initializer_list<std::string> parts) {
  std::vector<int> keys;
  bool first = true;
  for (const std::string& p : parts) {
    if (!first) keys.push_back(Key_Tab);
    first = false;
    if (p.empty()) continue;
    keys.push_back(Key_Alt_D);
    for (char ch : p) keys.push_back((unsigned char)ch);
  }
  keys.push_back(Key_F9);
  keys.push_back(Key_F10);
  return keys;
}

TEST(Command_Line_Fit, WritesF9sBytesAndLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Converter screen;
    std::string source;
    std::vector<int> keys;
    std::string output;
    int rate, channels;   // of the samples, as libsndfile is to read them
    long long frames;     // what libsndfile reads back
    std::string err = "";  // the command line's warnings
  };
  const Case cases[] = {
      {"a stereo FLAC to a mono MUS", {"wav2mus", "--fit", "SONG.FLAC"}, Converter::Wav_To_Mus, "SONG.FLAC",
       {Key_F9, Key_F10}, "SONG.MUS", 22050, 1, 2205},
      {"a 24-bit WAV to a PLAY MUS", {"wav2mus", "--fit", "XXPLAY.WAV"}, Converter::Wav_To_Mus, "XXPLAY.WAV",
       {Key_F9, Key_F10}, "XXPLAY.MUS", 22050, 2, 2205},
      {"a MEL of a 24-bit stereo WAV at its own rate", {"wav2mel", "--fit", "DEEP.WAV"}, Converter::Wav_To_Mel,
       "DEEP.WAV", {Key_F9, Key_F10}, "DEEP.MEL", 44100, 1, 4410},
      {"a MEL at the rate typed, repeated", {"wav2mel", "--fit", "--rate", "16000", "--repeat", "3", "XXPLAY.WAV"},
       Converter::Wav_To_Mel, "XXPLAY.WAV", Form_Then_F9({"16000", "3"}), "XXPLAY.MEL", 16000, 1, 1600},
      {"a MEL whose random rule marks the rate", {"wav2mel", "--fit", "--rate", "11025", "--random", "2-9", "SIX.WAV"},
       Converter::Wav_To_Mel, "SIX.WAV", Form_Then_F9({"11025", "", "2", "9"}), "SIX.MEL", 11025, 1, 1103,
       "kd2conv: warning: --rate 11025 is not written: with --random above 1 the header's rate becomes -1 (the "
       "game picks one)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Temp_Dir dir;
    std::filesystem::create_directory("screen");
    std::filesystem::create_directory("cli");
    for (const char* side : {"screen/", "cli/"}) {
      ASSERT_TRUE(Write_Sound(std::string(side) + "SONG.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 4410,
                              Sine(1000, 0.5, 44100)));
      ASSERT_TRUE(Write_Sound(std::string(side) + "XXPLAY.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 4800,
                              Sine(1000, 0.5, 48000)));
      ASSERT_TRUE(Write_Sound(std::string(side) + "DEEP.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 4410,
                              Sine(1000, 0.5, 44100)));
      ASSERT_TRUE(Write_Sound(std::string(side) + "SIX.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 22050, 2205,
                              Sine(1000, 0.5, 22050)));
    }
    ASSERT_EQ(chdir("screen"), 0);
    platform::files = &platform::Posix_Files();
    Run_Converter(c.screen, c.source, c.keys);
    ASSERT_FALSE(Error_Box_Was_Shown()) << Error_Box_Cause();
    ASSERT_TRUE(convert::Written.done);
    const std::string screen_line = convert::Written_Text(convert::Written);
    ASSERT_EQ(chdir(".."), 0);

    const Program_Run run = Run_Program(Program, c.args, dir.path + "/cli");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, screen_line + "\n");
    const auto screen_bytes = Read_File("screen/" + c.output);
    ASSERT_TRUE(screen_bytes.has_value());
    EXPECT_EQ(Read_File("cli/" + c.output), screen_bytes);
    EXPECT_EQ(List("screen"), List("cli"));  // no temporary file on either side

    std::string samples = "cli/" + c.output;
    if (c.screen == Converter::Wav_To_Mel) {
      samples = "samples.raw";
      Write_File(samples, Bytes(screen_bytes->begin() + 24, screen_bytes->end()));
    }
    const Raw_Read back = Read_Raw(samples, c.rate, c.channels);
    ASSERT_TRUE(back.opened);
    EXPECT_NEAR(double(back.frames), double(c.frames), 1);
    for (int ch = 0; ch < c.channels; ++ch)
      EXPECT_NEAR(Crossing_Frequency(Channel_Of(back.pcm, 0, c.channels, ch), c.rate), 1000, 2);
  }
}

// A sparse WAV of 1000 MiB of silence at 44100 Hz stereo: made at once,
// long enough to resample to be caught.
void Write_Big_Silence(const std::string& name) {
  const uint32_t data = 1000u << 20;
  Bytes header = Wav_File({.channels = 2, .sample_rate = 44100}, {});
  for (int k = 0; k < 4; ++k) header[size_t(40 + k)] = uint8_t(data >> (8 * k));
  for (int k = 0; k < 4; ++k) header[size_t(4 + k)] = uint8_t((data + 36) >> (8 * k));
  Write_File(name, header);
  ASSERT_EQ(truncate(name.c_str(), off_t(header.size()) + off_t(data)), 0);
}

int Task_Count(pid_t pid) {
  int n = 0;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    (void)e;
    ++n;
  }
  return n;
}


// Ctrl-C during a long fit: its output goes with its temporary name, the
// fit finished before it stays, the status is 130.
TEST(Command_Line_Fit, CtrlCRemovesTheFitBeingWritten) {
  Temp_Dir dir;
  ASSERT_TRUE(Write_Sound("A.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 441, Sine(1000, 0.5, 44100)));
  Write_Big_Silence("BIG.WAV");
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    // One file after another, so that A's fit is finished before BIG's
    // begins (the default runs them side by side).
    execl(Program.c_str(), Program.c_str(), "wav2mus", "--fit", "-j", "1", "A.FLAC", "BIG.WAV",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  bool writing = false;
  for (int k = 0; k < 20000 && !writing; ++k) {
    writing = Read_File("A.MUS").has_value() && Writing_Output(pid, dir.path, ".BIG.MUS.kd2-");
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(writing) << "the fit never started: " << ::testing::PrintToString(List(dir.path));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(List(dir.path), (std::vector<std::string>{"A.FLAC", "A.MUS", "BIG.WAV"}));
  EXPECT_EQ(Read_File("A.MUS")->size(), 442u);  // 441 frames at half the rate, rounded up
}
// One fit cut across the cores (the default -j for a fit): Ctrl-C ends
// every thread of it at once and its output goes with its temporary name.
TEST(Command_Line_Fit, CtrlCStopsAFitSplitAcrossThreadsAtOnce) {
  Temp_Dir dir;
  Write_Big_Silence("BIG.WAV");
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execl(Program.c_str(), Program.c_str(), "wav2mus", "--fit", "-j", "4", "BIG.WAV", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool writing = false;
  for (int k = 0; k < 20000 && !writing; ++k) {
    writing = Writing_Output(pid, dir.path, ".BIG.MUS.kd2-");
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The caller's thread, the decode's and three resampling threads, which
  // start once the output is made.
  int threads = 0;
  for (int k = 0; k < 2000 && writing && (threads = Task_Count(pid)) < 5; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  ASSERT_TRUE(writing) << "the fit never started: " << ::testing::PrintToString(List(dir.path));
  EXPECT_GE(threads, 5);
  EXPECT_LT(took, 0.1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(List(dir.path), (std::vector<std::string>{"BIG.WAV"}));
}

// A fit of many segments: the same bytes with -j 1, 3 and 15.
TEST(Command_Line_Fit, OneLongFitWritesTheSameBytesWhateverTheJobs) {
  Temp_Dir dir;
  const long frames = 12 * 44100;
  auto sample = [](long k, int ch) {
    return 0.4 * std::sin(2 * M_PI * (ch ? 997.0 : 440.0) * double(k) / 44100) + 0.1 * std::sin(double(k * k % 7919));
  };
  ASSERT_TRUE(Write_Sound("LONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, frames, sample));
  std::optional<Bytes> first;
  for (const char* jobs : {"1", "3", "15"}) {
    SCOPED_TRACE(jobs);
    const std::string out = std::string("j") + jobs;
    std::filesystem::create_directory(dir.path + "/" + out);
    const Program_Run run = Run_Program(Program, {"wav2mus", "--fit", "-q", "-j", jobs, "-o", out, "LONG.WAV"}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<Bytes> bytes = Read_File(out + "/LONG.MUS");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), size_t(frames / 2) * 2);
    if (!first) first = bytes;
    EXPECT_TRUE(*bytes == *first);
  }
}

}  // namespace
