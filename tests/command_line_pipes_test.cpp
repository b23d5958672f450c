// The command line in a pipe: "-" as a source read from a pipe, never
// seeked, and "-O -" writing the output to standard output, each held
// against the bytes the same conversion writes from and to files; WAV
// sources with their true sizes and with a stream writer's; a pipe that
// ends early; a terminal refused; a closed standard output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "support/fit_signals.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

const std::string Program = KD2CONV_PATH;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string File_Text(const std::string& name) {
  const auto b = Read_File(name);
  return b ? Text(*b) : "(no file " + name + ")";
}

// A WAV as a stream writer leaves it: its sizes at `size` (0xFFFFFFFF or
// 0), a LIST chunk before the data, as ffmpeg writes to a pipe.
Bytes Stream_Wav(uint32_t size, uint16_t channels, const Bytes& data) {
  Bytes w = Wav_File({.channels = channels}, {});
  w.resize(36);  // up to the data chunk
  const uint8_t list[] = {'L', 'I', 'S', 'T', 6, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 'y'};
  w.insert(w.end(), std::begin(list), std::end(list));
  const uint8_t data_head[] = {'d', 'a', 't', 'a', uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                               uint8_t(size >> 24)};
  w.insert(w.end(), std::begin(data_head), std::end(data_head));
  w.insert(w.end(), data.begin(), data.end());
  for (int k = 4; k < 8; ++k) w[size_t(k)] = uint8_t(size >> (8 * (k - 4)));
  return w;
}

// What a WAV output holds with the stream sizes in place of its true ones.
std::string With_Stream_Sizes(std::string wav) {
  for (size_t k : {4, 5, 6, 7, 40, 41, 42, 43}) wav[k] = '\xff';
  return wav;
}

void Make_Sources() {
  Write_File("KICK.WAV", Wav_File({}, Ramp(3000)));
  Write_File("ST.WAV", Wav_File({.channels = 2}, Ramp(4001)));  // a cut frame at the end
  Write_File("STREAM.WAV", Stream_Wav(0xFFFFFFFF, 1, Ramp(2500, 9)));
  Write_File("ZERO.WAV", Stream_Wav(0, 2, Ramp(2400, 5)));
  Write_File("RAW.WAV", Ramp(700));  // no WAV at all: its bytes from 44 on
  Write_File("X.MEL", Mel_File({.sample_rate = 11025}, Ramp(1500)));
  Write_File("R.MEL", Mel_File({.sample_rate = -1, .random_from = 8000, .random_to = 16000}, Ramp(60)));
  Write_File("XXPLAY.MUS", Ramp(2000, 3));
  Write_File("SONG.MUS", Ramp(1234, 1));
}

