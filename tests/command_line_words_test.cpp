// The command line as scripts and shells expect it, with the built program:
// each command's help, a named output, the warnings and --strict, the words
// that name the file a failure is of, --verbose, and `info --json` read
// whole by a JSON reader of its own with every documented key checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "cli/command_line.h"
#include "support/fit_signals.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

using namespace testing_support;
using cli::Command;
using nlohmann::json;

namespace {

// The build must supply KD2CONV_PATH as the path of the built program. The tests run it as a
// separate process, while the cli functions they also call are linked into the test itself.
const std::string Program = KD2CONV_PATH;

// The last line of a usage error for a command, with its newline, because the tests compare
// standard error whole. A run without a command ends in a shorter hint that has no command word.
std::string Hint_For(const std::string& command) {
  return "Try 'kd2conv " + command + " --help' for more information.\n";
}

// Help is checked from two sides: the text that cli::Usage_Text returns is searched for the
// options, and then the program's standard output must equal that same text. Rewording the help
// therefore passes as long as the synopsis and the options stay.
TEST(Command_Help, EveryCommandHasItsOwnSynopsisAndOptions) {
  const struct {
    const char* name;
    Command command;
    std::vector<std::string> options;  // each shown in its help
  } commands[] = {
      {"wav2mel", Command::Wav_To_Mel, {"--rate", "--repeat", "--random", "--like", "--fit", "--mix", "-O", "-o",
                                        "--strict", "--verbose"}},
      {"mel2wav", Command::Mel_To_Wav, {"-O", "--output", "-o", "-n", "-q", "-v", "--strict"}},
      {"wav2mus", Command::Wav_To_Mus, {"--fit", "-O", "-o", "-n", "-q", "-v", "--strict"}},
      {"mus2wav", Command::Mus_To_Wav, {"-O", "-o", "-n", "-q", "-v", "--strict"}},
      {"info", Command::Info, {"--json", "--json-lines", "-q"}},
      {"play", Command::Play, {"--device"}},
  };
  Temp_Dir dir;
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    const std::string help = cli::Usage_Text(c.command);
    // With 0 as its position, rfind tries the match at the very start and nowhere else, so the
    // synopsis has to be the first line and not merely be present.
    EXPECT_EQ(help.rfind(std::string("Usage: kd2conv ") + c.name + " [OPTION...] FILE...\n", 0), 0u) << help;
    for (const std::string& option : c.options) {
      // An option counts as listed when a space stands before it and a space or comma after it. So
      // "--json" is not found inside " --json-lines ", and each of the two needs an entry of its
      // own. An option followed at once by "=" or a line end does not count.
      const bool listed = help.find(" " + option + " ") != std::string::npos ||
                          help.find(" " + option + ",") != std::string::npos;
      EXPECT_TRUE(listed) << option;
    }
    // A command's help names no option of another command.
    if (c.command != Command::Wav_To_Mel) {
      // This and the next check are plain substring searches, unlike the one above, so they also
      // turn down a longer option that merely begins with the word.
      EXPECT_EQ(help.find("--like"), std::string::npos);
    }
    if (c.command != Command::Info) {
      // Searching for "--json" covers "--json-lines" as well.
      EXPECT_EQ(help.find("--json"), std::string::npos);
    }
    for (const char* asked : {"--help", "-h"}) {
      // Both spellings must give the same text on standard output and leave standard error empty,
      // so that help can be piped.
      const Program_Run run = Run_Program(Program, {c.name, asked}, dir.path);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, help);
      EXPECT_EQ(run.err, "");
    }
    // Help wins over a mistake elsewhere on the line, as for GNU tools.
    const Program_Run late = Run_Program(Program, {c.name, "missing.file", "--help"}, dir.path);
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out, help);
    const Program_Run wrong = Run_Program(Program, {c.name, "--bogus", "A"}, dir.path);
    // Status 2 stands for a mistake on the command line. A file that fails, or a refusal under
    // --strict, gives status 1 in the tests further down.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "kd2conv: unknown option '--bogus'\n" + Hint_For(c.name));
  }
  // Without a command: the whole usage, and the command-less hint.
  const Program_Run whole = Run_Program(Program, {"--help"}, dir.path);
  EXPECT_EQ(whole.out, cli::Usage_Text());
  const Program_Run none = Run_Program(Program, {"nocommand"}, dir.path);
  // Here the hint is searched for, not compared, since the message about the unknown command comes
  // along with it.
  EXPECT_NE(none.err.find("Try 'kd2conv --help' for more information.\n"), std::string::npos);
  // No command and no terminal (stdin is /dev/null here): a usage error.
  const Program_Run bare = Run_Program(Program, {}, dir.path);
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err,
            "kd2conv: the full-screen program needs a terminal; without one, give a command\n"
            "Usage: kd2conv COMMAND [OPTION...] FILE...\n"
            "Try 'kd2conv --help' for more information.\n");
}

