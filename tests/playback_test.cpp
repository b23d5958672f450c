// Playback with the recording device: what each kind of source hands to the
// device (samples, rate, channels), the refusals, F8 on the converter
// screens with its row-24 line, and kd2conv play's engine.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cerrno>
#include <filesystem>

#include "cli/command_line.h"
#include "cli/play_command.h"
#include "playback/playback.h"
#include "playback/player.h"
#include "convert/records.h"
#include "support/converter_runs.h"
#include "support/fit_signals.h"
#include "support/golden.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/failing_files.h"
#include "testing/headless_console.h"
#include "testing/recording_audio.h"
#include "toolkit/keys.h"
#include "toolkit/screen.h"

using namespace testing_support;
using testbed::Period;
using testbed::Play_Out;
using testbed::recording;
using toolkit::Key_Esc;
using toolkit::Key_F10;
using toolkit::Key_F8;

namespace {

struct Recording_Device : ::testing::Test {
  Temp_Dir dir;
  void SetUp() override { testbed::Install_Recording_Audio(); }
  void TearDown() override {
    convert::Stop_Playing();
    platform::files = &platform::Posix_Files();
    testbed::Remove_Recording_Audio();
  }
};

Bytes Cut(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + long(from), b.begin() + long(from + n)); }

// Every second 16-bit sample of each 4-byte frame.
Bytes Second_Samples(const Bytes& stereo) {
  Bytes out;
  for (size_t k = 0; k + 4 <= stereo.size(); k += 4) {
    out.push_back(stereo[k + 2]);
    out.push_back(stereo[k + 3]);
  }
  return out;
}

// A 24-bit WAV written by libsndfile whose samples are whole multiples of
// 256, so that their 16-bit values are exact: sample k of channel c is
// (k * 3 + c * 1000) - 2000, as 16 bits.
Bytes Write_24_Bit(const std::string& name, int channels, int frames, Bytes& expected16) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* f = sf_open(name.c_str(), SFM_WRITE, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<int> samples;
  expected16.clear();
  for (int k = 0; k < frames; ++k)
    for (int c = 0; c < channels; ++c) {
      const int16_t v = int16_t(k * 3 + c * 1000 - 2000);
      samples.push_back(int(v) * 65536);  // libsndfile's int is 32-bit: the top 24 bits are kept
      expected16.push_back(uint8_t(uint16_t(v)));
      expected16.push_back(uint8_t(uint16_t(v) >> 8));
    }
  sf_writef_int(f, samples.data(), frames);
  sf_close(f);
  return *Read_File(name);
}

// Plays a plan out on the recording device, as the watch would.
void Play_Out_Now(const convert::Play_Plan& plan) {
  std::string why;
  ASSERT_TRUE(convert::Start_Playing(plan, "test-device", why)) << why;
  for (int k = 0; convert::Playing(); ++k) {
    ASSERT_LT(k, 100000);
    int timeout = -1;
    pollfd fds[8];
    const int n = convert::Player_Watch().descriptors(fds, 8, timeout);
    convert::Player_Watch().ready(fds, n);
  }
}

