// The command line: its words taken apart (a pure function, by table), the
// escaping of names, the progress bar's text, and the built program run on
// argument lists with its exit status, stdout, stderr and the files left.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>

#include "cli/command_line.h"
#include "cli/escape.h"
#include "cli/progress.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

using namespace testing_support;
using cli::Command;

namespace {

// ---------------------------------------------------------------- parsing

TEST(Parse_Command_Line, EveryOptionAndEveryMistake) {
  // Rows fill these fields by position and stop at the last one that differs from its default, so
  // the order here is a contract with the table. A new field belongs at the end; put in the
  // middle, it would shift the values of the longer rows.
  struct Case {
    std::vector<std::string> args;
    Command command;
    // Compared for the other commands too: their rows give "", so a line that parses must leave no
    // error text behind.
    std::string error;  // for Command::None
    std::vector<std::string> files = {};
    std::string dir = "";
    bool no_clobber = false, quiet = false, json = false;
    // Numbers on the command line start at 0, so -1 can't be mistaken for a given value. "--random
    // 8000-16000" fills two fields at once, from 8000 and to 16000.
    int rate = -1, repeat = -1, from = -1, to = -1;  // -1: not given
    std::string like = "";
    // A row sets mix only together with fit, since "--mix" without "--fit" is itself a mistake
    // that the table lists.
    bool fit = false, mix = false;
  };
  // The common tail of the --rate and --repeat messages. It is a std::string so that the rows can
  // join it to a literal with +, and it must stand before the table, which does so while it is
  // being built.
  const std::string hint_free_numbers = " is not a whole number from 0 to 1000000";
  // The spellings of one option must agree: "-o out", "--output-dir out", "--output-dir=out" and
  // "-oout" all expect dir "out", and "-nq" expects the same as "--no-clobber --quiet". The limits
  // are tried from both sides: 0 and 1000000 parse, while -5 and 1000001 are refused.
  const Case cases[] = {
      {{"-h"}, Command::Help, ""},
      {{"--help", "anything"}, Command::Help, ""},
      {{"-V"}, Command::Version, ""},
      {{"--version"}, Command::Version, ""},
      {{"wav2mel", "-h"}, Command::Help, ""},
      {{"info", "A.WAV", "--help"}, Command::Help, ""},
      {{"wav2mel", "A.WAV"}, Command::Wav_To_Mel, "", {"A.WAV"}},
      {{"mel2wav", "A.MEL", "B.MEL"}, Command::Mel_To_Wav, "", {"A.MEL", "B.MEL"}},
      {{"wav2mus", "A.WAV"}, Command::Wav_To_Mus, "", {"A.WAV"}},
      {{"mus2wav", "-o", "out", "A.MUS", "B.MUS"}, Command::Mus_To_Wav, "", {"A.MUS", "B.MUS"}, "out"},
      {{"mus2wav", "A.MUS", "--output-dir", "out"}, Command::Mus_To_Wav, "", {"A.MUS"}, "out"},
      {{"mus2wav", "--output-dir=out", "A.MUS"}, Command::Mus_To_Wav, "", {"A.MUS"}, "out"},
      {{"mus2wav", "-oout", "A.MUS"}, Command::Mus_To_Wav, "", {"A.MUS"}, "out"},
      {{"mus2wav", "-nq", "A.MUS"}, Command::Mus_To_Wav, "", {"A.MUS"}, "", true, true},
      {{"mus2wav", "A.MUS", "--no-clobber", "--quiet"}, Command::Mus_To_Wav, "", {"A.MUS"}, "", true, true},
      {{"info", "--json", "A.WAV"}, Command::Info, "", {"A.WAV"}, "", false, false, true},
      {{"info", "-q", "A.WAV"}, Command::Info, "", {"A.WAV"}, "", false, true},
      {{"wav2mel", "--rate", "0", "--repeat", "1000000", "A.WAV"}, Command::Wav_To_Mel, "", {"A.WAV"}, "",
       false, false, false, 0, 1000000},
      {{"wav2mel", "--rate=11025", "--random", "8000-16000", "A.WAV"}, Command::Wav_To_Mel, "", {"A.WAV"}, "",
       false, false, false, 11025, -1, 8000, 16000},
      {{"wav2mel", "--like", "O.MEL", "A.WAV"}, Command::Wav_To_Mel, "", {"A.WAV"}, "", false, false, false, -1,
       -1, -1, -1, "O.MEL"},
      // The last of a repeated option counts, as for any GNU tool.
      {{"wav2mel", "--rate", "1", "--rate", "2", "A.WAV"}, Command::Wav_To_Mel, "", {"A.WAV"}, "", false, false,
       false, 2},
      // File names that look like options after "--", and a lone "-".
      {{"wav2mel", "--", "-x.wav", "--rate"}, Command::Wav_To_Mel, "", {"-x.wav", "--rate"}},
      {{"wav2mel", "-", "A.WAV"}, Command::Wav_To_Mel, "", {"-", "A.WAV"}},

      {{"wav2mus", "--fit", "A.FLAC"}, Command::Wav_To_Mus, "", {"A.FLAC"}, "", false, false, false, -1, -1, -1,
       -1, "", true},
      {{"wav2mel", "A.OGG", "--mix", "--fit", "--rate", "0"}, Command::Wav_To_Mel, "", {"A.OGG"}, "", false, false,
       false, 0, -1, -1, -1, "", true, true},

      {{}, Command::None, "no command given"},
      {{"-q", "wav2mel", "A.WAV"}, Command::None,
       "option '-q' before the command: options follow the command's name"},
      {{"--rate", "5"}, Command::None, "option '--rate' before the command: options follow the command's name"},
      {{"A.WAV"}, Command::None,
       "unknown command 'A.WAV' (the commands are wav2mel, mel2wav, wav2mus, mus2wav, info, play, view, replace and restore)"},
      {{"wav2mell", "A.WAV"}, Command::None,
       "unknown command 'wav2mell' (the commands are wav2mel, mel2wav, wav2mus, mus2wav, info, play, view, replace and restore)"},
      {{"WAV2MEL", "A.WAV"}, Command::None,
       "unknown command 'WAV2MEL' (the commands are wav2mel, mel2wav, wav2mus, mus2wav, info, play, view, replace and restore)"},
      {{"wav2mel"}, Command::None, "wav2mel: no files given"},
      {{"info", "--json"}, Command::None, "info: no files given"},
      {{"wav2mel", "--rate", "-5", "A.WAV"}, Command::None, "--rate: '-5'" + hint_free_numbers},
      {{"wav2mel", "--rate", "1e3", "A.WAV"}, Command::None, "--rate: '1e3'" + hint_free_numbers},
      {{"wav2mel", "--rate", "1000001", "A.WAV"}, Command::None, "--rate: '1000001'" + hint_free_numbers},
      {{"wav2mel", "--rate", "99999999999", "A.WAV"}, Command::None, "--rate: '99999999999'" + hint_free_numbers},
      {{"wav2mel", "--rate", " 5", "A.WAV"}, Command::None, "--rate: ' 5'" + hint_free_numbers},
      {{"wav2mel", "--rate=", "A.WAV"}, Command::None, "--rate: ''" + hint_free_numbers},
      {{"wav2mel", "--repeat", "x", "A.WAV"}, Command::None, "--repeat: 'x'" + hint_free_numbers},
      {{"wav2mel", "--random", "5", "A.WAV"}, Command::None,
       "--random: '5' is not FROM-TO, two whole numbers from 0 to 1000000"},
      {{"wav2mel", "--random", "5-", "A.WAV"}, Command::None,
       "--random: '5-' is not FROM-TO, two whole numbers from 0 to 1000000"},
      {{"wav2mel", "--random", "1-2-3", "A.WAV"}, Command::None,
       "--random: '1-2-3' is not FROM-TO, two whole numbers from 0 to 1000000"},
      {{"wav2mel", "A.WAV", "--rate"}, Command::None, "option '--rate' needs a value"},
      {{"mus2wav", "A.MUS", "-o"}, Command::None, "option '-o' needs a value"},
      {{"mus2wav", "-o", "", "A.MUS"}, Command::None, "-o: the directory name is empty"},
      {{"wav2mel", "--like=", "A.WAV"}, Command::None, "--like: the file name is empty"},
      {{"wav2mel", "--bogus", "A.WAV"}, Command::None, "unknown option '--bogus'"},
      {{"wav2mel", "-x", "A.WAV"}, Command::None, "unknown option '-x'"},
      {{"wav2mel", "-V", "A.WAV"}, Command::None, "unknown option '-V'"},
      {{"wav2mel", "--quiet=yes", "A.WAV"}, Command::None, "option '--quiet' takes no value"},
      {{"mel2wav", "--rate", "8000", "A.MEL"}, Command::None, "option '--rate' is only for wav2mel and replace"},
      {{"wav2mus", "--like", "O.MEL", "A.WAV"}, Command::None, "option '--like' is only for wav2mel"},
      {{"wav2mel", "--json", "A.WAV"}, Command::None, "option '--json' is only for info"},
      {{"info", "-o", "d", "A.WAV"}, Command::None, "option '-o' is only for the four conversions"},
      {{"info", "-n", "A.WAV"}, Command::None, "option '-n' is only for the four conversions"},
      {{"wav2mel", "--mix", "A.WAV"}, Command::None, "option '--mix' needs --fit"},
      {{"wav2mus", "--fit", "--mix", "A.WAV"}, Command::None, "option '--mix' is only for wav2mel"},
      {{"mel2wav", "--fit", "A.MEL"}, Command::None, "option '--fit' is only for wav2mus and wav2mel"},
      {{"info", "--fit", "A.WAV"}, Command::None, "option '--fit' is only for wav2mus and wav2mel"},
      {{"wav2mel", "--mix=1", "--fit", "A.WAV"}, Command::None, "option '--mix' takes no value"},
      // What the user typed is shown escaped.
      {{"wav2mel", "--rate", "1\n2", "A.WAV"}, Command::None, "--rate: '1\\n2'" + hint_free_numbers},
      {{"bad\xff", "A.WAV"}, Command::None,
       "unknown command 'bad\\xFF' (the commands are wav2mel, mel2wav, wav2mus, mus2wav, info, play, view, replace and restore)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets keep empty words and spaces visible in a failure: the row with an empty
    // directory name shows as [mus2wav][-o][][A.MUS].
    for (const std::string& a : c.args) shown += "[" + a + "]";
    // Holds until the end of this pass of the loop, so a failed check below names the row it
    // belongs to.
    SCOPED_TRACE(shown);
    const cli::Command_Line line = cli::Parse_Command_Line(c.args);
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.error, c.error);
    // After an error, help or version the remaining fields have no agreed value. The row for "info
    // A.WAV --help" lists no files, for example, and nothing is claimed about whether the parser
    // kept A.WAV.
    if (c.command == Command::None || c.command == Command::Help || c.command == Command::Version) continue;
    EXPECT_EQ(line.files, c.files);
    EXPECT_EQ(line.output_dir, c.dir);
    EXPECT_EQ(line.no_clobber, c.no_clobber);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.json, c.json);
    // An absent option becomes -1, while "--rate 0" must come out as 0. That keeps a given zero
    // apart from no rate at all.
    EXPECT_EQ(line.rate.value_or(-1), c.rate);
    EXPECT_EQ(line.repeat.value_or(-1), c.repeat);
    EXPECT_EQ(line.random_from.value_or(-1), c.from);
    EXPECT_EQ(line.random_to.value_or(-1), c.to);
    // An absent name and an empty one would look alike here. The empty one is covered by its own
    // row, where "--like=" is an error.
    EXPECT_EQ(line.like.value_or(""), c.like);
    EXPECT_EQ(line.fit, c.fit);
    EXPECT_EQ(line.mix, c.mix);
  }
}

