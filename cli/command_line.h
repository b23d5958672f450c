// The command line's words taken apart: which command, its options, its
// files. A pure function of the argument list, so that every option and
// every mistake can be tried in a table without running anything.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Command : uint8_t {
  None,     // a usage error: error says why
  Help,     // -h or --help, before or after a command (about says which)
  Version,  // -V or --version
  Wav_To_Mel,
  Mel_To_Wav,
  Wav_To_Mus,
  Mus_To_Wav,
  Info,
  Replace,  // kd2conv replace GAME_FILE NEW_SOUND (cli/originals.h)
  Restore,  // kd2conv restore GAME_FILE... or --all DIR...
  Play,
};

// The same bounds as the WAV to MEL form's number fields.
constexpr int32_t Lowest_Value = 0;
constexpr int32_t Highest_Value = 1000000;

// The file name that stands for standard input as a source and for
// standard output as -O's output.
inline constexpr const char* Standard_Stream = "-";

struct Command_Line {
  Command command = Command::None;
  std::string error;  // the one line naming the problem, for Command::None
  // For Command::Help the command whose help is asked for, and for
  // Command::None the command the mistake was made in (its hint names it);
  // Command::None when there was none.
  Command about = Command::None;
  std::vector<std::string> files;
  std::string output_dir;  // empty: the current directory
  // -O: the output of the one source by this name ("-": standard output).
  std::optional<std::string> output;
  bool no_clobber = false;
  bool quiet = false;
  bool verbose = false;  // a line for each file: what it was, what was done
  bool strict = false;   // every warning fails its file
  bool json = false;
  bool json_lines = false;  // with json: one object a line, no array
  // WAV to MEL's header values, each only when given.
  std::optional<int32_t> rate;
  std::optional<int32_t> repeat;
  std::optional<int32_t> random_from;
  std::optional<int32_t> random_to;
  std::optional<std::string> like;
  // WAV to MUS and WAV to MEL: decode the source and fit it to what the
  // game plays instead of copying its samples; for WAV to MEL, mix a
  // stereo source instead of keeping its second channel.
  bool fit = false;
  bool mix = false;
  // --fit's further steps (convert/fit_steps.h), each only with --fit: the
  // result's loudness in LUFS, or that of another sound, or its sample
  // peak in dBFS (at most one of the three); the silence trimmed below
  // trim dBFS; for wav2mel, the rate lowered until the MEL fits in 870 KB.
  std::optional<double> loudness;
  std::optional<std::string> loudness_like;
  std::optional<double> peak;
  std::optional<double> trim;
  bool fit_size = false;
  // replace: the new sound at its own level instead of the original's
  // loudness; replace and restore: say what would be done, do nothing;
  // restore: the words are folders, each of whose kept files goes back.
  bool keep_level = false;
  bool dry_run = false;
  bool all = false;
  // The four conversions: how many sources to convert at once (-j); 0 for
  // as many as there are cores, none for the default.
  std::optional<int32_t> jobs;
  // play: the ALSA device (empty for the default), and a MEL once at its
  // stored rate.
  std::string device;
  bool once = false;
};

// The most conversions a run does at once.
constexpr int32_t Most_Jobs = 256;

// args are the words after the program's name.
Command_Line Parse_Command_Line(const std::vector<std::string>& args);

// The name a command is typed as ("wav2mel"), "" for the others.
const char* Command_Name(Command command);

// What -h prints: the whole usage for Command::None, else that command's
// synopsis and options.
std::string Usage_Text(Command about = Command::None);
// The line that follows every usage error: "Try 'kd2conv --help' for more
// information.", with the command's name after kd2conv for a mistake made
// in a command.
std::string Usage_Hint(Command about = Command::None);
// What -V prints: the banner's version.
inline constexpr const char* Version_Text = "kd2conv 1.00";

}  // namespace cli