TEST_F(Recording_Device, EachKindOfSourceHandsItsFramesRateAndChannelsToTheDevice) {
  const Bytes ramp = Ramp(40003, 5);
  const Bytes stereo = Ramp(4000, 9);
  Bytes wide16;
  Write_24_Bit("DEEP.WAV", 2, 3001, wide16);
  struct Case {
    std::string file;
    Bytes bytes;
    unsigned rate, channels;
    Bytes expected;
  };
  const Case cases[] = {
      // A trailing partial frame is dropped.
      {"SONG.MUS", ramp, 22050, 1, Cut(ramp, 0, 40002)},
      {"XXPLAY.MUS", ramp, 22050, 2, Cut(ramp, 0, 40000)},
      {"song.mus", Cut(ramp, 0, 100), 22050, 1, Cut(ramp, 0, 100)},
      {"KICK.MEL", Mel_File({.sample_rate = 11025}, ramp), 11025, 1, Cut(ramp, 0, 40002)},
      {"RAND.Mel", Mel_File({.sample_rate = -1, .random_from = 8000, .random_to = 12000}, Cut(ramp, 0, 10)), 22050, 1,
       Cut(ramp, 0, 10)},
      {"EMPTY.MEL", Mel_File({.sample_rate = 8000}, {}), 8000, 1, {}},
      {"BOTH.WAV", Wav_File({.channels = 2, .sample_rate = 44100}, stereo), 44100, 2, stereo},
      {"DEEP.WAV", {}, 48000, 2, wide16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty()) Write_File(c.file, c.bytes);
    convert::Play_Plan plan;
    std::string why;
    // Once, as `play --once`: a MEL at its stored rate (22050 for a random
    // one); its rounds and drawn rates are the next tests'.
    ASSERT_TRUE(convert::Plan_File(c.file, plan, why, true)) << why;
    EXPECT_EQ(plan.frames, c.expected.size() / (2 * c.channels));
    Play_Out_Now(plan);
    EXPECT_EQ(recording.device, "test-device");
    EXPECT_EQ(recording.rate, c.rate);
    EXPECT_EQ(recording.channels, c.channels);
    EXPECT_EQ(recording.bytes, c.expected);
    EXPECT_FALSE(recording.open);
    EXPECT_EQ(convert::Playing_Fault(), "");
  }
}