// ---------------------------------------------------------------- escaping

TEST(Escape_Name, ControlCharactersAndBytesThatAreNoUtf8) {
  // A doubled backslash in shown is one character of output, so "\\xFF" stands for four. A \x
  // escape in a literal takes in every hex digit after it: text starting with 0-9 or a-f right
  // behind one has to go into a separate adjoining literal.
  const struct {
    // Bytes stay as they are only if they form valid UTF-8 that is no control character. C3 A9 is
    // kept; C2 9B is well formed but decodes to the control U+009B, and ED A0 80 would be the
    // surrogate U+D800, so each of their bytes is escaped.
    std::string name, shown;
  } cases[] = {
      {"KICK.WAV", "KICK.WAV"},
      {"with space.wav", "with space.wav"},
      {"-dash.wav", "-dash.wav"},
      {"new\nline\ttab\rcr", "new\\nline\\ttab\\rcr"},
      {"\a\b\f\v", "\\a\\b\\f\\v"},
      {"esc\x1b[31mred", "esc\\x1B[31mred"},
      {"del\x7f", "del\\x7F"},
      {"caf\xc3\xa9 \xe2\x99\xab", "caf\xc3\xa9 \xe2\x99\xab"},  // UTF-8 kept
      {"bad\xff", "bad\\xFF"},
      {"cut\xc3", "cut\\xC3"},                  // a sequence the end cuts off
      {"over\xc0\xaf", "over\\xC0\\xAF"},       // an overlong "/"
      {"c1\xc2\x9b", "c1\\xC2\\x9B"},           // a C1 control (CSI)
      {"surr\xed\xa0\x80", "surr\\xED\\xA0\\x80"},
      {"", ""},
  };
  // The escaped form is added to the message because the raw name may hold bytes that would upset
  // the terminal showing the failure.
  for (const auto& c : cases) EXPECT_EQ(cli::Escape_Name(c.name), c.shown) << c.shown;
}

