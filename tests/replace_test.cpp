// kd2conv replace and restore through the built program: the new game file
// read back (its header, rate, channels and length) and measured by ffmpeg
// against the original; the kept original byte for byte with its time
// stamps; a second replace that keeps the first original; restore and
// restore --all; -n; every fault with nothing written and nothing kept;
// info; and an ending signal at every moment of a replace. The kept-file
// steps of the file layer are tried on their own first.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/files/kept_files.h"
#include "support/ffmpeg_meter.h"
#include "support/fit_signals.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

const std::string Program = KD2CONV_PATH;
// The line after a usage error made in command's words.
std::string Hint_For(const std::string& command) {
  return "Try 'kd2conv " + command + " --help' for more information.\n";
}

struct stat Stat_Of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The modification times, to the nanosecond. (Access times change with
// every read, the program's of the file it keeps included.)
bool Same_Times(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Every file under the current directory, hidden ones and those in folders
// included, with its bytes: what a run that writes nothing leaves as it was.
std::map<std::string, Bytes> Snapshot() {
  std::map<std::string, Bytes> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator("."))
    files[e.path().string()] = e.is_regular_file() ? *Read_File(e.path().string()) : Bytes{};
  return files;
}

// A raw 16-bit mono or stereo sound of frames frames at rate: an 880 Hz
// tone at amp whose level swells and falls, so that it has a loudness
// range and is no pure sine.
Bytes Raw_Sound(int rate, long frames, double amp, int channels = 1) {
  Bytes out;
  for (long k = 0; k < frames; ++k) {
    const double t = double(k) / rate;
    const double v = amp * (0.6 + 0.4 * std::sin(2 * M_PI * 1.5 * t)) * std::sin(2 * M_PI * 880 * t);
    const auto s = int16_t(std::lround(v * 32767));
    for (int c = 0; c < channels; ++c) {
      out.push_back(uint8_t(s & 0xFF));
      out.push_back(uint8_t((s >> 8) & 0xFF));
    }
  }
  return out;
}

// The MEL and MUS files a game would hold, and new sounds of other rates,
// formats and levels.
void Make_Game_And_Sounds() {
  Write_File("DOOR1.MEL", Mel_File({.head = 77, .sample_rate = 11025, .repeat_time = 3, .tail = -5},
                                   Raw_Sound(11025, 11025, 0.3)));
  Write_File("RANDOM.MEL", Mel_File({.head = 1, .sample_rate = -1, .random_from = 8000, .random_to = 16000,
                                     .repeat_time = 1, .tail = 2},
                                    Raw_Sound(22050, 11025, 0.05)));
  Write_File("SONG.MUS", Raw_Sound(22050, 44100, 0.5));
  Write_File("XXPLAY.MUS", Raw_Sound(22050, 33075, 0.1, 2));
  ASSERT_TRUE(Write_Sound("LOUD.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100 * 2,
                          Sine(300, 0.9, 44100)));
  ASSERT_TRUE(Write_Sound("SOFT.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 48000, 48000 * 3 / 2,
                          Sine(500, 0.01, 48000)));
  ASSERT_TRUE(Write_Sound("MID.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 32000, 32000 * 5 / 2,
                          Sine(1200, 0.2, 32000)));
  ASSERT_TRUE(Write_Sound("LOW.OGG", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 16000, 16000 * 2,
                          Sine(400, 0.5, 16000)));
  // The old door's times, set far in the past.
  const timespec times[2] = {{1000000000, 123456789}, {981173106, 987654321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "DOOR1.MEL", times, 0), 0);
}

// How the game plays a file: a MEL at its header's rate (22050 for -1)
// in mono after its 24 bytes, a MUS at 22050 by the PLAY name.
Ffmpeg_Figures As_The_Game_Plays(const std::string& name) {
  const Bytes b = *Read_File(name);
  if (name.find(".MEL") != std::string::npos) {
    const auto rate = int32_t(Le32(b, 4));
    return Ffmpeg_Measure(name, rate == -1 ? 22050 : rate, 1, 24);
  }
  return Ffmpeg_Measure(name, 22050, name.find("PLAY") != std::string::npos ? 2 : 1);
}

struct Replace : ::testing::Test {
  Temp_Dir dir;
  void SetUp() override { Make_Game_And_Sounds(); }
};

TEST_F(Replace, FitsTheNewSoundAsTheGamePlaysTheOldAndKeepsTheOriginal) {
  struct Case {
    std::string game, sound;
    double seconds;    // the new sound's length
    int32_t rate;      // the new file's header rate (MEL)
    int data_rate;     // the rate its samples are at
    int channels;
    std::string line;
  };
  const Case cases[] = {
      {"DOOR1.MEL", "LOUD.FLAC", 2.0, 11025, 11025, 1,
       "Replaced DOOR1.MEL: 2.00 sec, 11025 Hz mono, -17.4 LUFS like the original (kept in "
       ".kd2conv-originals/DOOR1.MEL)\n"},
      {"RANDOM.MEL", "SOFT.AIFF", 1.5, -1, 22050, 1,
       "Replaced RANDOM.MEL: random 8000-16000 Hz mono, -31.5 LUFS like the original (kept in "
       ".kd2conv-originals/RANDOM.MEL)\n"},
      {"SONG.MUS", "MID.WAV", 2.5, 0, 22050, 1,
       "Replaced SONG.MUS: 2.50 sec, 22050 Hz mono, -12.8 LUFS like the original (kept in "
       ".kd2conv-originals/SONG.MUS)\n"},
      {"XXPLAY.MUS", "LOW.OGG", 2.0, 0, 22050, 2,
       "Replaced XXPLAY.MUS: 2.00 sec, 22050 Hz stereo, -24.0 LUFS like the original (kept in "
       ".kd2conv-originals/XXPLAY.MUS)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    const Bytes original = *Read_File(c.game);
    const struct stat before = Stat_Of(c.game);
    const Ffmpeg_Figures old_figures = As_The_Game_Plays(c.game);
    ASSERT_TRUE(old_figures.ok);
    const Program_Run run = Run_Program(Program, {"replace", c.game, c.sound}, ".");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.line);

    const Bytes now = *Read_File(c.game);
    const bool mel = c.game.find(".MEL") != std::string::npos;
    const size_t header = mel ? 24 : 0;
    if (mel) {
      // Every header field of the original but the rate, which is the rate
      // of the new samples, or -1 as it was.
      for (size_t at : {0u, 8u, 12u, 16u, 20u}) EXPECT_EQ(Le32(now, at), Le32(original, at)) << at;
      EXPECT_EQ(int32_t(Le32(now, 4)), c.rate);
    }
    const double frames = double(now.size() - header) / (2 * c.channels);
    EXPECT_NEAR(frames / c.data_rate, c.seconds, 0.002);
    const Ffmpeg_Figures got = As_The_Game_Plays(c.game);
    ASSERT_TRUE(got.ok);
    EXPECT_NEAR(got.lufs, old_figures.lufs, 0.5);
    // The original, kept byte for byte with its times and mode.
    const std::string kept = ".kd2conv-originals/" + c.game;
    EXPECT_EQ(Read_File(kept), original);
    const struct stat k = Stat_Of(kept);
    EXPECT_TRUE(Same_Times(k, before));
    EXPECT_EQ(k.st_mode, before.st_mode);
  }
  // The folder has the user's umask, as mkdir gives it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(Stat_Of(".kd2conv-originals").st_mode & 0777, 0777 & ~mask);
  // No file of the run's own is left anywhere.
  EXPECT_EQ(List(".kd2conv-originals"), (std::vector<std::string>{"DOOR1.MEL", "RANDOM.MEL", "SONG.MUS", "XXPLAY.MUS"}));
}

TEST_F(Replace, ASecondReplaceKeepsTheFirstOriginalAndRestoreGivesItsBytesBack) {
  const Bytes original = *Read_File("DOOR1.MEL");
  const Ffmpeg_Figures old_figures = As_The_Game_Plays("DOOR1.MEL");
  ASSERT_EQ(Run_Program(Program, {"replace", "-q", "DOOR1.MEL", "LOUD.FLAC"}, ".").status, 0);
  const Program_Run second = Run_Program(Program, {"replace", "DOOR1.MEL", "SOFT.AIFF"}, ".");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            "Replaced DOOR1.MEL: 1.50 sec, 11025 Hz mono, -17.4 LUFS like the original (the original stays in "
            ".kd2conv-originals/DOOR1.MEL)\n");
  EXPECT_EQ(Read_File(".kd2conv-originals/DOOR1.MEL"), original);
  // Still as loud as the game's own sound, not as the first replacement.
  EXPECT_NEAR(As_The_Game_Plays("DOOR1.MEL").lufs, old_figures.lufs, 0.5);
  const Bytes replaced = *Read_File("DOOR1.MEL");

  // -n changes nothing and says what would be done.
  const auto before = Snapshot();
  const Program_Run dry = Run_Program(Program, {"restore", "-n", "DOOR1.MEL"}, ".");
  EXPECT_EQ(dry.out, "Would restore DOOR1.MEL from .kd2conv-originals/DOOR1.MEL\n");
  EXPECT_EQ(Snapshot(), before);

  const struct stat kept = Stat_Of(".kd2conv-originals/DOOR1.MEL");
  const Program_Run back = Run_Program(Program, {"restore", "DOOR1.MEL"}, ".");
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, "Restored DOOR1.MEL from .kd2conv-originals/DOOR1.MEL\n");
  EXPECT_EQ(Read_File("DOOR1.MEL"), original);
  EXPECT_TRUE(Same_Times(Stat_Of("DOOR1.MEL"), kept));
  EXPECT_FALSE(std::filesystem::exists(".kd2conv-originals"));
  EXPECT_NE(replaced, original);

  // Nothing kept now: said, exit 1, the others still restored.
  ASSERT_EQ(Run_Program(Program, {"replace", "-q", "SONG.MUS", "LOW.OGG"}, ".").status, 0);
  const Program_Run none = Run_Program(Program, {"restore", "DOOR1.MEL", "SONG.MUS"}, ".");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "kd2conv: DOOR1.MEL: no original kept\n");
  EXPECT_EQ(none.out, "Restored SONG.MUS from .kd2conv-originals/SONG.MUS\n");
}

