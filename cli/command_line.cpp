#include "cli/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "convert/fit_steps.h"

#include "cli/escape.h"

namespace cli {

namespace {

struct Named_Command {
  const char* name;
  Command command;
};
constexpr Named_Command Commands[] = {
    {"wav2mel", Command::Wav_To_Mel}, {"mel2wav", Command::Mel_To_Wav}, {"wav2mus", Command::Wav_To_Mus},
    {"mus2wav", Command::Mus_To_Wav}, {"info", Command::Info},          {"play", Command::Play},
    {"replace", Command::Replace},    {"restore", Command::Restore},
};

bool Converts(Command c) {
  return c == Command::Wav_To_Mel || c == Command::Mel_To_Wav || c == Command::Wav_To_Mus || c == Command::Mus_To_Wav;
}

// Every option the command line knows, by its long name; short is 0 for
// those that have none.
enum class Option : uint8_t {
  Output_Dir, Output, No_Clobber, Quiet, Verbose, Strict, Help, Json, Json_Lines, Rate, Repeat, Random, Like, Fit,
  Mix, Loudness, Loudness_Like, Peak, Trim, Fit_Size, Keep_Level, Dry_Run, All, Jobs, Device, Once,
};
// Whether an option takes a value: never, always (joined by "=" or the next
// word), or only joined by "=" (--trim=DB; --trim alone takes the default).
enum class Value : uint8_t { None, Needed, Joined };
struct Option_Entry {
  Option option;
  char short_name;
  const char* long_name;
  Value value;
};
constexpr Option_Entry Options[] = {
    {Option::Output_Dir, 'o', "output-dir", Value::Needed},
    {Option::Output, 'O', "output", Value::Needed},
    {Option::No_Clobber, 'n', "no-clobber", Value::None},
    {Option::Quiet, 'q', "quiet", Value::None},
    {Option::Verbose, 'v', "verbose", Value::None},
    {Option::Strict, 0, "strict", Value::None},
    {Option::Help, 'h', "help", Value::None},
    {Option::Json, 0, "json", Value::None},
    {Option::Json_Lines, 0, "json-lines", Value::None},
    {Option::Rate, 0, "rate", Value::Needed},
    {Option::Repeat, 0, "repeat", Value::Needed},
    {Option::Random, 0, "random", Value::Needed},
    {Option::Like, 0, "like", Value::Needed},
    {Option::Fit, 0, "fit", Value::None},
    {Option::Mix, 0, "mix", Value::None},
    {Option::Loudness, 0, "loudness", Value::Needed},
    {Option::Loudness_Like, 0, "loudness-like", Value::Needed},
    {Option::Peak, 0, "peak", Value::Needed},
    {Option::Trim, 0, "trim", Value::Joined},
    {Option::Fit_Size, 0, "fit-size", Value::None},
    {Option::Keep_Level, 0, "keep-level", Value::None},
    // -n is --no-clobber for the conversions and --dry-run for replace and
    // restore, which write no output of a name of their own.
    {Option::Dry_Run, 'n', "dry-run", Value::None},
    {Option::All, 0, "all", Value::None},
    {Option::Jobs, 'j', "jobs", Value::Needed},
    {Option::Device, 0, "device", Value::Needed},
    {Option::Once, 0, "once", Value::None},
};

bool Keeps_Originals(Command c) { return c == Command::Replace || c == Command::Restore; }

const Option_Entry* Find_Long(std::string_view name) {
  for (const Option_Entry& o : Options)
    if (name == o.long_name) return &o;
  return nullptr;
}
const Option_Entry* Find_Short(char c, Command command) {
  for (const Option_Entry& o : Options)
    if (o.short_name != 0 && c == o.short_name && (o.option != Option::No_Clobber || !Keeps_Originals(command)))
      return &o;
  return nullptr;
}

// Which commands an option belongs to, "" when every command takes it.
const char* Only_For(Option o) {
  switch (o) {
    case Option::Json:
    case Option::Json_Lines: return "info";
    case Option::Rate: return "wav2mel and replace";
    case Option::Repeat:
    case Option::Random:
    case Option::Like:
    case Option::Mix:
    case Option::Fit_Size: return "wav2mel";
    case Option::Fit:
    case Option::Loudness_Like: return "wav2mus and wav2mel";
    case Option::Loudness:
    case Option::Peak:
    case Option::Trim: return "wav2mus, wav2mel and replace";
    case Option::Output_Dir:
    case Option::Output:
    case Option::No_Clobber:
    case Option::Verbose:
    case Option::Strict:
    case Option::Jobs: return "the four conversions";
    case Option::Keep_Level: return "replace";
    case Option::Dry_Run: return "replace and restore";
    case Option::All: return "restore";
    case Option::Quiet: return "the four conversions, info, replace and restore";
    case Option::Device:
    case Option::Once: return "play";
    default: return "";
  }
}

bool Applies(Option o, Command c) {
  switch (o) {
    case Option::Json:
    case Option::Json_Lines: return c == Command::Info;
    case Option::Rate: return c == Command::Wav_To_Mel || c == Command::Replace;
    case Option::Repeat:
    case Option::Random:
    case Option::Like:
    case Option::Mix:
    case Option::Fit_Size: return c == Command::Wav_To_Mel;
    case Option::Fit:
    case Option::Loudness_Like: return c == Command::Wav_To_Mel || c == Command::Wav_To_Mus;
    case Option::Loudness:
    case Option::Peak:
    case Option::Trim: return c == Command::Wav_To_Mel || c == Command::Wav_To_Mus || c == Command::Replace;
    case Option::Output_Dir:
    case Option::Output:
    case Option::No_Clobber:
    case Option::Verbose:
    case Option::Strict:
    case Option::Jobs: return Converts(c);
    case Option::Keep_Level: return c == Command::Replace;
    case Option::Dry_Run: return Keeps_Originals(c);
    case Option::All: return c == Command::Restore;
    case Option::Quiet: return Converts(c) || c == Command::Info || Keeps_Originals(c);
    case Option::Device:
    case Option::Once: return c == Command::Play;
    default: return true;
  }
}

// A whole number within the form's bounds, in plain decimal digits only: no
// sign, no blanks, no exponent.
bool Parse_Number(std::string_view text, int32_t& value) {
  if (text.empty() || text.size() > 7) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < Lowest_Value || v > Highest_Value) return false;
  value = int32_t(v);
  return true;
}

// A decimal number in low..high: an optional minus, digits, and at most
// one point with digits after it; no blanks, no exponent, no "inf".
bool Parse_Decimal(std::string_view text, double low, double high, double& value) {
  size_t k = text.empty() || text[0] != '-' ? 0 : 1;
  size_t digits = 0, points = 0;
  for (size_t i = k; i < text.size(); ++i) {
    if (text[i] == '.') ++points;
    else if (text[i] >= '0' && text[i] <= '9') ++digits;
    else return false;
  }
  if (digits == 0 || digits > 12 || points > 1 || text.back() == '.' || text[k] == '.') return false;
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  if (v < low || v > high) return false;
  value = v == 0 ? 0 : v;  // no -0
  return true;
}

std::string Bounds_Text(double low, double high) {
  char text[64];
  std::snprintf(text, sizeof text, "a number from %g to %g", low, high);
  return text;
}

Command_Line Failed(std::string error, Command about = Command::None) {
  Command_Line line;
  line.error = std::move(error);
  line.about = about;
  return line;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted += Escape_Name(text);
  quoted += '\'';
  return quoted;
}

// Applies one option with its value (empty when it takes none) to line;
// returns the problem, or "" when it fits.
std::string Take(Command_Line& line, const Option_Entry& entry, const std::string& shown, const std::string& value,
                 bool value_given = true) {
  if (!Applies(entry.option, line.command))
    return "option " + Quoted(shown) + " is only for " + Only_For(entry.option);
  const std::string number_error = shown + ": " + Quoted(value) + " is not a whole number from 0 to 1000000";
  int32_t n = 0;
  switch (entry.option) {
    case Option::Output_Dir:
      if (value.empty()) return shown + ": the directory name is empty";
      line.output_dir = value;
      break;
    case Option::Output:
      if (value.empty()) return shown + ": the file name is empty";
      line.output = value;
      break;
    case Option::No_Clobber: line.no_clobber = true; break;
    case Option::Quiet: line.quiet = true; break;
    case Option::Verbose: line.verbose = true; break;
    case Option::Strict: line.strict = true; break;
    case Option::Help: break;
    case Option::Json: line.json = true; break;
    case Option::Json_Lines:
      line.json = true;
      line.json_lines = true;
      break;
    case Option::Device:
      if (value.empty()) return shown + ": the device name is empty";
      line.device = value;
      break;
    case Option::Once: line.once = true; break;
    case Option::Rate:
      if (!Parse_Number(value, n)) return number_error;
      line.rate = n;
      break;
    case Option::Repeat:
      if (!Parse_Number(value, n)) return number_error;
      line.repeat = n;
      break;
    case Option::Random: {
      const size_t dash = value.find('-');
      int32_t from = 0, to = 0;
      if (dash == std::string::npos || !Parse_Number(std::string_view(value).substr(0, dash), from) ||
          !Parse_Number(std::string_view(value).substr(dash + 1), to))
        return shown + ": " + Quoted(value) + " is not FROM-TO, two whole numbers from 0 to 1000000";
      line.random_from = from;
      line.random_to = to;
      break;
    }
    case Option::Like:
      if (value.empty()) return shown + ": the file name is empty";
      line.like = value;
      break;
    case Option::Fit: line.fit = true; break;
    case Option::Mix: line.mix = true; break;
    case Option::Loudness: {
      double v = 0;
      if (!Parse_Decimal(value, convert::Lowest_Loudness, convert::Highest_Loudness, v))
        return shown + ": " + Quoted(value) + " is not " + Bounds_Text(convert::Lowest_Loudness, convert::Highest_Loudness) + " (LUFS)";
      line.loudness = v;
      break;
    }
    case Option::Loudness_Like:
      if (value.empty()) return shown + ": the file name is empty";
      line.loudness_like = value;
      break;
    case Option::Peak: {
      double v = 0;
      if (!Parse_Decimal(value, convert::Lowest_Peak, convert::Highest_Peak, v))
        return shown + ": " + Quoted(value) + " is not " + Bounds_Text(convert::Lowest_Peak, convert::Highest_Peak) + " (dBFS)";
      line.peak = v;
      break;
    }
    case Option::Trim: {
      double v = convert::Default_Silence_Db;
      if (value_given && !Parse_Decimal(value, convert::Lowest_Trim, convert::Highest_Trim, v))
        return shown + ": " + Quoted(value) + " is not " + Bounds_Text(convert::Lowest_Trim, convert::Highest_Trim) + " (dBFS)";
      line.trim = v;
      break;
    }
    case Option::Fit_Size: line.fit_size = true; break;
    case Option::Keep_Level: line.keep_level = true; break;
    case Option::Dry_Run: line.dry_run = true; break;
    case Option::All: line.all = true; break;
    case Option::Jobs:
      if (!Parse_Number(value, n) || n > Most_Jobs)
        return shown + ": " + Quoted(value) + " is not a whole number from 0 to " + std::to_string(Most_Jobs);
      line.jobs = n;
      break;
  }
  return "";
}

// replace takes the game's file and the new sound, and at most one level.
Command_Line Checked_Replace(Command_Line line) {
  if (line.files.size() != 2)
    return Failed("replace: give the game's MEL or MUS file and the new sound, in that order", Command::Replace);
  if (int(line.loudness.has_value()) + int(line.peak.has_value()) + int(line.keep_level) > 1)
    return Failed("options '--loudness', '--peak' and '--keep-level' exclude each other", Command::Replace);
  return line;
}

}  // namespace