// Every conversion of every kind of source four ways: file to file (the
// reference), pipe to file, file to stdout, pipe to stdout.
TEST(Command_Line_Pipes, EveryConversionThroughPipesWritesTheFilesBytes) {
  const struct {
    const char* command;
    const char* source;
    bool wav_output;
  } cases[] = {
      {"wav2mus", "KICK.WAV", false},  {"wav2mus", "ST.WAV", false},  {"wav2mus", "STREAM.WAV", false},
      {"wav2mus", "ZERO.WAV", false},  {"wav2mus", "RAW.WAV", false}, {"wav2mel", "KICK.WAV", false},
      {"wav2mel", "ST.WAV", false},    {"wav2mel", "STREAM.WAV", false}, {"wav2mel", "ZERO.WAV", false},
      {"mel2wav", "X.MEL", true},      {"mel2wav", "R.MEL", true},    {"mus2wav", "SONG.MUS", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.source);
    Temp_Dir dir;
    Make_Sources();
    const std::vector<std::string> sources = List(dir.path);
    const std::string ext = c.wav_output ? ".WAV" : std::string(c.command) == "wav2mus" ? ".MUS" : ".MEL";
    const std::string input = File_Text(c.source);
    const Program_Run ref = Run_Program(Program, {c.command, c.source, "-O", "ref" + ext}, dir.path);
    ASSERT_EQ(ref.status, 0) << ref.err;
    const std::string want = File_Text("ref" + ext);

    const Program_Run from_pipe = Run_Piped(Program, {c.command, "-", "-O", "pipe" + ext}, dir.path, input);
    EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
    EXPECT_EQ(File_Text("pipe" + ext), want);  // a file takes its true sizes at the end
    EXPECT_EQ(from_pipe.out.substr(0, 15), "Wrote pipe" + ext + ":");

    const Program_Run to_out = Run_Program(Program, {c.command, c.source, "-O", "-"}, dir.path);
    EXPECT_EQ(to_out.status, 0) << to_out.err;
    EXPECT_EQ(to_out.out, want);  // the file's length is known up front
    EXPECT_NE(to_out.err.find("Wrote standard output: " + std::to_string(want.size()) + " bytes"),
              std::string::npos)
        << to_out.err;

    const Program_Run both = Run_Piped(Program, {c.command, "-", "-O", "-", "-q"}, dir.path, input);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, c.wav_output ? With_Stream_Sizes(want) : want);
    if (c.wav_output) {
      Write_File("both.WAV", Bytes(both.out.begin(), both.out.end()));
      const Sndfile_Info read = Read_With_Sndfile("both.WAV");  // a reader takes the stream sizes
      EXPECT_TRUE(read.opened);
      EXPECT_EQ(Text(read.pcm), want.substr(44));
    }
    // Nothing is left beside the outputs: no temporary file, no NONAME.
    std::vector<std::string> made = {"pipe" + ext, "ref" + ext};
    if (c.wav_output) made.push_back("both.WAV");
    std::sort(made.begin(), made.end());
    EXPECT_EQ(Names_Added(sources), made);
  }
}