// ---------------------------------------------------------------- progress

TEST(Progress_Line, FilesBytesAndRateWithinTheWidth) {
  const struct {
    // Filled by position: files done, files in all, bytes done, bytes in all, seconds passed. 3
    // MiB after 1.0 s gives "3.0 MiB/s"; the rows at 0.0 and 0.4 s expect no rate.
    cli::Progress p;
    // At 80 columns the bar is 40 cells, so 1 of 4 MiB fills 10 and 3 of 4 fill 30. At 60 columns
    // the figures and brackets take 37 characters, which leaves 22 cells for a line of 59.
    int width;
    std::string line;
  } cases[] = {
      {{0, 4, 0, 4 << 20, 0.0}, 80, "[" + std::string(40, '.') + "]  0/4 files  0.0/4.0 MiB"},
      {{1, 4, 1 << 20, 4 << 20, 0.4}, 80,
       "[" + std::string(10, '#') + std::string(30, '.') + "]  1/4 files  1.0/4.0 MiB"},
      {{2, 4, 3 << 20, 4 << 20, 1.0}, 80,
       "[" + std::string(30, '#') + std::string(10, '.') + "]  2/4 files  3.0/4.0 MiB  3.0 MiB/s"},
      {{4, 4, 4 << 20, 4 << 20, 2.0}, 60,
       "[" + std::string(22, '#') + "]  4/4 files  4.0/4.0 MiB  2.0 MiB/s"},
      // No bytes known: the files tell how far.
      {{1, 2, 0, 0, 0.0}, 80, "[" + std::string(20, '#') + std::string(20, '.') + "]  1/2 files  0.0/0.0 MiB"},
      // Too narrow for a bar: the figures alone, cut short of the last column.
      {{1, 2, 0, 0, 0.0}, 30, "1/2 files  0.0/0.0 MiB"},
      {{1, 2, 0, 0, 0.0}, 10, "1/2 files"},
  };
  for (const auto& c : cases) {
    const std::string line = cli::Progress_Line(c.p, c.width);
    EXPECT_EQ(line, c.line);
    // Strictly less, because a character in the last column can make a terminal wrap, and the
    // progress line would then spread over two rows. The cast avoids comparing signed with
    // unsigned.
    EXPECT_LT(int(line.size()), c.width);
  }
}