const char* Command_Name(Command command) {
  for (const Named_Command& c : Commands)
    if (c.command == command) return c.name;
  return "";
}

Command_Line Parse_Command_Line(const std::vector<std::string>& args) {
  if (args.empty()) return Failed("no command given");
  const std::string& first = args[0];
  Command_Line line;
  if (first == "-h" || first == "--help") {
    line.command = Command::Help;
    return line;
  }
  if (first == "-V" || first == "--version") {
    line.command = Command::Version;
    return line;
  }
  if (first.size() > 1 && first[0] == '-')
    return Failed("option " + Quoted(first) + " before the command: options follow the command's name");
  for (const Named_Command& c : Commands)
    if (first == c.name) line.command = c.command;
  if (line.command == Command::None)
    return Failed("unknown command " + Quoted(first) + " (the commands are wav2mel, mel2wav, wav2mus, mus2wav, info, play, view, replace and restore)");
  const Command command = line.command;
  auto failed = [command](std::string error) { return Failed(std::move(error), command); };
  auto help = [command] {
    Command_Line asked;
    asked.command = Command::Help;
    asked.about = command;
    return asked;
  };

  bool only_files = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" is a file name, as for any GNU tool: standard input.
    if (only_files || word.size() < 2 || word[0] != '-') {
      line.files.push_back(word);
      continue;
    }
    if (word == "--") {
      only_files = true;
      continue;
    }
    std::string problem;
    const Option_Entry* entry = nullptr;
    if (word[1] == '-') {
      const size_t eq = word.find('=');
      const std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::string shown = "--" + name;
      entry = Find_Long(name);
      if (!entry) return failed("unknown option " + Quoted(shown));
      // Help wins over whatever else is wrong on the line.
      if (entry->option == Option::Help && eq == std::string::npos) return help();
      std::string value;
      if (entry->value == Value::Needed) {
        if (eq != std::string::npos) value = word.substr(eq + 1);
        else if (i + 1 < args.size()) value = args[++i];
        else return failed("option " + Quoted(shown) + " needs a value");
      } else if (entry->value == Value::Joined) {
        if (eq != std::string::npos) value = word.substr(eq + 1);
      } else if (eq != std::string::npos) {
        return failed("option " + Quoted(shown) + " takes no value");
      }
      problem = Take(line, *entry, shown, value, eq != std::string::npos);
      if (!problem.empty()) return failed(problem);
      continue;
    }
    // Short options, several in one word (-nq), the last one's value joined
    // (-oDIR) or in the next word.
    for (size_t k = 1; k < word.size(); ++k) {
      const std::string shown = std::string("-") + word[k];
      entry = Find_Short(word[k], line.command);
      if (!entry) return failed("unknown option " + Quoted(shown));
      if (entry->option == Option::Help) return help();
      std::string value;
      if (entry->value == Value::Needed) {
        if (k + 1 < word.size()) value = word.substr(k + 1);
        else if (i + 1 < args.size()) value = args[++i];
        else return failed("option " + Quoted(shown) + " needs a value");
        k = word.size();
      }
      problem = Take(line, *entry, shown, value);
      if (!problem.empty()) return failed(problem);
    }
  }
  if (line.files.empty()) return failed(std::string(Command_Name(command)) + ": no files given");
  if (line.command == Command::Replace) return Checked_Replace(std::move(line));
  // The plain conversion copies samples as they are; only a fit can mix.
  if (line.mix && !line.fit) return failed("option '--mix' needs --fit");
  // The steps of a fit need the decoded samples.
  const struct {
    bool given;
    const char* name;
  } fit_only[] = {{line.loudness.has_value(), "--loudness"},
                  {line.loudness_like.has_value(), "--loudness-like"},
                  {line.peak.has_value(), "--peak"},
                  {line.trim.has_value(), "--trim"},
                  {line.fit_size, "--fit-size"}};
  for (const auto& o : fit_only)
    if (o.given && !line.fit) return failed("option '" + std::string(o.name) + "' needs --fit");
  if (int(line.loudness.has_value()) + int(line.loudness_like.has_value()) + int(line.peak.has_value()) > 1)
    return failed("options '--loudness', '--loudness-like' and '--peak' exclude each other");
  if (std::count(line.files.begin(), line.files.end(), Standard_Stream) > 1)
    return failed("'-' (standard input) is given more than once");
  if (line.output) {
    if (line.files.size() != 1)
      return failed("option '-O' names the output of one source, and " + std::to_string(line.files.size()) +
                    " are given");
    if (!line.output_dir.empty()) return failed("options '-o' and '-O' do not go together: -O takes a folder too");
  }
  return line;
}