// This calls the parser directly, with no process and no files, so the names in the table need not
// exist. It pins the wording of each mistake and the command it is about.
TEST(Parse_Command_Line, TheOptionsOfScriptsAndTheirMistakes) {
  struct Case {
    std::vector<std::string> args;
    // The bare message of the parser. What the program prints has "kd2conv: " before it and the
    // hint after it, as the help test shows for '--bogus'.
    std::string error;  // "" when it parses
    Command about = Command::None;
  };
  const Case cases[] = {
      {{"wav2mel", "-O", "DOOR1.MEL", "A.WAV"}, ""},
      {{"wav2mel", "--output=x/DOOR1.MEL", "A.WAV"}, ""},
      {{"mus2wav", "-O", "-", "-"}, ""},
      {{"mus2wav", "-v", "--strict", "A.MUS"}, ""},
      {{"info", "--json-lines", "A"}, ""},
      {{"play", "--device", "hw:1", "A"}, ""},
      {{"wav2mel", "-O", "X.MEL", "A.WAV", "B.WAV"}, "option '-O' names the output of one source, and 2 are given",
       Command::Wav_To_Mel},
      {{"wav2mel", "-O", "", "A.WAV"}, "-O: the file name is empty", Command::Wav_To_Mel},
      {{"wav2mel", "-o", "d", "-O", "X.MEL", "A.WAV"}, "options '-o' and '-O' do not go together: -O takes a folder too",
       Command::Wav_To_Mel},
      {{"wav2mus", "-", "-"}, "'-' (standard input) is given more than once", Command::Wav_To_Mus},
      {{"info", "-O", "x", "A"}, "option '-O' is only for the four conversions", Command::Info},
      {{"info", "--strict", "A"}, "option '--strict' is only for the four conversions", Command::Info},
      {{"info", "-v", "A"}, "option '-v' is only for the four conversions", Command::Info},
      {{"wav2mel", "--json-lines", "A"}, "option '--json-lines' is only for info", Command::Wav_To_Mel},
      {{"wav2mel", "--device", "x", "A"}, "option '--device' is only for play", Command::Wav_To_Mel},
      {{"play", "-q", "A"}, "option '-q' is only for the four conversions, info, replace and restore", Command::Play},
      {{"play", "--device"}, "option '--device' needs a value", Command::Play},
      {{"play"}, "play: no files given", Command::Play},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets round each argument keep an empty one visible in a failure: the row with an empty
    // output name shows as [wav2mel][-O][][A.WAV].
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const cli::Command_Line line = cli::Parse_Command_Line(c.args);
    EXPECT_EQ(line.error, c.error);
    // Rows that parse are only checked for having no error here; the values a good line yields are
    // looked at after the loop.
    if (!c.error.empty()) {
      // A line with a mistake leaves the command at None, so there is nothing to run, and the
      // command that was typed is found in about instead.
      EXPECT_EQ(line.command, Command::None);
      EXPECT_EQ(line.about, c.about);
    }
  }
  // Short options may be joined: in "-vO" the v is a switch and the O takes the next argument as
  // its value. The output is optional, and value_or turns a missing one into a failed comparison
  // instead of a read of an empty optional.
  const cli::Command_Line named = cli::Parse_Command_Line({"wav2mel", "-vO", "x/D.MEL", "A.WAV"});
  EXPECT_EQ(named.output.value_or(""), "x/D.MEL");
  EXPECT_TRUE(named.verbose);
  const cli::Command_Line lines = cli::Parse_Command_Line({"info", "--json-lines", "A"});
  // --json-lines sets both flags, so code that asks only for json sees it too.
  EXPECT_TRUE(lines.json && lines.json_lines);
  // The value joined by "=", beside the separate word that the table uses.
  EXPECT_EQ(cli::Parse_Command_Line({"play", "--device=hw:2", "A"}).device, "hw:2");
}