TEST_F(Recording_Device, TheScreensPlansPlayWhatTheirConversionWouldWrite) {
  const Bytes stereo = Ramp(4002, 3);
  Write_File("XXPLAY.WAV", Wav_File({.channels = 2, .sample_rate = 44100}, stereo));
  Write_File("BOOM.WAV", Wav_File({.channels = 2, .sample_rate = 44100}, stereo));
  struct Case {
    const char* what;
    bool (*plan)(convert::Play_Plan&, std::string&);
    unsigned rate, channels;
    Bytes expected;
  };
  const Case cases[] = {
      // WAV to MUS copies the data chunk: the game plays it at 22050 Hz, here
      // at half the source's speed, stereo only by the PLAY name rule.
      {"as MUS, PLAY", [](convert::Play_Plan& p, std::string& w) { return convert::Plan_Wav_As_Mus("XXPLAY.WAV", p, w); },
       22050, 2, Cut(stereo, 0, 4000)},
      {"as MUS, plain", [](convert::Play_Plan& p, std::string& w) { return convert::Plan_Wav_As_Mus("BOOM.WAV", p, w); },
       22050, 1, stereo},
      // WAV to MEL keeps the second sample of every frame, at the form's rate.
      {"as MEL", [](convert::Play_Plan& p, std::string& w) { return convert::Plan_Wav_As_Mel("BOOM.WAV", 16000, p, w); },
       16000, 1, Second_Samples(stereo)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    convert::Play_Plan plan;
    std::string why;
    ASSERT_TRUE(c.plan(plan, why)) << why;
    Play_Out_Now(plan);
    EXPECT_EQ(recording.rate, c.rate);
    EXPECT_EQ(recording.channels, c.channels);
    EXPECT_EQ(recording.bytes, c.expected);
  }
}

// What F9 would write, played: the fitted samples at 22050 Hz with the
// name's channels for a MUS, at the form's rate (or the source's own) for
// a MEL; a source the fit refuses says why and opens no device.
TEST_F(Recording_Device, TheFitPlansPlayTheFittedSamples) {
  ASSERT_TRUE(Write_Sound("TONE.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 44100, Sine(1000, 0.5, 44100)));
  ASSERT_TRUE(Write_Sound("XXPLAY.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, 44100, 44100, Sine(1000, 0.5, 44100)));
  struct Case {
    const char* source;
    bool mus;
    std::optional<uint32_t> mel_rate;
    unsigned rate, channels;
  };
  const Case cases[] = {
      {"TONE.WAV", true, {}, 22050, 1},
      {"XXPLAY.WAV", true, {}, 22050, 2},
      {"TONE.WAV", false, 16000, 16000, 1},
      {"XXPLAY.WAV", false, {}, 44100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + (c.mus ? " as MUS" : " as MEL"));
    convert::Play_Plan plan;
    std::string why;
    ASSERT_TRUE(c.mus ? convert::Plan_Fit_Mus(c.source, plan, why)
                      : convert::Plan_Fit_Mel(c.source, c.mel_rate, plan, why))
        << why;
    Play_Out_Now(plan);
    EXPECT_EQ(recording.rate, c.rate);
    EXPECT_EQ(recording.channels, c.channels);
    // One second of the tone at the rate played, as the fit writes it.
    EXPECT_NEAR(double(recording.bytes.size()) / (2 * c.channels), c.rate, 2);
    EXPECT_NEAR(Crossing_Frequency(Channel_Of(recording.bytes, 0, int(c.channels), 0), c.rate), 1000, 1);
    EXPECT_EQ(convert::Playing_Fault(), "");
  }
  const int opens = recording.opens;
  Write_File("NOISE.WAV", Ramp(1000));
  convert::Play_Plan plan;
  std::string why;
  EXPECT_FALSE(convert::Plan_Fit_Mus("NOISE.WAV", plan, why));
  EXPECT_EQ(why, "NOISE.WAV: Not a sound file libsndfile knows");
  EXPECT_FALSE(convert::Plan_Fit_Mel("TONE.WAV", 0, plan, why));
  EXPECT_EQ(why, "TONE.WAV: A sample rate of 0 cannot be fitted");
  EXPECT_EQ(recording.opens, opens);
}

TEST_F(Recording_Device, WhatCannotBePlayedSaysWhyAndOpensNoDevice) {
  Write_File("ZERO.MEL", Mel_File({.sample_rate = 0}, Ramp(10)));
  Write_File("NEG.MEL", Mel_File({.sample_rate = -2}, Ramp(10)));
  Write_File("SHORT.MEL", Ramp(23));
  Write_File("SHORT.WAV", Ramp(43));
  Write_File("NOFMT.WAV", Bytes{'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 28, 0, 0, 0,
                                1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28});
  Bytes no_data = Wav_File({}, {});
  no_data[36] = 'L';  // the data chunk becomes one of another name
  Write_File("NODATA.WAV", no_data);
  std::filesystem::create_directory("FOLDER.MUS");
  Write_File("EIGHT.WAV", Wav_File({.bits = 8}, Ramp(10)));
  Write_File("NOTES.TXT", Ramp(100));
  struct Case {
    std::string file, why;
  };
  const Case cases[] = {
      {"ZERO.MEL", "ZERO.MEL: a sample rate of 0 Hz cannot be played"},
      {"NEG.MEL", "NEG.MEL: a sample rate of -2 Hz cannot be played"},
      // The file's faults in the words of the conversions.
      {"SHORT.MEL", "SHORT.MEL: Too short to be a MEL file."},
      {"SHORT.WAV", "SHORT.WAV: Too short to be a WAV file."},
      {"NOFMT.WAV", "NOFMT.WAV: No format chunk in this WAV file."},
      {"NODATA.WAV", "NODATA.WAV: No data in this WAV file."},
      {"sub/GONE.MUS", "GONE.MUS: File not found."},
      {"FOLDER.MUS", "FOLDER.MUS: Is a directory."},
      {"NOTES.TXT", "NOTES.TXT: not a MUS, MEL or WAV file by its name"},
  };
  for (const Case& c : cases) {
    convert::Play_Plan plan;
    std::string why;
    EXPECT_FALSE(convert::Plan_File(c.file, plan, why)) << c.file;
    EXPECT_EQ(why, c.why);
  }
  convert::Play_Plan plan;
  std::string why;
  EXPECT_FALSE(convert::Plan_Wav_As_Mel("EIGHT.WAV", 22050, plan, why));
  EXPECT_EQ(why, "only a 16 bit mono or stereo source becomes a MEL file");
  EXPECT_EQ(recording.opens, 0);
}

// What a plan and its playback end with: the refusal, the start's cause or
// the fault; empty when the sound was heard to its end.
std::string Plan_And_Play(const std::string& file) {
  convert::Play_Plan plan;
  std::string why;
  if (!convert::Plan_File(file, plan, why)) return why;
  if (!convert::Start_Playing(plan, "test-device", why)) return why;
  for (int k = 0; convert::Playing() && k < 100000; ++k) {
    int timeout = -1;
    pollfd fds[8];
    const int n = convert::Player_Watch().descriptors(fds, 8, timeout);
    convert::Player_Watch().ready(fds, n);
  }
  return convert::Playing_Fault();
}

TEST_F(Recording_Device, EveryFileStepFailingInTurnEndsWithTheConversionsCauseAndNothingOpen) {
  Write_File("SONG.MUS", Ramp(4096 * 2 * 3 + 100));  // more than one read of the source
  Bytes wide16;
  Write_24_Bit("DEEP.WAV", 2, 9000, wide16);         // decoded, through the file layer
  for (const std::string file : {"SONG.MUS", "DEEP.WAV"}) {
    platform::files = &testbed::Failing_Files(platform::Posix_Files(), 0);
    ASSERT_EQ(Plan_And_Play(file), "");
    const long steps = testbed::failing.steps;
    ASSERT_GT(steps, 4);
    for (long k = 1; k <= steps; ++k) {
      SCOPED_TRACE(file + ", step " + std::to_string(k));
      testbed::Install_Recording_Audio();
      platform::files = &testbed::Failing_Files(platform::Posix_Files(), k, EIO);
      EXPECT_EQ(Plan_And_Play(file), file + ": Read or write error.") << testing::PrintToString(testbed::failing.trace);
      EXPECT_TRUE(testbed::failing.open.empty());
      EXPECT_FALSE(recording.open);
      EXPECT_FALSE(convert::Playing());
    }
  }
  platform::files = &platform::Posix_Files();
}

// ---- F8 on the screens.

std::string Row24(const platform::Grid& g) { return Row_Text(g, 24); }

bool Row24_Shows(const std::string& text) {
  for (const testbed::Frame& f : testbed::headless.frames)
    if (Row24(f.grid).find(text) != std::string::npos) return true;
  return false;
}

TEST_F(Recording_Device, F8OnTheMusScreenPlaysTheFileWithTheTimeOnRow24ThenGivesTheRowBack) {
  const Bytes music = Ramp(22050 * 4 + 3, 1);  // 1.0 second of stereo, and a partial frame
  Write_File("XXPLAY.MUS", music);
  toolkit::Reset_Screen();
  const platform::Grid before = Run_Converter(Converter::Mus_To_Wav, "XXPLAY.MUS", {Key_F8, Period, Period, Play_Out, Key_Esc});
  EXPECT_EQ(toolkit::Screen, before);
  EXPECT_EQ(recording.played.size(), 1u);
  ASSERT_EQ(recording.rate, 22050u);
  EXPECT_EQ(recording.channels, 2u);
  EXPECT_EQ(recording.bytes, Cut(music, 0, music.size() - 3));
  EXPECT_TRUE(Row24_Shows("Playing XXPLAY.MUS  0.0 / 1.0 sec  (F8 stops)"));
  EXPECT_TRUE(Row24_Shows("Playing XXPLAY.MUS  0.1 / 1.0 sec  (F8 stops)"));
  // The last key frame, the ESC's, sees the converter with row 24 as it was.
  const std::vector<platform::Grid> keys = testbed::Key_Frames();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(Row24(keys[1]), Row24(before));
  EXPECT_FALSE(List(".") != std::vector<std::string>{"XXPLAY.MUS"});
}

TEST_F(Recording_Device, F8AgainEscAndF10EachStopWhatPlays) {
  Write_File("LONG.MUS", Ramp(22050 * 2 * 10));  // ten seconds
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool converted;
  };
  const Case cases[] = {
      {"F8 again", {Key_F8, Period, Key_F8, Key_Esc}, false},
      {"ESC", {Key_F8, Period, Key_Esc}, false},
      {"F10", {Key_F8, Period, Key_F10}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testbed::Install_Recording_Audio();
    std::filesystem::remove("LONG.WAV");
    const platform::Grid before = Run_Converter(Converter::Mus_To_Wav, "LONG.MUS", c.keys);
    EXPECT_FALSE(recording.open);
    EXPECT_EQ(recording.closes, 1);
    EXPECT_FALSE(convert::Playing());
    EXPECT_EQ(testbed::headless.watch, nullptr);
    // Two periods at most went out: the start's and one more.
    EXPECT_LE(recording.bytes.size(), 2u * 1024 * 2);
    EXPECT_EQ(Read_File("LONG.WAV").has_value(), c.converted);
    EXPECT_EQ(toolkit::Screen, before);
  }
}

TEST_F(Recording_Device, F8InTheWavToMelFormPlaysAtTheStoredRateAndTheFormGoesOn) {
  const Bytes stereo = Ramp(800, 7);
  Write_File("BOOM.WAV", Wav_File({.channels = 2, .sample_rate = 44100}, stereo));
  // Field 1 becomes 8000 and is stored by Tab; F8 plays; then F10 converts.
  std::vector<int> keys = {toolkit::Key_Alt_D, '8', '0', '0', '0', toolkit::Key_Tab, Key_F8, Play_Out, '5', Key_F10};
  Run_Converter(Converter::Wav_To_Mel, "BOOM.WAV", keys);
  EXPECT_EQ(recording.rate, 8000u);
  EXPECT_EQ(recording.channels, 1u);
  EXPECT_EQ(recording.bytes, Second_Samples(stereo));
  // The key after the playing went to the form: repeat time 15.
  const Bytes mel = *Read_File("BOOM.MEL");
  EXPECT_EQ(Le32(mel, 4), 8000u);
  EXPECT_EQ(Le32(mel, 16), 15u);
}

TEST_F(Recording_Device, NoDeviceOrAFaultShowsItsCauseOnRow24AndTheScreenGoesOn) {
  Write_File("SONG.MUS", Ramp(22050 * 2));
  recording.open_fails = "cannot open the sound device default: No such file or directory";
  Run_Converter(Converter::Mus_To_Wav, "SONG.MUS", {Key_F8, Key_F10});
  EXPECT_TRUE(Row24_Shows("Cannot open the sound device default: No such file or directory"));
  EXPECT_TRUE(Read_File("SONG.WAV").has_value());

  // The device fails mid-playback: the cause stays on row 24 and F10 still converts.
  testbed::Install_Recording_Audio();
  recording.write_fails_at = 2;
  std::filesystem::remove("SONG.WAV");
  Run_Converter(Converter::Mus_To_Wav, "SONG.MUS", {Key_F8, Period, Period, Key_F10});
  const std::vector<platform::Grid> keys = testbed::Key_Frames();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(Row24(keys[1]).find("Playback stopped: the device is gone"), std::string::npos) << Row24(keys[1]);
  EXPECT_FALSE(recording.open);
  EXPECT_EQ(recording.closes, 1);
  EXPECT_EQ(testbed::headless.watch, nullptr);
  EXPECT_TRUE(Read_File("SONG.WAV").has_value());

  // A refusal: a MEL whose rate cannot be played.
  testbed::Install_Recording_Audio();
  Write_File("ZERO.MEL", Mel_File({.sample_rate = 0}, Ramp(10)));
  Run_Converter(Converter::Mel_To_Wav, "ZERO.MEL", {Key_F8, Key_Esc});
  EXPECT_TRUE(Row24_Shows("ZERO.MEL: a sample rate of 0 Hz cannot be played"));
  EXPECT_EQ(recording.opens, 0);
}

TEST_F(Recording_Device, PlaybackEndingUnderAFormMessageLeavesRow24RightOnceTheMessageIsGone) {
  // 3000 frames: the start's period and two rounds more.
  Write_File("BOOM.WAV", Wav_File({.channels = 2, .sample_rate = 44100}, Ramp(3000 * 4, 7)));
  struct Case {
    const char* what;
    int write_fails_at;
    std::string row24;  // at the end; empty for the row as it was before F8
  };
  const Case cases[] = {
      {"heard to its end", 0, ""},
      {"the device failed", 3, "Playback stopped: the device is gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testbed::Install_Recording_Audio();
    recording.write_fails_at = c.write_fails_at;
    // Alt-E's question holds row 24 while the sound ends; its key gives back
    // the row as the question found it, with the playing line on it.
    Run_Converter(Converter::Wav_To_Mel, "BOOM.WAV",
                  {Key_F8, toolkit::Key_Alt_E, Period, Period, 'n', Period, Key_Esc});
    EXPECT_FALSE(convert::Playing());
    EXPECT_FALSE(recording.open);
    const std::vector<platform::Grid> keys = testbed::Key_Frames();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_NE(Row24(keys[1]).find("Playing BOOM.WAV"), std::string::npos) << Row24(keys[1]);
    EXPECT_NE(Row24(keys[2]).find("Erase"), std::string::npos) << Row24(keys[2]);
    if (c.row24.empty())
      EXPECT_EQ(Row24(keys[3]), Row24(keys[0]));
    else
      EXPECT_NE(Row24(keys[3]).find(c.row24), std::string::npos) << Row24(keys[3]);
    EXPECT_EQ(testbed::headless.watch, nullptr);
  }
}

// ---- kd2conv play.

TEST_F(Recording_Device, PlayCommandPlaysEachFileInTurnOnTheChosenDevice) {
  Write_File("A.MUS", Ramp(100));
  Write_File("B.MEL", Mel_File({.sample_rate = 8000}, Ramp(50, 3)));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(convert::Play_Command({"--device", "hw:7", "A.MUS", "B.MEL"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // not a terminal: no progress line
  ASSERT_EQ(recording.played.size(), 2u);
  EXPECT_EQ(recording.played[0], Ramp(100));
  EXPECT_EQ(recording.played[1], Ramp(50, 3));
  EXPECT_EQ(recording.device, "hw:7");
}

// Any sound libsndfile reads plays as it decodes it, at its own rate and
// channels; --help is play's own.
TEST_F(Recording_Device, PlayCommandPlaysAnySoundAndHasItsOwnHelp) {
  ASSERT_TRUE(Write_Sound("theme.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 441, Sine(440, 0.5, 44100)));
  SF_INFO info{};
  SNDFILE* f = sf_open("theme.flac", SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<short> decoded(size_t(info.frames) * 2);
  ASSERT_EQ(sf_readf_short(f, decoded.data(), info.frames), info.frames);
  sf_close(f);
  Bytes want;
  for (short v : decoded) {
    want.push_back(uint8_t(v));
    want.push_back(uint8_t(uint16_t(v) >> 8));
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(convert::Play_Command({"theme.flac"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(recording.played.size(), 1u);
  EXPECT_EQ(recording.played[0], want);
  EXPECT_EQ(recording.rate, 44100u);
  EXPECT_EQ(recording.channels, 2u);

  Write_File("notes.txt", Ramp(100));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(convert::Play_Command({"notes.txt"}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kd2conv: play: notes.txt: Format not recognised\n");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(convert::Play_Command({"--help"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), cli::Usage_Text(cli::Command::Play));
}

TEST_F(Recording_Device, PlayCommandFailuresAndCtrlC) {
  const Bytes a = Ramp(22050 * 2 * 5);
  const Bytes b = Ramp(300, 3);
  Write_File("A.MUS", a);
  Write_File("B.MEL", Mel_File({.sample_rate = 8000}, b));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string open_fails;
    int interrupt_at;
    int code;
    std::string err;
    std::vector<Bytes> played;  // every playback, in order, to its end
  };
  const Case cases[] = {
      {"no device", {"A.MUS", "A.MUS"}, "cannot open the sound device default: Device or resource busy", 0, 1,
       "kd2conv: play: cannot open the sound device default: Device or resource busy\n", {}},
      {"a missing file first, the rest played", {"GONE.MEL", "A.MUS", "B.MEL"}, "", 0, 1,
       "kd2conv: play: GONE.MEL: No such file or directory\n", {a, b}},
      {"a missing file between, the rest played", {"B.MEL", "GONE.MUS", "A.MUS", "B.MEL"}, "", 0, 1,
       "kd2conv: play: GONE.MUS: No such file or directory\n", {b, a, b}},
      {"two missing files, the rest played", {"GONE.MEL", "B.MEL", "GONE.MUS", "A.MUS"}, "", 0, 1,
       "kd2conv: play: GONE.MEL: No such file or directory\nkd2conv: play: GONE.MUS: No such file or directory\n", {b, a}},
      {"no file", {}, "", 0, 2, "kd2conv: play: no files given\nTry 'kd2conv play --help' for more information.\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testbed::Install_Recording_Audio();
    recording.open_fails = c.open_fails;
    recording.interrupt_at_write = c.interrupt_at;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(convert::Play_Command(c.args), c.code);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_FALSE(recording.open);
    EXPECT_EQ(recording.played, c.played);
  }

  // Ctrl-C: the first file only, cut short at its third period.
  testbed::Install_Recording_Audio();
  recording.interrupt_at_write = 3;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(convert::Play_Command({"A.MUS", "B.MEL"}), 130);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(recording.open);
  ASSERT_EQ(recording.played.size(), 1u);
  EXPECT_EQ(recording.writes, 3);
  EXPECT_LT(recording.played[0].size(), a.size());
  EXPECT_EQ(recording.played[0], Cut(a, 0, recording.played[0].size()));
}

}  // namespace

namespace {

// ---- A MEL as the game plays it: its repeat time, its random rate.

TEST_F(Recording_Device, F8OnAMelPlaysItsRepeatTimeInARowAtARateDrawnEachRound) {
  const Bytes samples = Ramp(3000, 5);
  struct Mel_Case {
    const char* name;
    Mel_Fields fields;
    size_t rounds;
    unsigned low, high;  // every round's rate within
  };
  const Mel_Case cases[] = {
      {"REP.MEL", {.sample_rate = 11025, .repeat_time = 3}, 3, 11025, 11025},
      {"ZERO.MEL", {.sample_rate = 11025, .repeat_time = 0}, 1, 11025, 11025},
      {"MANY.MEL", {.sample_rate = 11025, .repeat_time = 20}, 8, 11025, 11025},
      {"RND.MEL", {.sample_rate = -1, .random_from = 8000, .random_to = 16000, .repeat_time = 3}, 3, 8000, 16000},
      // An empty range and one no device plays: 22050.
      {"BACK.MEL", {.sample_rate = -1, .random_from = 16000, .random_to = 8000, .repeat_time = 2}, 2, 22050, 22050},
      {"LOW.MEL", {.sample_rate = -1, .random_from = 2, .random_to = 900, .repeat_time = 1}, 1, 22050, 22050},
  };
  for (const Mel_Case& c : cases) {
    SCOPED_TRACE(c.name);
    testbed::Install_Recording_Audio();
    Write_File(c.name, Mel_File(c.fields, samples));
    Run_Converter(Converter::Mel_To_Wav, c.name, {Key_F8, Period, Play_Out, Key_Esc});
    // Every round's samples, whole, each at its rate: one open a rate.
    Bytes all;
    for (const Bytes& p : recording.played) all.insert(all.end(), p.begin(), p.end());
    Bytes expected;
    for (size_t k = 0; k < c.rounds; ++k) expected.insert(expected.end(), samples.begin(), samples.end());
    EXPECT_EQ(all, expected);
    ASSERT_FALSE(recording.rates.empty());
    for (unsigned rate : recording.rates) {
      EXPECT_GE(rate, c.low);
      EXPECT_LE(rate, c.high);
    }
    // Row 24 names the rate drawn and the round.
    if (c.fields.sample_rate == -1) {
      EXPECT_TRUE(Row24_Shows("Playing " + std::string(c.name) + " at " + std::to_string(recording.rates[0]) + " Hz"));
    }
    if (c.rounds > 1) {
      EXPECT_TRUE(Row24_Shows("1 of " + std::to_string(c.rounds)));
    }
  }
}

TEST_F(Recording_Device, OncePlaysAMelOnceAtItsStoredRate) {
  Write_File("RND.MEL", Mel_File({.sample_rate = -1, .random_from = 8000, .random_to = 16000, .repeat_time = 3},
                                 Ramp(100)));
  convert::Play_Plan plan;
  std::string why;
  ASSERT_TRUE(convert::Plan_File("RND.MEL", plan, why, true));
  EXPECT_EQ(plan.rate, 22050u);
  EXPECT_TRUE(plan.round_rates.empty());
  ASSERT_TRUE(convert::Plan_File("RND.MEL", plan, why));
  EXPECT_EQ(plan.round_rates.size(), 3u);
}

}  // namespace