namespace {

// Each command's help: its synopsis, what it does, and its own options.
struct Command_Help {
  Command command;
  const char* text;
};

constexpr const char* Common_Options =
    "  -o, --output-dir DIR  write the outputs into DIR\n"
    "  -O, --output FILE     name the output of the one source FILE, in any\n"
    "                        folder; '-' writes it to standard output\n"
    "  -n, --no-clobber      leave an existing output as it is\n"
    "  -q, --quiet           no lines on stdout and no progress bar\n"
    "  -v, --verbose         for each file, what it was and what was done\n"
    "  --strict              every warning fails its file (exit status 1)\n"
    "  -j, --jobs N          convert up to N files at once (0: one a core;\n"
    "                        default: 1, with --fit one a core)\n";

constexpr const char* Help_Tail =
    "  -h, --help            this text\n"
    "  --                    every word after it is a file name\n"
    "A source named '-' is read from standard input.\n";

constexpr Command_Help Helps[] = {
    {Command::Wav_To_Mel,
     "Usage: kd2conv wav2mel [OPTION...] FILE...\n"
     "Converts each 16-bit PCM WAV (mono, or stereo whose second channel is\n"
     "kept) to a MEL sound effect, NAME.MEL; with --fit, any sound.\n"
     "\n"
     "Options (each number 0 to 1000000):\n"
     "  --rate N              the sample rate (default: the source's own)\n"
     "  --repeat N            the repeat time (default: 1)\n"
     "  --random FROM-TO      a random sample rate (default: 0-0, none)\n"
     "  --like ORIG.MEL       take repeat, random rate, head and tail (and the\n"
     "                        rate, unless it is random) from ORIG.MEL\n"
     "  --fit                 decode any sound libsndfile reads and fit it: mono\n"
     "                        at --rate (default: the source's own rate)\n"
     "  --mix                 with --fit, mix a stereo source as (L + R) / 2\n"
     "                        instead of keeping its second channel\n"
     "  --loudness LUFS       with --fit, the result's loudness (-70 to 0)\n"
     "  --loudness-like FILE  with --fit, the loudness of FILE as the game plays it\n"
     "  --peak DBFS           with --fit, the result's sample peak (-120 to 0)\n"
     "  --trim[=DB]           with --fit, cut the silence below DB dBFS (default -60)\n"
     "  --fit-size            with --fit, lower the rate until the MEL fits in 870 KB\n"},
    {Command::Mel_To_Wav,
     "Usage: kd2conv mel2wav [OPTION...] FILE...\n"
     "Converts each MEL to a 16-bit mono WAV at the MEL's rate (22050 Hz for a\n"
     "random rate), NAME.WAV.\n"
     "\n"
     "Options:\n"},
    {Command::Wav_To_Mus,
     "Usage: kd2conv wav2mus [OPTION...] FILE...\n"
     "Converts each WAV to a MUS: the bytes of its data chunk, unchanged;\n"
     "with --fit, any sound fitted to 22050 Hz 16-bit, stereo for PLAY names.\n"
     "\n"
     "Options:\n"
     "  --fit                 decode any sound libsndfile reads (WAV of any\n"
     "                        encoding, AIFF, FLAC, Ogg, MP3) and fit it\n"
     "  --loudness LUFS       with --fit, the result's loudness (-70 to 0)\n"
     "  --loudness-like FILE  with --fit, the loudness of FILE as the game plays it\n"
     "  --peak DBFS           with --fit, the result's sample peak (-120 to 0)\n"
     "  --trim[=DB]           with --fit, cut the silence below DB dBFS (default -60)\n"},
    {Command::Mus_To_Wav,
     "Usage: kd2conv mus2wav [OPTION...] FILE...\n"
     "Converts each MUS to a 16-bit 22050 Hz WAV, stereo when the name holds\n"
     "PLAY at characters 2 to 5 or 3 to 6, mono otherwise.\n"
     "\n"
     "Options:\n"},
    {Command::Info,
     "Usage: kd2conv info [OPTION...] FILE...\n"
     "Shows what each source's header says and what --fit would make of it.\n"
     "\n"
     "Options:\n"
     "  --json                one JSON array with an object for each file\n"
     "  --json-lines          one JSON object a line instead\n"
     "  -q, --quiet           only the errors\n"
     "(info also measures loudness, peaks and silence)\n"},
    {Command::Replace,
     "Usage: kd2conv replace [OPTION...] GAME_FILE NEW_SOUND\n"
     "Puts NEW_SOUND (anything --fit reads) in the place of GAME_FILE, one of\n"
     "the game's MEL or MUS files, fitted as the game plays it and as loud as\n"
     "it; the original is kept once in .kd2conv-originals/ beside it.\n"
     "\n"
     "Options:\n"
     "  --rate N              a MEL's rate (default: the original's)\n"
     "  --loudness LUFS       the result's loudness instead of the original's\n"
     "  --peak DBFS           the result's sample peak instead\n"
     "  --keep-level          the new sound's own level instead\n"
     "  --trim[=DB]           cut the silence below DB dBFS (default -60)\n"
     "  -n, --dry-run         say what would be written and kept, write nothing\n"
     "  -q, --quiet           no line on stdout\n"},
    {Command::Restore,
     "Usage: kd2conv restore [OPTION...] GAME_FILE...\n"
     "       kd2conv restore --all [OPTION...] DIR...\n"
     "Puts each kept original back and drops it from .kd2conv-originals/.\n"
     "\n"
     "Options:\n"
     "  --all                 the words are folders: every original kept there\n"
     "  -n, --dry-run         say what would be put back, change nothing\n"
     "  -q, --quiet           no line on stdout\n"},
    {Command::Play,
     "Usage: kd2conv play [OPTION...] FILE...\n"
     "Plays each file in turn as the game would: a MUS at 22050 Hz, a MEL its\n"
     "repeat time in a row, a WAV or any other sound libsndfile reads as it is.\n"
     "\n"
     "Options:\n"
     "  --device NAME         the ALSA device (default: ALSA's default)\n"
     "  --once                a MEL once, at its stored rate\n"},
};

}  // namespace