// ---------------------------------------------------------------- the program

const std::string Program = KD2CONV_PATH;

// The sources every run below starts with.
void Make_Sources() {
  // The names are relative, so a Temp_Dir must exist before this is called. The 44100 bytes are
  // 22050 samples of two bytes; a MEL made from them has 24 bytes more, hence the 44124 in the
  // table.
  Write_File("KICK.WAV", Wav_File({}, Ramp(44100)));  // 1.00 s of mono at 22050
  // 400 bytes are 100 stereo frames. As a MEL they become 100 mono samples, 24 + 200 = 224 bytes;
  // as a MUS all 400 bytes are kept, which explains the warning in that row.
  Write_File("ST.WAV", Wav_File({.channels = 2, .sample_rate = 44100}, Ramp(400)));
  // 8-bit samples make wav2mel refuse the file unless --fit is given, and the KICK.WAV named after
  // it must still be converted.
  Write_File("E8.WAV", Wav_File({.sample_rate = 8000, .bits = 8}, Ramp(100)));
  // The rate is twice the accepted maximum of 1000000. With "--rate 11025" the file converts after
  // all, to 24 + 100 = 124 bytes.
  Write_File("HI.WAV", Wav_File({.sample_rate = 2000000}, Ramp(100)));
  // Each header field has a value of its own, so info would show two fields swapped. With the rate
  // at -1, mel2wav is expected to write 22050 Hz, in 44 + 100 = 144 bytes.
  Write_File("X.MEL", Mel_File({.head = 7, .sample_rate = -1, .random_from = 8000, .random_to = 16000,
                                .repeat_time = 3, .tail = 9},
                               Ramp(100)));
  // Bare sample bytes with no header: mus2wav puts 44 bytes in front and gets 1044.
  Write_File("XXPLAY.MUS", Ramp(1000));
  // Output names keep eight characters of the stem, so this file and the next both lead to
  // FRONT_CE.MEL. Their sizes differ on purpose: the expected 64 bytes, 24 + 40, show that the
  // first one's output was not overwritten.
  Write_File("FRONT_CENTER.WAV", Wav_File({}, Ramp(40)));
  Write_File("FRONT_CENTER_LONG.WAV", Wav_File({}, Ramp(80)));
  Write_File("-dash.wav", Wav_File({}, Ramp(40)));
  // The stem has nine characters, so the output is "two word.MEL": the space counts as one of the
  // eight.
  Write_File("two words.wav", Wav_File({}, Ramp(40)));
  // The line break counts as a single character, which makes the stem exactly eight long and
  // leaves it uncut.
  Write_File("new\nline.WAV", Wav_File({}, Ramp(40)));
  Write_File("bad\xff.WAV", Wav_File({}, Ramp(40)));
  // Fewer than the 44 bytes a plain WAV header takes.
  Write_File("SHORT.WAV", Ramp(30));
  Write_File("notes.txt", Ramp(50));
  // A WAV by name only. wav2mus leaves out the first 44 bytes and copies the other 56, with a
  // warning and status 0.
  Write_File("RAW.WAV", Ramp(100));
  // With the 24-byte header this makes 891024 bytes, 144 more than 870 * 1024 = 890880. It is
  // still written, and only a warning is expected.
  Write_File("LONG.WAV", Wav_File({}, Ramp(891000)));
  // mel2wav must refuse this rate and yet go on to the X.MEL given after it.
  Write_File("HUGE.MEL", Mel_File({.sample_rate = 1 << 30}, Ramp(10)));
  // Serves as the --like model. Its repeat time is over the limit and is refused, unless "--repeat
  // 5" replaces it. The rate is then taken over: 22050 samples at 11025 Hz give the 2.00 sec in
  // that row.
  Write_File("BIGREP.MEL", Mel_File({.sample_rate = 11025, .repeat_time = 2000000}, {}));
}