// The sources of the runs below.
void Make_Sources() {
  // The names are relative, so callers make their Temp_Dir first. Ramp counts bytes, not frames:
  // 4410 bytes of 16-bit mono are 2205 frames, and as a MEL they make 24 + 4410 = 4434 bytes.
  Write_File("KICK.WAV", Wav_File({}, Ramp(4410)));
  Write_File("speech.wav", Wav_File({.sample_rate = 44100}, Ramp(400)));
  Write_File("X.MEL", Mel_File({.sample_rate = 11025}, Ramp(200)));
  // A MUS is bare samples without a header: 800 bytes are 400 mono frames.
  Write_File("SONG.MUS", Ramp(800));
  Write_File("E8.WAV", Wav_File({.sample_rate = 8000, .bits = 8}, Ramp(100)));
  Write_File("SIX.WAV", Wav_File({.channels = 6}, Ramp(120)));
  // 441 frames at 44100 Hz last 0.01 sec, as do the 480 at 48000 Hz below. ASSERT_TRUE needs a
  // function that returns void, and it ends this function, not the test that called it.
  ASSERT_TRUE(Write_Sound("theme.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 441, Sine(440, 0.5, 44100)));
  ASSERT_TRUE(Write_Sound("deep24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 480, Sine(440, 0.5, 48000)));
}

// A named output holds the bytes the output of the same run under its own
// name holds; the name is any the user gives, in any folder.
TEST(Named_Output, EachConversionWritesTheSameBytesUnderTheNameGiven) {
  const struct {
    std::vector<std::string> args;  // -O NAME is added
    std::string usual, named;
    // Left empty, it demands that the named run prints no warning. The rows that fill it still
    // expect status 0, since a name DOS cannot hold is warned of, not refused.
    std::string err = "";
  } cases[] = {
      {{"wav2mel", "KICK.WAV"}, "KICK.MEL", "DOOR1.MEL"},
      {{"wav2mel", "--fit", "--rate", "11025", "theme.flac"}, "theme.MEL", "sub/THEME.MEL"},
      {{"mel2wav", "X.MEL"}, "X.WAV", "sub/back.wav"},
      {{"wav2mus", "KICK.WAV"}, "KICK.MUS", "MUSIC1.MUS"},
      {{"wav2mus", "--fit", "theme.flac"}, "theme.MUS", "THEME.MUS"},
      {{"mus2wav", "SONG.MUS"}, "SONG.WAV", "sub/SONG.WAV"},
      {{"wav2mel", "KICK.WAV"}, "KICK.MEL", "KICKDRUM_final.MEL",
       "kd2conv: KICK.WAV: warning: the game may not find KICKDRUM_final.MEL: a DOS name has at most 8 characters, "
       "a full stop and 3 more, of A to Z, 0 to 9 and !#$%&'()-@^_`{}~\n"},
      {{"wav2mel", "KICK.WAV"}, "KICK.MEL", "two words.MEL",
       "kd2conv: KICK.WAV: warning: the game may not find two words.MEL: a DOS name has at most 8 characters, "
       "a full stop and 3 more, of A to Z, 0 to 9 and !#$%&'()-@^_`{}~\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    Temp_Dir dir;
    Make_Sources();
    std::filesystem::create_directory("sub");
    // The run under the usual name comes first and gives the reference, both for the bytes and for
    // the line printed.
    const Program_Run usual = Run_Program(Program, c.args, dir.path);
    ASSERT_EQ(usual.status, 0) << usual.err;
    std::vector<std::string> args = c.args;
    // The option goes right after the command word: wav2mel --fit ... becomes wav2mel -O NAME
    // --fit ...
    args.insert(args.begin() + 1, {"-O", c.named});
    // Listed after the usual run, so that its output counts as already there and only what the
    // named run makes shows up as added.
    const std::vector<std::string> before = List(dir.path);
    const Program_Run named = Run_Program(Program, args, dir.path);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.err, c.err);
    // From the colon on, the two lines must agree. "Wrote KICK.MEL: 4434 bytes..." gives ": 4434
    // bytes...", which is put after the new name. This works because no name in the table holds a
    // colon.
    const size_t colon = usual.out.find(':');
    EXPECT_EQ(named.out, "Wrote " + c.named + usual.out.substr(colon));
    EXPECT_EQ(Read_File(c.named), Read_File(c.usual));
    // Nothing beside it: no temporary file, no output under its usual name.
    std::vector<std::string> added = Names_Added(before);
    if (c.named.rfind("sub/", 0) == 0) {
      // The folder was made empty and the usual run writes outside it, so its whole listing is
      // what the named run put there. Dropping the 4 characters of "sub/" leaves the bare name.
      EXPECT_EQ(List("sub"), std::vector<std::string>{c.named.substr(4)});
    } else {
      // theme.MUS and THEME.MUS must be two different files for this to hold, so the test needs a
      // file system that tells upper case from lower.
      EXPECT_EQ(added, std::vector<std::string>{c.named});
    }
  }
}

// The PLAY rule of MUS to WAV reads the source's name, that of WAV to MUS
// the output's.
TEST(Named_Output, ThePlayRuleReadsTheMusName) {
  Temp_Dir dir;
  Write_File("XXPLAY.MUS", Ramp(400));
  Write_File("KICK.WAV", Wav_File({.channels = 2}, Ramp(400)));
  // The source's name ends in PLAY, which makes it stereo although the output is called plain.wav.
  // The size is 44 + 400 = 444 bytes, and 100 stereo frames at 22050 Hz round to 0.00 sec.
  EXPECT_EQ(Run_Program(Program, {"mus2wav", "-O", "plain.wav", "XXPLAY.MUS"}, dir.path).out,
            "Wrote plain.wav: 444 bytes, 22050 Hz stereo, 0.00 sec\n");
  const Program_Run to_play = Run_Program(Program, {"wav2mus", "-O", "ZZPLAY.MUS", "KICK.WAV"}, dir.path);
  EXPECT_EQ(to_play.err, "");  // stereo 22050 Hz under a PLAY name plays as it sounds
  // The same stereo source under a name without PLAY draws the warning, so the output's name alone
  // makes the difference.
  const Program_Run to_mono = Run_Program(Program, {"wav2mus", "-O", "ZZMONO.MUS", "KICK.WAV"}, dir.path);
  EXPECT_EQ(to_mono.err,
            "kd2conv: KICK.WAV: warning: the game plays this MUS as 22050 Hz mono: the source is 22050 Hz stereo\n");
}

// Each row is one run in a fresh folder, with status, both streams and the new files compared
// whole. Under --strict a doubtful source fails alone and the next one is still converted, as with
// deep24.wav and X.MEL, while a doubtful option value stops the whole run with nothing converted.
TEST(Command_Line_Words, WarningsStrictAndTheFilesFailuresAreOf) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    // Left empty, it demands that nothing new is in the folder. What before sets up counts as new
    // too, so a row that makes "sub/" has to list "sub" here.
    std::vector<std::string> new_files = {};
    std::vector<std::string> before = {};  // made first; a "/" at the end makes a folder
  };
  // The 24 bytes of a MEL header and 400 of samples; 200 frames at 44100 Hz round to 0.00 sec.
  const std::string mel_of_speech = "Wrote speech.MEL: 424 bytes, 44100 Hz mono, 0.00 sec\n";
  const std::string was_wav_for_mel =
      "this is a WAV file, not a MEL: 'kd2conv wav2mel' makes a MEL of it";
  // speech.wav read as a MEL shows the figures of the first row. The file has 44 + 400 = 444
  // bytes. Past a 24-byte MEL header 420 remain, and with a WAV header they make 464. The rate of
  // 436 is the RIFF size, 444 - 8, which lies where a MEL keeps its rate, and 210 frames at 436 Hz
  // last 0.48 sec.
  const Case cases[] = {
      // A sound of another kind given as a MEL or MUS.
      {{"mel2wav", "speech.wav"}, 0, "Wrote speech.WAV: 464 bytes, 436 Hz mono, 0.48 sec\n",
       "kd2conv: speech.wav: warning: " + was_wav_for_mel + "\n", {"speech.WAV"}},
      {{"mel2wav", "--strict", "speech.wav"}, 1, "", "kd2conv: speech.wav: " + was_wav_for_mel + " (--strict)\n"},
      {{"mel2wav", "--strict", "deep24.wav", "X.MEL"}, 1, "Wrote X.WAV: 244 bytes, 11025 Hz mono, 0.01 sec\n",
       "kd2conv: deep24.wav: this is a WAV file, not a MEL: 'kd2conv wav2mel --fit' makes a MEL of it (--strict)\n",
       {"X.WAV"}},
      {{"mus2wav", "--strict", "speech.wav"}, 1, "",
       "kd2conv: speech.wav: this is a WAV file, not a MUS: 'kd2conv wav2mus --fit' makes a MUS of it (--strict)\n"},
      {{"mus2wav", "--strict", "KICK.WAV"}, 1, "",
       "kd2conv: KICK.WAV: this is a WAV file, not a MUS: 'kd2conv wav2mus' makes a MUS of it (--strict)\n"},
      {{"mus2wav", "--strict", "theme.flac"}, 1, "",
       "kd2conv: theme.flac: this is a FLAC file, not a MUS: 'kd2conv wav2mus --fit' makes a MUS of it (--strict)\n"},
      {{"mus2wav", "--strict", "SONG.MUS"}, 0, "Wrote SONG.WAV: 844 bytes, 22050 Hz mono, 0.02 sec\n", "",
       {"SONG.WAV"}},
      // The run's own values.
      {{"wav2mel", "--rate", "0", "KICK.WAV"}, 0, "Wrote KICK.MEL: 4434 bytes, 0 Hz mono\n",
       "kd2conv: warning: --rate 0: the game cannot play 0 Hz, and no WAV reader opens a 0 Hz WAV\n", {"KICK.MEL"}},
      {{"wav2mel", "--strict", "--rate", "0", "KICK.WAV"}, 1, "",
       "kd2conv: --rate 0: the game cannot play 0 Hz, and no WAV reader opens a 0 Hz WAV (--strict: nothing "
       "converted)\n"},
      {{"wav2mel", "--random", "16000-8000", "KICK.WAV"}, 0, "Wrote KICK.MEL: 4434 bytes, random 16000-8000 Hz mono\n",
       "kd2conv: warning: --random 16000-8000: FROM is above TO\n", {"KICK.MEL"}},
      {{"wav2mel", "--rate", "8000", "--random", "1-2", "--strict", "KICK.WAV"}, 1, "",
       "kd2conv: --rate 8000 is not written: with --random above 1 the header's rate becomes -1 (the game picks "
       "one) (--strict: nothing converted)\n"},
      {{"wav2mel", "--rate", "8000", "--random", "0-1", "--strict", "KICK.WAV"}, 0,
       "Wrote KICK.MEL: 4434 bytes, 8000 Hz mono, 0.28 sec\n", "", {"KICK.MEL"}},
      // A refusal says when --fit would convert it.
      {{"wav2mel", "deep24.wav", "E8.WAV", "SIX.WAV"}, 1, "",
       "kd2conv: deep24.wav: 24-bit: only 16-bit PCM mono or stereo converts as it is (--fit converts it)\n"
       "kd2conv: E8.WAV: 8-bit: only 16-bit PCM mono or stereo converts as it is (--fit converts it)\n"
       "kd2conv: SIX.WAV: 6 channels: only 16-bit PCM mono or stereo converts as it is (--fit converts it)\n"},
      // The file a failure is of.
      {{"wav2mus", "KICK.WAV"}, 1, "", "kd2conv: KICK.MUS (output of KICK.WAV): Is a directory\n", {"KICK.MUS"},
       {"KICK.MUS/"}},
      {{"wav2mus", "-O", "sub", "KICK.WAV"}, 1, "", "kd2conv: sub (output of KICK.WAV): Is a directory\n", {"sub"},
       {"sub/"}},
      {{"wav2mus", "-O", "KICK.WAV", "KICK.WAV"}, 1, "", "kd2conv: KICK.WAV: Would overwrite its own source\n"},
      {{"wav2mus", "-O", "nowhere/K.MUS", "KICK.WAV"}, 1, "",
       "kd2conv: nowhere/K.MUS (output of KICK.WAV): No such file or directory\n"},
      {{"wav2mus", "-o", "KICK.WAV", "SONG.MUS"}, 1, "", "kd2conv: -o KICK.WAV: Not a directory\n"},
      {{"wav2mus", "-o", "nowhere", "KICK.WAV"}, 1, "", "kd2conv: -o nowhere: No such file or directory\n"},
      {{"mus2wav", "missing.MUS", "sub"}, 1, "",
       "kd2conv: missing.MUS: No such file or directory\nkd2conv: sub: Is a directory\n", {"sub"}, {"sub/"}},
      // What each file was and what was done.
      {{"wav2mel", "-v", "speech.wav"}, 0,
       "speech.wav: 44100 Hz mono 16-bit PCM WAV -> copied: the samples as they are\n" + mel_of_speech, "",
       {"speech.MEL"}},
      {{"wav2mus", "--fit", "-v", "deep24.wav"}, 0,
       "deep24.wav: 48000 Hz stereo 24-bit PCM WAV -> fitted: resampled to 22050 Hz, mixed, dithered\n"
       "Wrote deep24.MUS: 440 bytes, 22050 Hz mono, 0.01 sec\n",
       "", {"deep24.MUS"}},
      {{"mus2wav", "-v", "SONG.MUS"}, 0,
       "SONG.MUS: MUS of 800 bytes -> copied into a 22050 Hz mono WAV\n"
       "Wrote SONG.WAV: 844 bytes, 22050 Hz mono, 0.02 sec\n",
       "", {"SONG.WAV"}},
      {{"mel2wav", "-v", "X.MEL"}, 0,
       "X.MEL: MEL at 11025 Hz, random 0-0, repeat 1 -> copied into a 11025 Hz mono WAV\n"
       "Wrote X.WAV: 244 bytes, 11025 Hz mono, 0.01 sec\n",
       "", {"X.WAV"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    Temp_Dir dir;
    Make_Sources();
    // Taken before the row's own files are made, which is why those appear among the new names
    // below.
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
  }
}

// A folder the output cannot be made in; root may write anywhere, so the
// test runs only for another user.
TEST(Command_Line_Words, AFolderWithoutWriteAccessIsNamed) {
  // Root writes in any folder: as root the program runs as the user nobody.
  const bool root = geteuid() == 0;
  // Only root needs setpriv; any other user goes on without it.
  if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
  Temp_Dir dir;
  Make_Sources();
  // The user nobody has to enter this folder and read the source in it, whatever modes they were
  // made with. Otherwise the run would fail for another reason than the one tested.
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  ASSERT_EQ(chmod("KICK.WAV", 0644), 0);
  std::filesystem::create_directory("locked");
  // Readable and open to enter, but without a write bit, so the folder is found and only making a
  // file in it fails.
  ASSERT_EQ(chmod("locked", 0555), 0);
  const std::vector<std::string> args = {"wav2mus", "-o", "locked", "KICK.WAV"};
  // 65534 is the usual number of the user and group nobody. Clearing the groups drops the extra
  // ones root may hold, which could still grant access. The program and its arguments follow the
  // options, as setpriv expects the command last.
  std::vector<std::string> held = {"--reuid=65534", "--regid=65534", "--clear-groups", Program};
  held.insert(held.end(), args.begin(), args.end());
  const Program_Run run = root ? Run_Program("/usr/bin/setpriv", held, dir.path) : Run_Program(Program, args, dir.path);
  // Write access comes back right after the run and before the checks, so it is restored whatever
  // they find.
  chmod("locked", 0755);
  EXPECT_EQ(run.status, 1);
  // The message names the folder given with -o, not the output file that would have gone into it.
  EXPECT_EQ(run.err, "kd2conv: cannot write in locked: Permission denied\n");
}

// `info --json` read whole: one array, an object for every file in order,
// every key one of the documented set, each kind with the keys that apply.
TEST(Info_Json_Document, OneArrayWithTheDocumentedKeysForEveryKind) {
  Temp_Dir dir;
  Make_Sources();
  // This name holds a backslash and the letter n, the next one a real line break. A writer that
  // escaped only one of them would mix them up or break the JSON; the data sizes, 8 and 12 bytes,
  // tell the two files apart.
  Write_File("a\\nb.WAV", Wav_File({}, Ramp(8)));
  Write_File("a\nb.WAV", Wav_File({}, Ramp(12)));
  // The full set of keys allowed. A key that info prints and this set lacks fails the test, so a
  // new key has to be added here too.
  const std::set<std::string> documented = {
      "file",        "file_bytes",   "error",     "kind",     "bytes",      "format",       "channels",
      "rate",        "bits",         "frames",    "seconds",  "data_offset", "data_bytes",  "stated_data_bytes",
      "signature",   "type",         "fmt_signature", "format_tag", "byte_rate", "block_align", "head",
      "random_from", "random_to",    "repeat",    "tail",     "decoded",    "fit_mus",      "fit_mel",
      // what info measures of every file
      "loudness_lufs", "loudness_kind", "loudness_range_lu", "true_peak_dbtp", "sample_peak_dbfs",
      "clipped_samples", "silence_start_sec", "silence_end_sec", "measure_cause",
      // whether replace put the file in the place of an original it keeps
      "replaced"};
  // Keys that each readable file must have, whatever its kind.
  const std::vector<std::string> shared = {"file", "kind", "bytes", "channels", "rate", "frames", "seconds"};
  const struct {
    std::string name;
    std::string kind;  // "": the file cannot be read
    std::vector<std::string> also;   // keys it has beyond the shared ones
    std::vector<std::string> never;  // keys that do not apply to it
  } cases[] = {
      {"KICK.WAV", "WAV", {"format", "bits", "data_offset", "data_bytes", "stated_data_bytes", "decoded", "fit_mus",
                           "fit_mel"}, {"head", "repeat"}},
      {"X.MEL", "MEL", {"format", "bits", "data_offset", "data_bytes", "head", "random_from", "random_to", "repeat",
                        "tail"}, {"stated_data_bytes", "decoded", "signature"}},
      {"SONG.MUS", "MUS", {"format", "bits", "data_offset", "data_bytes"},
       {"stated_data_bytes", "head", "decoded"}},
      {"theme.flac", "sound", {"decoded", "fit_mus", "fit_mel"}, {"data_offset", "head", "bits"}},
      {"missing.wav", "", {}, {"kind", "bytes"}},
      {"a\\nb.WAV", "WAV", {"data_bytes"}, {}},
      {"a\nb.WAV", "WAV", {"data_bytes"}, {}},
  };
  std::vector<std::string> args = {"info", "--json"};
  // The order of the arguments is the order of the table, so the object at place k belongs to row
  // k.
  for (const auto& c : cases) args.push_back(c.name);
  const Program_Run run = Run_Program(Program, args, dir.path);
  // One missing file makes the status 1, yet the others are still reported in full, and the cause
  // appears on standard error as well as in that file's object.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kd2conv: missing.wav: No such file or directory\n");
  // The parser throws on anything but one whole JSON value, so stray text before or after the
  // array fails the test.
  const json document = json::parse(run.out);
  ASSERT_TRUE(document.is_array());
  // This has to stop the test when it fails, because the loop and the figures below index the
  // array by row.
  ASSERT_EQ(document.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    const json& o = document[k];
    SCOPED_TRACE(c.name);
    // at throws when the key is missing, which fails the test too. Comparing the parsed name shows
    // that backslash and line break survive the escaping.
    EXPECT_EQ(o.at("file"), c.name);
    for (const auto& [key, value] : o.items()) EXPECT_TRUE(documented.count(key)) << key;
    for (const std::string& key : c.never) EXPECT_FALSE(o.contains(key)) << key;
    if (c.kind.empty()) {
      // An unreadable file has its name and the cause; the checks for kind, size and sound do not
      // apply to it.
      EXPECT_EQ(o.at("error"), "No such file or directory");
      continue;
    }
    EXPECT_FALSE(o.contains("error"));
    EXPECT_EQ(o.at("kind"), c.kind);
    for (const std::string& key : shared) EXPECT_TRUE(o.contains(key)) << key;
    for (const std::string& key : c.also) EXPECT_TRUE(o.contains(key)) << key;
    EXPECT_EQ(o.at("bytes"), std::filesystem::file_size(c.name));
  }
  // The figures a conversion goes by.
  EXPECT_EQ(document[0].at("data_bytes"), 4410);
  // 4410 data bytes at 2 bytes a frame.
  EXPECT_EQ(document[0].at("frames"), 2205);
  // The samples of a MEL start after its 24-byte header; those of the MUS below start at 0, since
  // it has none.
  EXPECT_EQ(document[1].at("data_offset"), 24);
  EXPECT_EQ(document[1].at("data_bytes"), 200);
  EXPECT_EQ(document[1].at("rate"), 11025);
  EXPECT_EQ(document[2].at("frames"), 400);
  EXPECT_EQ(document[2].at("data_offset"), 0);
  EXPECT_EQ(document[3].at("rate"), 44100);
  EXPECT_EQ(document[3].at("frames"), 441);
  EXPECT_EQ(document[5].at("data_bytes"), 8);
  EXPECT_EQ(document[6].at("data_bytes"), 12);

  // --json-lines: the same objects, one a line; one file is an array too.
  args[1] = "--json-lines";
  const Program_Run lines = Run_Program(Program, args, dir.path);
  std::vector<json> objects;
  size_t from = 0;
  // Takes one object from each line that ends in a line break. Text after the last break is not
  // read, so an unfinished last line would leave an object short and fail the comparison below.
  // The file name with a line break in it must be escaped, or its object would be cut in two here.
  for (size_t end; (end = lines.out.find('\n', from)) != std::string::npos; from = end + 1)
    objects.push_back(json::parse(lines.out.substr(from, end - from)));
  EXPECT_EQ(json(objects), document);
  const Program_Run one = Run_Program(Program, {"info", "--json", "KICK.WAV"}, dir.path);
  // A single file still gives an array, of one object equal to the one it had among the others.
  // json::array says so outright, where bare braces may be taken as a copy of the object.
  EXPECT_EQ(json::parse(one.out), json::array({document[0]}));
}

}  // namespace