std::string Usage_Hint(Command about) {
  const std::string name = Command_Name(about);
  return "Try 'kd2conv " + (name.empty() ? "" : name + " ") + "--help' for more information.";
}

std::string Usage_Text(Command about) {
  for (const Command_Help& h : Helps) {
    if (h.command != about) continue;
    std::string text = h.text;
    if (Converts(about)) text += Common_Options;
    return text + Help_Tail;
  }
  return "Usage: kd2conv                     the full-screen program\n"
         "       kd2conv COMMAND [OPTION...] FILE...\n"
         "\n"
         "Converts sounds for the game KORDAVEN II. Every output is named after its\n"
         "source (the name up to its first full stop, cut to 8 characters, with the\n"
         "new extension) and written into the current directory, or the one given;\n"
         "-O names it. A source named '-' is read from standard input.\n"
         "\n"
         "Commands:\n"
         "  wav2mel   16-bit PCM WAV (mono or stereo) to MEL (--fit: any sound)\n"
         "  mel2wav   MEL to 16-bit mono WAV\n"
         "  wav2mus   WAV to MUS (the data chunk's bytes; --fit: any sound)\n"
         "  mus2wav   MUS to 16-bit 22050 Hz WAV (stereo for PLAY names)\n"
         "  info      what each source's header says and what --fit would do\n"
         "  play      play each file as the game would, a MEL its repeat time in a row\n"
         "            (kd2conv play [--device NAME] [--once] FILE...)\n"
         "  view      each file's waveform and figures (kd2conv view [--ascii]\n"
         "            [--width N] [--height N] FILE...)\n"
         "  replace   put a new sound in the place of one of the game's MEL or MUS files,\n"
         "            fitted as the game plays that file and as loud as it, the original\n"
         "            kept once in .kd2conv-originals/ beside it\n"
         "            (kd2conv replace [OPTION...] GAME_FILE NEW_SOUND)\n"
         "  restore   put each kept original back and drop it from .kd2conv-originals/\n"
         "            (kd2conv restore [-n] [-q] GAME_FILE... or --all DIR...)\n"
         "'kd2conv COMMAND --help' shows a command's own options.\n"
         "\n"
         "Options of the four conversions:\n"
         "  -o, --output-dir DIR  write the outputs into DIR\n"
         "  -O, --output FILE     name the output of the one source FILE ('-':\n"
         "                        standard output)\n"
         "  -n, --no-clobber      leave an existing output as it is\n"
         "  -q, --quiet           no lines on stdout and no progress bar\n"
         "  -v, --verbose         for each file, what it was and what was done\n"
         "  --strict              every warning fails its file\n"
         "  -j, --jobs N          convert up to N files at once (0: one a core;\n"
         "                        default: 1, with --fit one a core); the lines\n"
         "                        come in the order of the files all the same\n"
         "Options of wav2mus and wav2mel:\n"
         "  --fit                 decode the source (any file libsndfile reads: WAV of\n"
         "                        any encoding, AIFF, FLAC, Ogg, MP3) and fit it to what\n"
         "                        the game plays: a MUS at 22050 Hz with the channels\n"
         "                        its name gives, a MEL in mono at --rate (default: the\n"
         "                        source's own rate, so nothing is resampled)\n"
         "  --loudness LUFS       with --fit, the result's loudness (-70 to 0); the gain\n"
         "                        stops where the true peak would pass -1 dBTP\n"
         "  --loudness-like FILE  with --fit, the loudness of FILE as the game plays it\n"
         "  --peak DBFS           with --fit, the result's sample peak (-120 to 0)\n"
         "  --trim[=DB]           with --fit, cut the silence below DB dBFS (default -60)\n"
         "                        at both ends, keeping 10 ms around the sound\n"
         "Options of wav2mel (each 0 to 1000000):\n"
         "  --rate N              the sample rate (default: the source's own)\n"
         "  --repeat N            the repeat time (default: 1)\n"
         "  --random FROM-TO      a random sample rate (default: 0-0, none)\n"
         "  --like ORIG.MEL       take repeat, random rate, head and tail (and the\n"
         "                        rate, unless it is random) from ORIG.MEL\n"
         "  --mix                 with --fit, mix a stereo source as (L + R) / 2\n"
         "                        instead of keeping its second channel\n"
         "  --fit-size            with --fit, lower the rate (22050, 16000, 11025, 8000)\n"
         "                        until the MEL fits in the 870 KB the game plays\n"
         "Options of replace (and --rate, --trim, --loudness and --peak as above):\n"
         "  --keep-level          leave the new sound's level as it is instead of\n"
         "                        matching the original's loudness\n"
         "  -n, --dry-run         say what would be written and kept, write nothing\n"
         "Options of restore:\n"
         "  --all                 the words are folders: put back every original kept\n"
         "                        in each one's .kd2conv-originals/\n"
         "  -n, --dry-run         say what would be put back, change nothing\n"
         "Options of info:\n"
         "  --json                one JSON array with an object for each file\n"
         "  --json-lines          one JSON object a line instead\n"
         "                        (info also measures loudness, peaks and silence)\n"
         "  -q, --quiet           only the errors\n"
         "Options of play:\n"
         "  --device NAME         the ALSA device (default: ALSA's default)\n"
         "  --once                a MEL once, at its stored rate\n"
         "\n"
         "  -h, --help            this text\n"
         "  -V, --version         the version\n"
         "  --                    every word after it is a file name\n"
         "\n"
         "Exit status: 0 when every file converted, 1 when any failed, 2 for a\n"
         "usage error, 130 after Ctrl-C, 141 when standard output was closed.\n"
         "See kd2conv(1).\n";
}

}  // namespace cli