// Follows errors made before a command was recognised, such as an unknown command or an option in
// front of it.
const std::string Hint = "Try 'kd2conv --help' for more information.\n";
// The line after a usage error made in command's words.
std::string Hint_For(const std::string& command) {
  return "Try 'kd2conv " + command + " --help' for more information.\n";
}

TEST(Command_Line_Program, ArgumentListsWithStatusStdoutStderrAndFiles) {
  // The exact text of both streams is compared, so a stray or missing line fails the row.
  struct Case {
    std::vector<std::string> args;
    // 0 when everything went through, warnings included; 1 when a file, directory or device
    // failed, even if other files were written; 2 for a mistake in the command line, which also
    // brings the hint.
    int status;
    std::string out, err;
    // Files from before count as new too, as the sources are listed before those are made. A row
    // that names KICK.MEL in before therefore has to name it here as well.
    std::vector<std::string> new_files = {};  // besides the sources, sorted
    // A name ending in "/" becomes a directory, any other a file of three bytes. An empty name is
    // not allowed, since its last character is looked at.
    std::vector<std::string> before = {};     // made before the run
  };
  // Taken from the same function the program's help is expected to match: the rows check that the
  // text goes to stdout with status 0, not how it is worded.
  const std::string usage = cli::Usage_Text();
  const std::string kick_mel = "Wrote KICK.MEL: 44124 bytes, 22050 Hz mono, 1.00 sec\n";
  // Ends the line, unlike the parser's own messages, so that a hint can follow directly.
  const std::string commands = " (the commands are wav2mel, mel2wav, wav2mus, mus2wav, info, play, view, replace and restore)\n";
  const Case cases[] = {
      {{"--version"}, 0, "kd2conv 1.00\n", ""},
      {{"-V"}, 0, "kd2conv 1.00\n", ""},
      {{"--help"}, 0, usage, ""},
      {{"wav2mel", "KICK.WAV", "-h"}, 0, cli::Usage_Text(Command::Wav_To_Mel), ""},
      {{"-q", "wav2mel", "KICK.WAV"}, 2, "",
       "kd2conv: option '-q' before the command: options follow the command's name\n" + Hint},
      {{"KICK.WAV"}, 2, "", "kd2conv: unknown command 'KICK.WAV'" + commands + Hint},
      {{"wav2mell", "KICK.WAV"}, 2, "", "kd2conv: unknown command 'wav2mell'" + commands + Hint},
      {{"wav2mel", "--rate", "-5", "KICK.WAV"}, 2, "",
       "kd2conv: --rate: '-5' is not a whole number from 0 to 1000000\n" + Hint_For("wav2mel")},
      {{"wav2mel", "--rate", "1e3", "KICK.WAV"}, 2, "",
       "kd2conv: --rate: '1e3' is not a whole number from 0 to 1000000\n" + Hint_For("wav2mel")},
      {{"wav2mel", "--random", "5", "KICK.WAV"}, 2, "",
       "kd2conv: --random: '5' is not FROM-TO, two whole numbers from 0 to 1000000\n" + Hint_For("wav2mel")},
      {{"wav2mel", "KICK.WAV", "--rate"}, 2, "", "kd2conv: option '--rate' needs a value\n" + Hint_For("wav2mel")},
      {{"mus2wav", "--bogus", "XXPLAY.MUS"}, 2, "", "kd2conv: unknown option '--bogus'\n" + Hint_For("mus2wav")},
      {{"wav2mel"}, 2, "", "kd2conv: wav2mel: no files given\n" + Hint_For("wav2mel")},
      {{"play"}, 2, "", "kd2conv: play: no files given\n" + Hint_For("play")},
      {{"play", "T\x1b]0;HACKED\a.TXT"}, 1, "",
       "kd2conv: play: T\\x1B]0;HACKED\\a.TXT: No such file or directory\n"},
      {{"play", "gone\xc2\x9b.MUS"}, 1, "", "kd2conv: play: gone\\xC2\\x9B.MUS: No such file or directory\n"},

      {{"wav2mel", "KICK.WAV"}, 0, kick_mel, "", {"KICK.MEL"}},
      {{"wav2mel", "-q", "KICK.WAV"}, 0, "", "", {"KICK.MEL"}},
      {{"wav2mel", "KICK.WAV"}, 0, "Replaced KICK.MEL: 44124 bytes, 22050 Hz mono, 1.00 sec\n", "", {"KICK.MEL"},
       {"KICK.MEL"}},
      {{"wav2mel", "E8.WAV", "KICK.WAV"}, 1, kick_mel,
       "kd2conv: E8.WAV: 8-bit: only 16-bit PCM mono or stereo converts as it is (--fit converts it)\n",
       {"KICK.MEL"}},
      {{"wav2mel", "HI.WAV"}, 1, "",
       "kd2conv: HI.WAV: its sample rate 2000000 is outside 0 to 1000000: give --rate\n"},
      {{"wav2mel", "--rate", "11025", "HI.WAV"}, 0, "Wrote HI.MEL: 124 bytes, 11025 Hz mono, 0.00 sec\n", "",
       {"HI.MEL"}},
      {{"wav2mel", "--random", "8000-16000", "KICK.WAV"}, 0,
       "Wrote KICK.MEL: 44124 bytes, random 8000-16000 Hz mono\n", "", {"KICK.MEL"}},
      {{"wav2mel", "ST.WAV"}, 0, "Wrote ST.MEL: 224 bytes, 44100 Hz mono, 0.00 sec\n", "", {"ST.MEL"}},
      {{"wav2mel", "SHORT.WAV", "missing.WAV", "KICK.WAV"}, 1, kick_mel,
       "kd2conv: SHORT.WAV: Too short to be a WAV file\nkd2conv: missing.WAV: No such file or directory\n", {"KICK.MEL"}},
      {{"wav2mel", "--like", "missing.MEL", "KICK.WAV"}, 1, "", "kd2conv: missing.MEL: No such file or directory\n"},
      {{"wav2mel", "FRONT_CENTER.WAV", "FRONT_CENTER_LONG.WAV"}, 1,
       "Wrote FRONT_CE.MEL: 64 bytes, 22050 Hz mono, 0.00 sec\n",
       "kd2conv: FRONT_CENTER_LONG.WAV: its output FRONT_CE.MEL was already written from FRONT_CENTER.WAV in "
       "this run\n",
       {"FRONT_CE.MEL"}},
      {{"wav2mel", "two words.wav"}, 0, "Wrote two word.MEL: 64 bytes, 22050 Hz mono, 0.00 sec\n", "",
       {"two word.MEL"}},
      {{"wav2mel", "--", "-dash.wav"}, 0, "Wrote -dash.MEL: 64 bytes, 22050 Hz mono, 0.00 sec\n", "",
       {"-dash.MEL"}},
      {{"wav2mel", "new\nline.WAV", "bad\xff.WAV"}, 0,
       "Wrote new\\nline.MEL: 64 bytes, 22050 Hz mono, 0.00 sec\nWrote bad\\xFF.MEL: 64 bytes, 22050 Hz mono, "
       "0.00 sec\n",
       "", {"bad\xff.MEL", "new\nline.MEL"}},
      {{"mel2wav", "X.MEL"}, 0, "Wrote X.WAV: 144 bytes, 22050 Hz mono, 0.00 sec\n", "", {"X.WAV"}},
      {{"wav2mus", "ST.WAV"}, 0, "Wrote ST.MUS: 400 bytes, 22050 Hz mono, 0.01 sec\n",
       "kd2conv: ST.WAV: warning: the game plays this MUS as 22050 Hz mono: the source is 44100 Hz stereo\n",
       {"ST.MUS"}},
      {{"wav2mel", "LONG.WAV"}, 0, "Wrote LONG.MEL: 891024 bytes, 22050 Hz mono, 20.20 sec\n",
       "kd2conv: LONG.WAV: warning: this MEL would be 891024 bytes: the game plays at most 870 KB\n",
       {"LONG.MEL"}},
      {{"wav2mus", "RAW.WAV"}, 0, "Wrote RAW.MUS: 56 bytes, 22050 Hz mono, 0.00 sec\n",
       "kd2conv: RAW.WAV: warning: this is no WAV file: its bytes from byte 44 on are copied as they are\n",
       {"RAW.MUS"}},
      {{"mel2wav", "HUGE.MEL", "X.MEL"}, 1, "Wrote X.WAV: 144 bytes, 22050 Hz mono, 0.00 sec\n",
       "kd2conv: HUGE.MEL: No WAV file can state this sample rate\n", {"X.WAV"}},
      {{"wav2mus", "KICK.WAV"}, 0, "Wrote KICK.MUS: 44100 bytes, 22050 Hz mono, 1.00 sec\n", "", {"KICK.MUS"}},
      {{"mus2wav", "XXPLAY.MUS", "-o", "out"}, 0, "Wrote out/XXPLAY.WAV: 1044 bytes, 22050 Hz stereo, 0.01 sec\n",
       "", {"out", "out/XXPLAY.WAV"}, {"out/"}},
      {{"mus2wav", "-o", "nowhere", "XXPLAY.MUS"}, 1, "", "kd2conv: -o nowhere: No such file or directory\n"},
      {{"mus2wav", "-n", "XXPLAY.MUS"}, 0, "Kept XXPLAY.WAV (it exists)\n", "", {"XXPLAY.WAV"}, {"XXPLAY.WAV"}},
      {{"mus2wav", "-nq", "XXPLAY.MUS"}, 0, "", "", {"XXPLAY.WAV"}, {"XXPLAY.WAV"}},
      {{"info", "missing.WAV", "SHORT.WAV"}, 1, "",
       "kd2conv: missing.WAV: No such file or directory\nkd2conv: SHORT.WAV: Too short to be a WAV file\n"},
      {{"info", "-q", "KICK.WAV"}, 0, "", ""},
      {{"info", "notes.txt"}, 1, "", "kd2conv: notes.txt: Neither named .WAV, .MEL or .MUS nor a RIFF file\n"},
      {{"wav2mel", "--like", "BIGREP.MEL", "KICK.WAV"}, 1, "",
       "kd2conv: BIGREP.MEL: its repeat time 2000000 is outside 0 to 1000000\n"},
      {{"wav2mel", "--like", "BIGREP.MEL", "--repeat", "5", "KICK.WAV"}, 0,
       "Wrote KICK.MEL: 44124 bytes, 11025 Hz mono, 2.00 sec\n", "", {"KICK.MEL"}},
      {{"info", "KICK.WAV", "X.MEL", "XXPLAY.MUS"}, 0,
       "KICK.WAV\n"
       "  Kind         : WAV\n"
       "  Signatur     : RIFF\n"
       "  Type         : WAVE\n"
       "  Fmt signatur : fmt \n"
       "  Format       : PCM\n"
       "  Stereo/mono  : Mono\n"
       "  Sample rate  : 22050\n"
       "  Bits         : 16\n"
       "  Samples      : 44100\n"
       "  Time         : 1.00 sec\n"
       "  Decoded      : WAV, 16-bit PCM, 22050 Hz mono, 22050 frames, 1.00 sec\n"
       "  Fit to MUS   : 22050 Hz mono (unchanged)\n"
       "  Fit to MEL   : 22050 Hz mono (unchanged)\n"
       "  Loudness     : -5.2 LUFS, range 0.0 LU\n"
       "  Peak         : 1.9 dBTP true, 0.0 dBFS sample\n"
       "  Silence      : 0.00 sec at the start, 0.00 sec at the end (below -60 dBFS)\n"
       "X.MEL\n"
       "  Kind         : MEL\n"
       "  Sample rate  : -1\n"
       "  Repeat time  : 3\n"
       "  Random from  : 8000\n"
       "  Random to    : 16000\n"
       "  Head         : 7\n"
       "  Tail         : 9\n"
       "  Samples      : 100\n"
       "  Time         : 0.00 sec\n"
       "  Loudness     : -33.2 LUFS (momentary, 0.00 s)\n"
       "  Peak         : -2.2 dBTP true, -2.2 dBFS sample\n"
       "  Silence      : 0.00 sec at the start, 0.00 sec at the end (below -60 dBFS)\n"
       "XXPLAY.MUS\n"
       "  Kind         : MUS\n"
       "  Stereo/mono  : Stereo\n"
       "  Sample rate  : 22050\n"
       "  Samples      : 1000\n"
       "  Time         : 0.01 sec\n"
       "  Loudness     : -17.0 LUFS (momentary, 0.01 s)\n"
       "  Peak         : 1.8 dBTP true, 0.0 dBFS sample\n"
       "  Silence      : 0.00 sec at the start, 0.00 sec at the end (below -60 dBFS)\n",
       ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    // A new directory for each row, so the files one run leaves can't turn up in the next row's
    // list.
    Temp_Dir dir;
    Make_Sources();
    // Must come after Make_Sources and before the loop below, or the comparison at the end would
    // count the wrong files as added.
    const std::vector<std::string> sources = List(dir.path);
    for (const std::string& b : c.before) {
      if (b.back() == '/') std::filesystem::create_directory(b);
      else Write_File(b, Ramp(3));
    }
    // Runs in the directory just filled, so the relative names in the arguments find the sources
    // there.
    const Program_Run run = Run_Program(Program, c.args, dir.path);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // Checked for failed runs too: a row that expects an error and lists no files also demands
    // that no half-written output stays behind.
    EXPECT_EQ(Names_Added(sources), c.new_files);
    // A file kept by --no-clobber is as it was.
    if (c.args.size() > 1 && (c.args[1] == "-n" || c.args[1] == "-nq")) {
      // The three bytes written beforehand must still be there; a conversion would have left 1044.
      EXPECT_EQ(Read_File("XXPLAY.WAV"), Ramp(3));
    }
  }
}

// A sparse tebibyte that starts like a WAV and holds only zeros (no disk
// used): the walk stops at its first chunk header, which is none.
TEST(Command_Line_Program, ASparseTebibyteIsRefusedAtOnceWithTheCause) {
  Temp_Dir dir;
  Bytes head = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
  // Bytes 12 to 43 become zero, so the chunk header that should follow "WAVE" is blank. That is
  // the byte 12 named in the expected message.
  head.resize(44, 0);
  Write_File("BIG.WAV", head);
  // Growing a file this way leaves a hole that reads as zeros. The cast comes before the shift
  // because 1 << 40 would overflow an int. It is an ASSERT since a file left at 44 bytes would
  // make the timing below meaningless.
  ASSERT_EQ(truncate("BIG.WAV", off_t(1) << 40), 0);
  // wav2mus matters here because it copies a file that is no WAV from byte 44 on, as with RAW.WAV.
  // This one starts with RIFF and WAVE, so it has to be refused instead of copied.
  for (const char* command : {"info", "wav2mus", "wav2mel"}) {
    SCOPED_TRACE(command);
    const auto start = std::chrono::steady_clock::now();
    const Program_Run run = Run_Program(Program, {command, "BIG.WAV"}, dir.path);
    // A second is ample for starting the program but far too short for reading 2^40 bytes, so a
    // walk through the zeros would show.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kd2conv: BIG.WAV: A damaged chunk at byte 12\n");
    EXPECT_EQ(List(dir.path), std::vector<std::string>{"BIG.WAV"});
  }  // The same bytes as a stream: zeros are not read to their end.
  std::string stream(head.begin(), head.end());
  // The 100044 bytes in all are more than the 65536 a Linux pipe holds by default, so they can't
  // all sit in it unread.
  stream += std::string(100000, '\0');
  // The "-" stands for standard input, and -O names the output file. The check after the run shows
  // that OUT.MUS was not left behind.
  const Program_Run piped = Run_Piped(Program, {"wav2mus", "-O", "OUT.MUS", "-"}, dir.path, stream);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "kd2conv: standard input: A damaged chunk at byte 12\n");
  EXPECT_EQ(List(dir.path), std::vector<std::string>{"BIG.WAV"});
}