TEST_F(Replace, RestoreAllPutsBackEveryOriginalOfAFolder) {
  std::filesystem::create_directory("game");
  for (const char* name : {"DOOR1.MEL", "SONG.MUS", "XXPLAY.MUS"})
    std::filesystem::copy_file(name, std::string("game/") + name);
  const auto before = Snapshot();
  for (const char* name : {"DOOR1.MEL", "XXPLAY.MUS"})
    ASSERT_EQ(Run_Program(Program, {"replace", "-q", std::string("game/") + name, "LOW.OGG"}, ".").status, 0);
  EXPECT_EQ(List("game/.kd2conv-originals"), (std::vector<std::string>{"DOOR1.MEL", "XXPLAY.MUS"}));
  const Program_Run run = Run_Program(Program, {"restore", "--all", "game", "."}, ".");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Restored game/DOOR1.MEL from game/.kd2conv-originals/DOOR1.MEL\n"
            "Restored game/XXPLAY.MUS from game/.kd2conv-originals/XXPLAY.MUS\n");
  EXPECT_EQ(run.err, "kd2conv: .: no originals kept\n");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(Replace, DryRunSaysWhatWouldBeWrittenAndWritesNothing) {
  const auto before = Snapshot();
  const Program_Run run = Run_Program(Program, {"replace", "-n", "--trim", "DOOR1.MEL", "LOUD.FLAC"}, ".");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Would replace DOOR1.MEL: 2.00 sec, 11025 Hz mono, -17.4 LUFS like the original, 0.00 sec of silence "
            "trimmed (the original would be kept in .kd2conv-originals/DOOR1.MEL)\n");
  const Program_Run level = Run_Program(Program, {"replace", "--dry-run", "--keep-level", "SONG.MUS", "MID.WAV"}, ".");
  EXPECT_EQ(level.out,
            "Would replace SONG.MUS: 2.50 sec, 22050 Hz mono, its own level (the original would be kept in "
            ".kd2conv-originals/SONG.MUS)\n");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(Replace, OptionsInPlaceOfTheMatchAndTheSizeLadder) {
  struct Case {
    std::vector<std::string> args;
    std::string game;
    double lufs, peak;  // NAN where not asked
    int32_t rate;       // the header's
  };
  const Case cases[] = {
      {{"replace", "--loudness", "-30", "DOOR1.MEL", "LOUD.FLAC"}, "DOOR1.MEL", -30, NAN, 11025},
      {{"replace", "--peak=-6", "SONG.MUS", "SOFT.AIFF"}, "SONG.MUS", NAN, -6, 0},
      {{"replace", "--rate", "8000", "DOOR1.MEL", "LOUD.FLAC"}, "DOOR1.MEL", NAN, NAN, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Program_Run run = Run_Program(Program, c.args, ".");
    ASSERT_EQ(run.status, 0) << run.err;
    const Ffmpeg_Figures got = As_The_Game_Plays(c.game);
    ASSERT_TRUE(got.ok);
    if (!std::isnan(c.lufs)) {
      EXPECT_NEAR(got.lufs, c.lufs, 0.5);
    }
    if (!std::isnan(c.peak)) {
      EXPECT_NEAR(got.sample_peak, c.peak, 0.1);
    }
    if (c.rate) {
      EXPECT_EQ(int32_t(Le32(*Read_File(c.game), 4)), c.rate);
    }
  }
  // --keep-level leaves the new sound's samples at their level.
  ASSERT_EQ(Run_Program(Program, {"replace", "--keep-level", "SONG.MUS", "MID.WAV"}, ".").status, 0);
  EXPECT_NEAR(As_The_Game_Plays("SONG.MUS").sample_peak, 20 * std::log10(0.2), 0.1);

  // 25 s at 22050 Hz is past 870 KB: the ladder's 16000 Hz takes it, the
  // header saying so; a random-rate MEL keeps its rate and refuses.
  ASSERT_TRUE(Write_Sound("LONG.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 22050 * 25, Sine(440, 0.3, 22050)));
  Write_File("BIG.MEL", Mel_File({.sample_rate = 22050}, Raw_Sound(22050, 22050, 0.3)));
  const Program_Run ladder = Run_Program(Program, {"replace", "BIG.MEL", "LONG.WAV"}, ".");
  EXPECT_EQ(ladder.status, 0) << ladder.err;
  EXPECT_NE(ladder.out.find("16000 Hz to fit 870 KB"), std::string::npos) << ladder.out;
  EXPECT_EQ(int32_t(Le32(*Read_File("BIG.MEL"), 4)), 16000);
  const Bytes random = *Read_File("RANDOM.MEL");
  const Program_Run refused = Run_Program(Program, {"replace", "RANDOM.MEL", "LONG.WAV"}, ".");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kd2conv: LONG.WAV: Needs to be 20.2 s or shorter at 22050 Hz\n");
  EXPECT_EQ(Read_File("RANDOM.MEL"), random);
}

TEST_F(Replace, EachFaultSaysItsCauseAndWritesAndKeepsNothing) {
  Write_File("SHORT.MEL", Bytes(23, 1));
  Write_File("QUIET.MEL", Mel_File({.sample_rate = 11025}, Bytes(4000, 0)));
  Write_File("ZERO.MEL", Mel_File({.sample_rate = 0}, Raw_Sound(11025, 1000, 0.3)));
  Write_File("SILENT.WAV", Wav_File({}, Bytes(44100, 0)));
  Write_File("JUNK.FLAC", Ramp(3000));
  std::filesystem::create_directory("FOLDER.MEL");
  Write_File("sound.wav", Raw_Sound(22050, 100, 0.3));
  std::filesystem::copy_file("LOW.OGG", "ECHO.MUS");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"replace", "NONE.MEL", "LOUD.FLAC"}, 1, "kd2conv: NONE.MEL: No such file or directory\n"},
      {{"replace", "sound.wav", "LOUD.FLAC"}, 1,
       "kd2conv: sound.wav: not one of the game's sounds: replace takes a .MEL or .MUS file\n"},
      {{"replace", "FOLDER.MEL", "LOUD.FLAC"}, 1, "kd2conv: FOLDER.MEL: Is a directory\n"},
      {{"replace", "SHORT.MEL", "LOUD.FLAC"}, 1, "kd2conv: SHORT.MEL: Too short to be a MEL file\n"},
      {{"replace", "QUIET.MEL", "LOUD.FLAC"}, 1,
       "kd2conv: QUIET.MEL: It is silent: it has no loudness to take (give --loudness, --peak or --keep-level)\n"},
      {{"replace", "--keep-level", "ZERO.MEL", "LOUD.FLAC"}, 1,
       "kd2conv: ZERO.MEL: A sample rate of 0 Hz cannot be played (give --rate)\n"},
      {{"replace", "DOOR1.MEL", "NONE.WAV"}, 1, "kd2conv: NONE.WAV: No such file or directory\n"},
      {{"replace", "DOOR1.MEL", "JUNK.FLAC"}, 1, "kd2conv: JUNK.FLAC: Not a sound file libsndfile knows\n"},
      {{"replace", "DOOR1.MEL", "SILENT.WAV"}, 1, "kd2conv: SILENT.WAV: It is silent: no loudness to bring up\n"},
      {{"replace", "--keep-level", "SONG.MUS", "SILENT.WAV"}, 1,
       "kd2conv: SILENT.WAV: It is silent: it would put silence in the game\n"},
      {{"replace", "--trim", "XXPLAY.MUS", "SILENT.WAV"}, 1,
       "kd2conv: SILENT.WAV: All of it is silence below -60.0 dBFS\n"},
      // The new sound is the game's file itself: the fit refuses to write
      // over its source, and what was kept for it goes again.
      {{"replace", "ECHO.MUS", "ECHO.MUS"}, 1, "kd2conv: ECHO.MUS: not replaced: Would overwrite its own source\n"},
      // Usage errors.
      {{"replace", "DOOR1.MEL"}, 2,
       "kd2conv: replace: give the game's MEL or MUS file and the new sound, in that order\n" + Hint_For("replace")},
      {{"replace", "DOOR1.MEL", "A.WAV", "B.WAV"}, 2,
       "kd2conv: replace: give the game's MEL or MUS file and the new sound, in that order\n" + Hint_For("replace")},
      {{"replace", "--loudness", "-20", "--keep-level", "DOOR1.MEL", "LOUD.FLAC"}, 2,
       "kd2conv: options '--loudness', '--peak' and '--keep-level' exclude each other\n" + Hint_For("replace")},
      {{"replace", "--loudness", "5", "DOOR1.MEL", "LOUD.FLAC"}, 2,
       "kd2conv: --loudness: '5' is not a number from -70 to 0 (LUFS)\n" + Hint_For("replace")},
      {{"replace", "--loudness-like", "X.MEL", "DOOR1.MEL", "LOUD.FLAC"}, 2,
       "kd2conv: option '--loudness-like' is only for wav2mus and wav2mel\n" + Hint_For("replace")},
      {{"replace", "--fit", "DOOR1.MEL", "LOUD.FLAC"}, 2, "kd2conv: option '--fit' is only for wav2mus and wav2mel\n" + Hint_For("replace")},
      {{"replace", "--all", "DOOR1.MEL", "LOUD.FLAC"}, 2, "kd2conv: option '--all' is only for restore\n" + Hint_For("replace")},
      {{"wav2mel", "--keep-level", "A.WAV"}, 2, "kd2conv: option '--keep-level' is only for replace\n" + Hint_For("wav2mel")},
      {{"info", "--dry-run", "A.WAV"}, 2, "kd2conv: option '--dry-run' is only for replace and restore\n" + Hint_For("info")},
      {{"restore", "--trim", "A.MEL"}, 2, "kd2conv: option '--trim' is only for wav2mus, wav2mel and replace\n" + Hint_For("restore")},
      {{"restore"}, 2, "kd2conv: restore: no files given\n" + Hint_For("restore")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto before = Snapshot();
    const Program_Run run = Run_Program(Program, c.args, ".");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Snapshot(), before);
  }
}

