// The fuzzers' seed files, which hold every kind of source the program
// meets (WAV layouts, MEL, a file too short for anything, and every
// encoding the fit decodes), given to `kd2conv play` on the recording device
// and to `info` under the sanitizers of the test build, under each of the
// names that decide how they are read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/info.h"
#include "cli/play_command.h"
#include "playback/player.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/recording_audio.h"

using namespace testing_support;

namespace {

// Every seed written into the current directory under NAME.WAV, NAME.MEL,
// NAME.MUS and NAME alone, without its first byte (the fuzzers take it for
// their options); the names made, sorted.
std::vector<std::string> Seed_Copies() {
  std::vector<std::string> names;
  for (const char* folder : {"seeds", "fit_seeds"}) {
    for (const auto& e : std::filesystem::directory_iterator(std::string(KD2_FUZZ_DIR) + "/" + folder)) {
      const std::optional<Bytes> bytes = Read_File(e.path().string());
      EXPECT_TRUE(bytes.has_value()) << e.path();
      if (!bytes || bytes->empty()) continue;
      const Bytes file(bytes->begin() + 1, bytes->end());
      const std::string base = std::string(folder) + "_" + e.path().filename().string();
      for (const char* ext : {".WAV", ".MEL", ".MUS", ""}) {
        Write_File(base + ext, file);
        names.push_back(base + ext);
      }
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST(Fuzz_Seeds, PlayTakesEachSeedUnderEachNameAndPlaysItOrSaysWhy) {
  Temp_Dir dir;
  const std::vector<std::string> names = Seed_Copies();
  ASSERT_GE(names.size(), 4u * 19);
  testbed::Install_Recording_Audio();
  ::testing::internal::CaptureStderr();
  const int code = convert::Play_Command(names);
  const std::string err = ::testing::internal::GetCapturedStderr();
  convert::Stop_Playing();
  EXPECT_TRUE(code == 0 || code == 1) << code;
  EXPECT_FALSE(testbed::recording.open);
  // Each file played once or got one line saying why, and the device was
  // closed after each playback.
  EXPECT_EQ(testbed::recording.played.size() + Lines(err), names.size()) << err;
  EXPECT_EQ(testbed::recording.opens, testbed::recording.closes);
  EXPECT_GT(testbed::recording.played.size(), names.size() / 2) << err;
  testbed::Remove_Recording_Audio();
}

TEST(Fuzz_Seeds, InfoReadsEachSeedUnderEachNameOrSaysWhy) {
  Temp_Dir dir;
  const std::vector<std::string> names = Seed_Copies();
  // In this process, under its sanitizers: the facts, the text, the JSON.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    cli::Source_Facts facts;
    std::string cause;
    if (!cli::Read_Source_Facts(name, facts, cause)) {
      EXPECT_FALSE(cause.empty());
      continue;
    }
    const std::string text = cli::Info_Text(name, facts);
    EXPECT_EQ(text.rfind(name + "\n", 0), 0u) << text;
    const std::string json = cli::Info_Json(name, facts);
    ASSERT_EQ(json.find('\n'), std::string::npos) << json;
    EXPECT_EQ(nlohmann::json::parse(json).at("file"), name) << json;
  }
  // The sanitized program: one object or one failure line for each file.
  std::vector<std::string> args = {"info", "--json-lines"};
  args.insert(args.end(), names.begin(), names.end());
  const Program_Run run = Run_Program(KD2CONV_PATH, args, dir.path);
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.err;
  // A file that cannot be read has its object too, and its line on stderr.
  EXPECT_EQ(Lines(run.out), names.size()) << run.err;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) EXPECT_NO_THROW(nlohmann::json::parse(line)) << line;
}

}  // namespace