// The names a pipe's output gets, the PLAY rule on them, and the fit and
// info on a pipe.
TEST(Command_Line_Pipes, NamesThePlayRuleTheFitAndInfo) {
  Temp_Dir dir;
  Make_Sources();
  const Program_Run unnamed = Run_Piped(Program, {"wav2mus", "-"}, dir.path, File_Text("KICK.WAV"));
  EXPECT_EQ(unnamed.out, "Wrote NONAME.MUS: 3000 bytes, 22050 Hz mono, 0.07 sec\n");
  EXPECT_EQ(File_Text("NONAME.MUS"), File_Text("KICK.WAV").substr(44));
  // MUS to WAV: standard input has no name, so the output's gives the
  // channels.
  const Program_Run play = Run_Piped(Program, {"mus2wav", "-", "-O", "ZZPLAY.WAV"}, dir.path, File_Text("SONG.MUS"));
  EXPECT_EQ(play.out, "Wrote ZZPLAY.WAV: 1278 bytes, 22050 Hz stereo, 0.01 sec\n");
  const Program_Run file_play = Run_Program(Program, {"mus2wav", "XXPLAY.MUS", "-O", "-"}, dir.path);
  EXPECT_EQ(Le16(Bytes(file_play.out.begin(), file_play.out.end()), 22), 2);

  ASSERT_TRUE(Write_Sound("theme.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 4410, Sine(440, 0.5, 44100)));
  ASSERT_EQ(Run_Program(Program, {"wav2mus", "--fit", "theme.flac"}, dir.path).status, 0);
  const Program_Run fit = Run_Piped(Program, {"wav2mus", "--fit", "-", "-O", "-"}, dir.path, File_Text("theme.flac"));
  EXPECT_EQ(fit.status, 0) << fit.err;
  EXPECT_EQ(fit.out, File_Text("theme.MUS"));
  const Program_Run info = Run_Piped(Program, {"info", "--json", "-"}, dir.path, File_Text("theme.flac"));
  const nlohmann::json doc = nlohmann::json::parse(info.out);
  EXPECT_EQ(doc.at(0).at("file"), "-");
  EXPECT_EQ(doc.at(0).at("kind"), "sound");
  EXPECT_EQ(doc.at(0).at("bytes"), std::filesystem::file_size("theme.flac"));
  // Nothing of standard input is kept once it is read.
  for (const auto& f : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_EQ(f.path().filename().string().rfind("kd2conv-stdin-", 0), std::string::npos) << f.path();
}

TEST(Command_Line_Pipes, FaultsOfPipes) {
  Temp_Dir dir;
  Make_Sources();
  // A WAV whose header states more data than the pipe brings.
  const std::string cut = File_Text("KICK.WAV").substr(0, 1000);
  for (const char* command : {"wav2mus", "wav2mel"}) {
    SCOPED_TRACE(command);
    const Program_Run run = Run_Piped(Program, {command, "-", "-O", "CUT.OUT"}, dir.path, cut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kd2conv: standard input: The source ended early\n");
    EXPECT_FALSE(Read_File("CUT.OUT").has_value());
  }
  // A stream writer's WAV ends where the stream ends: no fault.
  const std::string stream = File_Text("STREAM.WAV");
  EXPECT_EQ(Run_Piped(Program, {"wav2mus", "-", "-O", "S.MUS"}, dir.path, stream.substr(0, 900)).status, 0);
  EXPECT_EQ(Read_File("S.MUS")->size(), 900u - 58u);
  const Program_Run short_header = Run_Piped(Program, {"mel2wav", "-", "-O", "M.WAV"}, dir.path, "abc");
  EXPECT_EQ(short_header.status, 1);
  EXPECT_EQ(short_header.err, "kd2conv: standard input: Too short to be a MEL file\n");
  EXPECT_FALSE(Read_File("M.WAV").has_value());
  // A WAV whose format chunk comes after its data cannot be streamed.
  Bytes late = Wav_File({}, {});
  late.resize(12);
  const uint8_t data_then_fmt[] = {'d', 'a', 't', 'a', 2, 0, 0, 0, 1, 2};
  late.insert(late.end(), std::begin(data_then_fmt), std::end(data_then_fmt));
  const Bytes fmt = Wav_File({}, {});
  late.insert(late.end(), fmt.begin() + 12, fmt.begin() + 36);
  const Program_Run no_format = Run_Piped(Program, {"wav2mus", "-", "-O", "L.MUS"}, dir.path, Text(late));
  EXPECT_EQ(no_format.status, 1);
  EXPECT_EQ(no_format.err, "kd2conv: standard input: No format chunk in this WAV file\n");

  // A terminal on standard output is no place for sound.
  const Program_Run terminal =
      Run_Piped(Program, {"mus2wav", "-", "-O", "-"}, dir.path, File_Text("SONG.MUS"), -1, true);
  EXPECT_EQ(terminal.status, 2);
  EXPECT_EQ(terminal.err, "kd2conv: refusing to write sound to a terminal\n");

  // A reader that goes away: the quiet end of any tool in a pipe, and
  // nothing left behind.
  const std::vector<std::string> before = List(dir.path);
  const std::string big = Text(Ramp(8 << 20));
  const Program_Run closed = Run_Piped(Program, {"mus2wav", "-", "-O", "-"}, dir.path, big, 4096);
  EXPECT_EQ(closed.signal, SIGPIPE);
  EXPECT_EQ(closed.err, "");
  const Program_Run closed_fit =
      Run_Piped(Program, {"wav2mus", "--fit", "-", "-O", "-"}, dir.path,
                Text(Wav_File({.sample_rate = 44100}, Ramp(4 << 20))), 4096);
  EXPECT_EQ(closed_fit.signal, SIGPIPE);
  EXPECT_EQ(List(dir.path), before);
  for (const auto& f : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_EQ(f.path().filename().string().rfind("kd2conv-stdin-", 0), std::string::npos) << f.path();
}

}  // namespace