// Runs args as the user nobody (or as this user, when it is not root, who
// is held to permission bits anyway), so that a folder's or file's mode
// counts. Empty status -1 when there is no way to.
Program_Run Run_Held_To_Modes(const std::vector<std::string>& args) {
  if (::geteuid() != 0) return Run_Program(Program, args, ".");
  std::vector<std::string> held = {"--reuid=65534", "--regid=65534", "--clear-groups", Program};
  held.insert(held.end(), args.begin(), args.end());
  return Run_Program("/usr/bin/setpriv", held, ".");
}

TEST_F(Replace, AFolderWhereNothingCanBeKeptReplacesNothing) {
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
  // A name that is a file where the folder would be: for root too.
  std::filesystem::create_directory("taken");
  std::filesystem::copy_file("DOOR1.MEL", "taken/DOOR1.MEL");
  Write_File("taken/.kd2conv-originals", Ramp(3));
  // A read-only folder, its game file writable; and an unreadable game file.
  std::filesystem::create_directory("ro");
  std::filesystem::copy_file("SONG.MUS", "ro/SONG.MUS");
  std::filesystem::copy_file("SONG.MUS", "HIDDEN.MUS");
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  ASSERT_EQ(::chmod("LOW.OGG", 0644), 0);
  ASSERT_EQ(::chmod("ro/SONG.MUS", 0666), 0);
  ASSERT_EQ(::chmod("ro", 0555), 0);
  ASSERT_EQ(::chmod("HIDDEN.MUS", 0), 0);
  // A game file without a write bit: kept first, then refused by the
  // write, and what was kept goes again.
  std::filesystem::create_directory("locked");
  ASSERT_EQ(::chmod("locked", 0777), 0);
  std::filesystem::copy_file("SONG.MUS", "locked/SONG.MUS");
  ASSERT_EQ(::chmod("locked/SONG.MUS", 0444), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"replace", "taken/DOOR1.MEL", "LOW.OGG"},
       "kd2conv: taken/DOOR1.MEL: not replaced: the original cannot be kept in taken/.kd2conv-originals: a file has "
       "that name\n"},
      {{"replace", "ro/SONG.MUS", "LOW.OGG"},
       "kd2conv: ro/SONG.MUS: not replaced: the original cannot be kept in ro/.kd2conv-originals: Permission "
       "denied\n"},
      {{"replace", "HIDDEN.MUS", "LOW.OGG"}, "kd2conv: HIDDEN.MUS: Permission denied\n"},
      {{"replace", "locked/SONG.MUS", "LOW.OGG"}, "kd2conv: locked/SONG.MUS: not replaced: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const auto before = Snapshot();
    const Program_Run run = Run_Held_To_Modes(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Snapshot(), before);
  }
  ::chmod("ro", 0755);
}