// Names that a terminal would take as commands (an OSC that retitles it)
// come out escaped wherever a line shows them: a device's name too.
TEST(Command_Line_Program, PlayShowsADevicesNameEscaped) {
  Temp_Dir dir;
  // The file has to exist, so that the device is the only thing that can fail.
  Write_File("A.MUS", Ramp(100));
  const Program_Run run = Run_Program(Program, {"play", "--device", "no\x1b]0;X\a", "A.MUS"}, dir.path);
  EXPECT_EQ(run.status, 1);
  // Searches the whole of stderr for a raw escape character, so text after the expected opening is
  // covered too.
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  // rfind from position 0 matches only at the start. What follows the colon is the cause of the
  // failure, whose wording can differ between systems, so it is left open.
  EXPECT_EQ(run.err.rfind("kd2conv: play: cannot open the sound device no\\x1B]0;X\\a: ", 0), 0u) << run.err;
}

// Every kind of source the tests make, played through ALSA's null device
// by the program as built for the tests: the sanitizers watch each path of
// the player, an empty data chunk and an empty MUS among them.
TEST(Command_Line_Program, PlayGoesOverEveryKindOfSourceCleanly) {
  Temp_Dir dir;
  Make_Sources();
  Write_File("EMPTY.MUS", {});
  // An odd count leaves a byte over, whether samples are taken as two bytes or as stereo frames of
  // four.
  Write_File("ODD.MUS", Ramp(1001));
  Write_File("NODATA.WAV", Wav_File({}, {}));
  Write_File("EMPTY.MEL", Mel_File({.sample_rate = 11025}, {}));
  // One byte per sample and two channels: 50 frames, a layout that Make_Sources doesn't provide.
  Write_File("ST8.WAV", Wav_File({.channels = 2, .sample_rate = 8000, .bits = 8}, Ramp(100)));
  // Tries the device with the empty file first. Only a failure to open it skips the test; any
  // other trouble is reported by the status check below.
  const Program_Run probe = Run_Program(Program, {"play", "--device", "null", "EMPTY.MUS"}, dir.path);
  if (probe.err.find("cannot open the sound device") != std::string::npos)
    GTEST_SKIP() << "ALSA has no null device here: " << probe.err;
  EXPECT_EQ(probe.status, 0) << probe.err;
  // BIGREP.MEL joins a repeat time of 2000000 with no samples at all, and playing it must still
  // come to an end with status 0.
  const std::vector<std::string> files = {"EMPTY.MUS", "ODD.MUS",   "XXPLAY.MUS", "NODATA.WAV", "KICK.WAV",
                                          "ST.WAV",    "E8.WAV",    "ST8.WAV",    "EMPTY.MEL",
                                          "X.MEL",     "BIGREP.MEL"};
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    // One run for each file, so a crash is pinned to its source and doesn't keep the others from
    // being played.
    const Program_Run run = Run_Program(Program, {"play", "--device", "null", f}, dir.path);
    // Zero means the program ended by itself and was not killed by a signal.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0) << run.err;
    // Sanitizers report on stderr by default, so a finding shows up here even where the exit
    // status stays 0. A warning from the player would fail the test as well.
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