TEST_F(Replace, InfoSaysAFileWasReplaced) {
  ASSERT_EQ(Run_Program(Program, {"replace", "-q", "XXPLAY.MUS", "LOW.OGG"}, ".").status, 0);
  const Program_Run text = Run_Program(Program, {"info", "XXPLAY.MUS", "SONG.MUS"}, ".");
  EXPECT_NE(text.out.find("  Time         : 2.00 sec\n  Replaced     : yes (original kept)\n"), std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("Replaced     :"), text.out.rfind("Replaced     :"));
  const Program_Run json = Run_Program(Program, {"info", "--json-lines", "XXPLAY.MUS", "SONG.MUS"}, ".");
  std::istringstream lines(json.out);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(nlohmann::json::parse(first).at("replaced"), true);
  EXPECT_EQ(nlohmann::json::parse(second).at("replaced"), false);
}

// An ending signal at any moment of a replace, from before the original is
// kept to after the new file is in place: the game's file is the old one or
// the new one, the kept copy whole or absent, and no file of the run's own
// is left behind.
TEST_F(Replace, AnEndingSignalAtAnyStepLeavesOldOrNewAndAKeptCopyWholeOrAbsent) {
  // A MUS large enough that keeping it takes a while, a new sound long
  // enough that its fit does.
  const Bytes old_song = Raw_Sound(22050, 22050 * 30, 0.4);
  ASSERT_TRUE(Write_Sound("NEW.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 44100 * 8, Sine(600, 0.3, 44100)));
  Write_File("SONG.MUS", old_song);
  ASSERT_EQ(Run_Program(Program, {"replace", "-q", "SONG.MUS", "NEW.WAV"}, ".").status, 0);
  const Bytes new_song = *Read_File("SONG.MUS");
  auto reset = [&] {
    std::filesystem::remove_all(".kd2conv-originals");
    Write_File("SONG.MUS", old_song);
  };
  // The whole run's length, to spread the signals over.
  reset();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Run_Program(Program, {"replace", "-q", "SONG.MUS", "NEW.WAV"}, ".").status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  int ended_early = 0;
  for (int step = 0; step < 18; ++step) {
    reset();
    const int signo = step % 3 == 0 ? SIGINT : step % 3 == 1 ? SIGTERM : SIGHUP;
    const pid_t pid = fork();
    if (pid == 0) {
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      execl(Program.c_str(), Program.c_str(), "replace", "-q", "SONG.MUS", "NEW.WAV", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(whole * step / 16);
    kill(pid, signo);
    int status = 0;
    waitpid(pid, &status, 0);
    SCOPED_TRACE(step);
    // Before the program has set its handlers up, the signal ends it as
    // any process, with nothing done.
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signo);
      ++ended_early;
    } else if (WEXITSTATUS(status) != 0) {
      EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
      ++ended_early;
    }
    const Bytes now = *Read_File("SONG.MUS");
    EXPECT_TRUE(now == old_song || now == new_song);
    if (std::filesystem::exists(".kd2conv-originals")) {
      for (const std::string& name : List(".kd2conv-originals")) EXPECT_EQ(name, "SONG.MUS");
      if (std::filesystem::exists(".kd2conv-originals/SONG.MUS")) {
        EXPECT_EQ(Read_File(".kd2conv-originals/SONG.MUS"), old_song);
      }
    }
    // The new file is never in place without the original kept.
    if (now == new_song) {
      EXPECT_EQ(Read_File(".kd2conv-originals/SONG.MUS"), old_song);
    }
    for (const std::string& name : List(".")) EXPECT_EQ(name.find(".kd2-"), std::string::npos) << name;
  }
  EXPECT_GT(ended_early, 2);
}

// The kept-file steps of the file layer on their own.
TEST(Kept_Files, ACopyIsWholeWithItsModeAndTimesAndNeverReplacesAnything) {
  Temp_Dir dir;
  Write_File("A", Ramp(300000, 7));
  ASSERT_EQ(::chmod("A", 0640), 0);
  const timespec times[2] = {{1500000000, 1}, {1400000000, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "A", times, 0), 0);
  EXPECT_EQ(platform::Make_Folder("keep"), 0);
  EXPECT_EQ(platform::Make_Folder("keep"), 0);
  EXPECT_EQ(platform::Make_Folder("A"), ENOTDIR);
  EXPECT_EQ(platform::Make_Folder("none/keep"), ENOENT);
  EXPECT_EQ(platform::Keep_Copy("A", "keep/A"), 0);
  EXPECT_EQ(Read_File("keep/A"), Read_File("A"));
  EXPECT_EQ(Stat_Of("keep/A").st_mode & 07777, 0640u);
  EXPECT_TRUE(Same_Times(Stat_Of("keep/A"), Stat_Of("A")));
  Write_File("B", Ramp(10));
  EXPECT_EQ(platform::Keep_Copy("B", "keep/A"), EEXIST);
  EXPECT_EQ(platform::Keep_Copy("none", "keep/C"), ENOENT);
  EXPECT_EQ(platform::Keep_Copy("keep", "keep/C"), EISDIR);
  EXPECT_EQ(List("keep"), std::vector<std::string>{"A"});
  platform::Path_Kind kind;
  EXPECT_EQ(platform::Kind_Of("keep/A", kind), 0);
  EXPECT_EQ(kind, platform::Path_Kind::File);
  EXPECT_EQ(platform::Kind_Of("keep", kind), 0);
  EXPECT_EQ(kind, platform::Path_Kind::Folder);
  EXPECT_EQ(platform::Kind_Of("none", kind), 0);
  EXPECT_EQ(kind, platform::Path_Kind::None);

  // Put back through a symbolic link, onto the file it leads to.
  Write_File("target", Ramp(5));
  ASSERT_EQ(::symlink("target", "link"), 0);
  EXPECT_EQ(platform::Put_Back("keep/A", "link"), 0);
  EXPECT_EQ(Read_File("target"), Read_File("A"));
  EXPECT_EQ(Stat_Of("link").st_mode & S_IFMT, unsigned(S_IFLNK));
  EXPECT_TRUE(Same_Times(Stat_Of("target"), Stat_Of("A")));
  EXPECT_EQ(platform::Put_Back("keep/A", "A"), ENOENT);
  bool removed = false;
  Write_File("keep/other", Ramp(1));
  EXPECT_EQ(platform::Remove_Empty_Folder("keep", removed), 0);
  EXPECT_FALSE(removed);
  EXPECT_EQ(platform::Remove_File("keep/other"), 0);
  EXPECT_EQ(platform::Remove_Empty_Folder("keep", removed), 0);
  EXPECT_TRUE(removed);
  EXPECT_EQ(List("."), (std::vector<std::string>{"A", "B", "link", "target"}));
}

}  // namespace
