// `kd2conv info --json` read by a JSON reader of its own (nlohmann's) and
// held against what the converter screens show of the same file: the WAV
// panel of the WAV to MUS screen, the MEL side of the MEL to WAV screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <filesystem>
#include <sstream>

#include "screens/mel_to_wav_screen.h"
#include "convert/conversions.h"
#include "convert/records.h"
#include "screens/wav_info_panel.h"
#include "screens/wav_to_mus_screen.h"
#include "platform/files/utf8.h"
#include "support/fit_signals.h"
#include "support/golden.h"
#include "support/program_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/headless_start.h"
#include "toolkit/keys.h"
#include "screens/screen_records.h"

using namespace testing_support;
using nlohmann::json;

namespace {

const std::string Program = KD2CONV_PATH;

std::vector<json> Info_Json(const std::vector<std::string>& files, const std::string& dir) {
  std::vector<std::string> args = {"info", "--json"};
  args.insert(args.end(), files.begin(), files.end());
  const Program_Run run = Run_Program(Program, args, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // One document, read whole.
  const json document = json::parse(run.out);
  EXPECT_TRUE(document.is_array());
  std::vector<json> objects(document.begin(), document.end());
  EXPECT_EQ(objects.size(), files.size());
  return objects;
}

// The text a screen shows from (col, row) up to the blanks after it.
std::string Value_At(const platform::Grid& g, int col, int row, int last_col) {
  std::string text = Row_Text(g, row, col, last_col);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The screen as the user sees it when it first waits for a key.
platform::Grid Screen_Of(void (*screen)(), const std::string& source) {
  testbed::Start_Headless({toolkit::Key_Esc});
  convert::Source_Name = source;
  screen();
  const std::vector<platform::Grid> frames = testbed::Key_Frames();
  EXPECT_FALSE(frames.empty());
  return frames.empty() ? platform::Grid{} : frames.front();
}

// A signature as its four cells hold it: JSON's code points are the bytes.
std::string Signature_Bytes(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    const size_t n = platform::Utf8_Decode(utf8, i, code);
    EXPECT_GT(n, 0u);
    EXPECT_LE(code, 0xFFu);
    bytes += char(code);
    i += n ? n : 1;
  }
  return bytes;
}

TEST(Info_Json, EveryWavFieldIsWhatThePanelShows) {
  Temp_Dir dir;
  struct Source {
    std::string name;
    Bytes bytes;
  };
  Bytes odd(44, 0);
  const char odd_start[] = "\x01\"\\\xff" "abcd" "\x7f" "W\xe9" "~";
  std::copy(odd_start, odd_start + 12, odd.begin());
  odd[22] = 7;  // channels
  odd[34] = 24;  // bits
  Bytes rate_zero = Wav_File({}, Ramp(100));
  for (int k = 28; k < 32; ++k) rate_zero[size_t(k)] = 0;  // byte rate 0
  const Source sources[] = {
      {"MONO.WAV", Wav_File({}, Ramp(44100))},
      {"st.wav", Wav_File({.channels = 2, .sample_rate = 44100}, Ramp(1000))},
      {"E8.Wav", Wav_File({.sample_rate = 8000, .bits = 8}, Ramp(99))},
      {"ALAW.WAV", Wav_File({.format_tag = 6, .sample_rate = 8000, .bits = 8}, Ramp(12))},
      {"EMPTY.WAV", Wav_File({}, {})},
      {"ZERO.WAV", rate_zero},
      {"ODD.WAV", odd},                        // no RIFF file: its raw bytes
      {"riff-without-extension", Wav_File({.sample_rate = 11025}, Ramp(10))},
  };
  std::vector<std::string> names;
  for (const Source& s : sources) {
    Write_File(s.name, s.bytes);
    names.push_back(s.name);
  }
  const std::vector<json> objects = Info_Json(names, dir.path);
  ASSERT_EQ(objects.size(), std::size(sources));
  for (size_t k = 0; k < objects.size(); ++k) {
    const json& o = objects[k];
    SCOPED_TRACE(sources[k].name);
    EXPECT_EQ(o.at("file"), sources[k].name);
    EXPECT_EQ(o.at("kind"), "WAV");
    const platform::Grid g = Screen_Of(convert::Wav_To_Mus_Screen, sources[k].name);
    EXPECT_EQ(Signature_Bytes(o.at("signature").get<std::string>()), Row_Text(g, 9, 27, 30));
    EXPECT_EQ(Signature_Bytes(o.at("type").get<std::string>()), Row_Text(g, 10, 27, 30));
    EXPECT_EQ(Signature_Bytes(o.at("fmt_signature").get<std::string>()), Row_Text(g, 11, 27, 30));
    // The panel keeps its own names for the tag; the command line uses the registry's.
    EXPECT_EQ(convert::Format_Name(o.at("format_tag").get<uint16_t>()), Value_At(g, 27, 12, 43));
    EXPECT_EQ(convert::Channel_Name(o.at("channels").get<uint16_t>()), Value_At(g, 27, 13, 43));
    EXPECT_EQ(std::to_string(o.at("rate").get<uint32_t>()), Value_At(g, 27, 14, 43));
    EXPECT_EQ(std::to_string(o.at("bits").get<uint32_t>()), Value_At(g, 27, 15, 43));
    EXPECT_EQ(std::to_string(o.at("stated_data_bytes").get<uint32_t>()), Value_At(g, 27, 16, 43));
    const std::string time = Value_At(g, 27, 17, 43);
    if (o.at("seconds").is_null()) {
      EXPECT_EQ(o.at("byte_rate"), 0);
      EXPECT_EQ(time, convert::Time_Unknown);
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f sec", o.at("seconds").get<double>());
      EXPECT_EQ(time, text);
    }
    // The fields no screen shows, straight from the header's bytes.
    const Bytes& b = sources[k].bytes;
    if (sources[k].name != "ODD.WAV") {
      EXPECT_EQ(o.at("byte_rate"), Le32(b, 28));
      EXPECT_EQ(o.at("block_align"), Le16(b, 32));
    }
  }
  EXPECT_EQ(objects[0].at("seconds"), 1.0);
  EXPECT_EQ(objects[6].at("signature"), std::string("\x01\"\\\xc3\xbf"));
}

// The names of the WAVE format registry (mmreg.h's WAVE_FORMAT_ tags).
struct Registry_Tag {
  uint16_t tag;
  const char* name;
};
const Registry_Tag Registry[] = {
    {0x0001, "PCM"},    {0x0002, "ADPCM"},        {0x0003, "IEEE float"}, {0x0006, "A-law"},
    {0x0007, "mu-law"}, {0x0055, "MPEG layer 3"}, {0xFFFE, "extensible"},
};

// info, as text and as JSON, names every tag of the registry by the
// registry's name and any other as unknown, whatever the panel shows.
TEST(Info_Formats, FormatTagsAreNamedByTheWaveRegistry) {
  Temp_Dir dir;
  std::vector<std::pair<std::string, std::string>> wanted;  // file, name
  for (const Registry_Tag& r : Registry) wanted.push_back({"T" + std::to_string(r.tag) + ".WAV", r.name});
  for (uint16_t other : {0, 4, 5, 0x11, 0xFFFF}) wanted.push_back({"T" + std::to_string(other) + ".WAV", "Unknown"});
  std::vector<std::string> names;
  for (const auto& [file, name] : wanted) {
    const uint16_t tag = uint16_t(std::stoul(file.substr(1)));
    Write_File(file, Wav_File({.format_tag = tag}, Ramp(40)));
    names.push_back(file);
  }
  const std::vector<json> objects = Info_Json(names, dir.path);
  ASSERT_EQ(objects.size(), wanted.size());
  for (size_t k = 0; k < wanted.size(); ++k) {
    SCOPED_TRACE(wanted[k].first);
    EXPECT_EQ(objects[k].at("format"), wanted[k].second);
    std::vector<std::string> args = {"info", wanted[k].first};
    const Program_Run run = Run_Program(Program, args, dir.path);
    EXPECT_NE(run.out.find("\n  Format       : " + wanted[k].second + "\n"), std::string::npos) << run.out;
  }
}

TEST(Info_Json, MelAndMusFields) {
  Temp_Dir dir;
  Write_File("R.MEL", Mel_File({.head = -5, .sample_rate = -1, .random_from = 8000, .random_to = 16000,
                                .repeat_time = 2, .tail = 77},
                               Ramp(44100)));
  Write_File("k.mel", Mel_File({.sample_rate = 11025}, Ramp(22050)));
  Write_File("Z.MEL", Mel_File({.sample_rate = 0}, Ramp(10)));
  Write_File("XXPLAY.MUS", Ramp(88200));
  Write_File("song.mus", Ramp(44100));
  const std::vector<json> o = Info_Json({"R.MEL", "k.mel", "Z.MEL", "XXPLAY.MUS", "song.mus"}, dir.path);
  ASSERT_EQ(o.size(), 5u);
  const struct {
    const char* name;
    int head, rate, from, to, repeat, tail;
    uint64_t sample_bytes;
    double seconds;  // -1: null
  } mels[] = {
      {"R.MEL", -5, -1, 8000, 16000, 2, 77, 44100, 1.0},
      {"k.mel", 0, 11025, 0, 0, 1, 0, 22050, 1.0},
      {"Z.MEL", 0, 0, 0, 0, 1, 0, 10, -1},
  };
  for (size_t k = 0; k < std::size(mels); ++k) {
    SCOPED_TRACE(mels[k].name);
    EXPECT_EQ(o[k].at("kind"), "MEL");
    EXPECT_EQ(o[k].at("head"), mels[k].head);
    EXPECT_EQ(o[k].at("rate"), mels[k].rate);
    EXPECT_EQ(o[k].at("random_from"), mels[k].from);
    EXPECT_EQ(o[k].at("random_to"), mels[k].to);
    EXPECT_EQ(o[k].at("repeat"), mels[k].repeat);
    EXPECT_EQ(o[k].at("tail"), mels[k].tail);
    EXPECT_EQ(o[k].at("data_bytes"), mels[k].sample_bytes);
    if (mels[k].seconds < 0) EXPECT_TRUE(o[k].at("seconds").is_null());
    else EXPECT_EQ(o[k].at("seconds"), mels[k].seconds);
    // What the MEL to WAV screen shows of the same header.
    const platform::Grid g = Screen_Of(convert::Mel_To_Wav_Screen, mels[k].name);
    EXPECT_EQ(Value_At(g, 26, 11, 43), std::to_string(mels[k].rate));
    EXPECT_EQ(Value_At(g, 26, 12, 43), std::to_string(mels[k].repeat));
    EXPECT_EQ(Value_At(g, 19, 15, 43), std::to_string(mels[k].from));
    EXPECT_EQ(Value_At(g, 19, 16, 43), std::to_string(mels[k].to));
  }
  EXPECT_EQ(o[3].at("kind"), "MUS");
  EXPECT_EQ(o[3].at("bytes"), 88200);
  EXPECT_EQ(o[3].at("channels"), convert::Stereo_Name_Rule("XXPLAY.MUS"));
  EXPECT_EQ(o[3].at("channels"), 2);
  EXPECT_EQ(o[3].at("rate"), 22050);
  EXPECT_EQ(o[3].at("seconds"), 1.0);
  EXPECT_EQ(o[4].at("channels"), 1);
  EXPECT_EQ(o[4].at("seconds"), 1.0);
}

// A name is given exactly, in JSON's own escapes; a name that is not UTF-8
// gets U+FFFD in "file" and its bytes in "file_bytes", so that two names
// never give one value, nor does a name that differs only by a backslash
// and a newline.
TEST(Info_Json, NamesAreGivenExactlyAndStayValidJson) {
  Temp_Dir dir;
  const std::string names[] = {"new\nline.WAV", "new\\nline.WAV", "bad\xff.WAV", "bad\xfe.WAV",
                               "quote\"back\\slash.WAV", "caf\xc3\xa9.WAV", "esc\x1b[31m.WAV"};
  for (const std::string& n : names) Write_File(n, Wav_File({}, Ramp(4)));
  const std::vector<json> o = Info_Json(std::vector<std::string>(std::begin(names), std::end(names)), dir.path);
  ASSERT_EQ(o.size(), std::size(names));
  EXPECT_EQ(o[0].at("file"), "new\nline.WAV");
  EXPECT_EQ(o[1].at("file"), "new\\nline.WAV");
  EXPECT_EQ(o[2].at("file"), "bad\xef\xbf\xbd.WAV");
  EXPECT_EQ(o[2].at("file_bytes"), "626164ff2e574156");
  EXPECT_EQ(o[3].at("file_bytes"), "626164fe2e574156");
  EXPECT_EQ(o[4].at("file"), "quote\"back\\slash.WAV");
  EXPECT_EQ(o[5].at("file"), "caf\xc3\xa9.WAV");
  EXPECT_EQ(o[6].at("file"), "esc\x1b[31m.WAV");
  EXPECT_EQ(o[3].at("file"), o[2].at("file"));
  for (size_t k : {0, 1, 4, 5, 6}) EXPECT_FALSE(o[k].contains("file_bytes")) << o[k];
}

}  // namespace

namespace {

// What info says a fit would do, for a WAV and for the sound files that
// are none of the three kinds; the decoder's view held against
// libsndfile's own reading of the same file.
TEST(Info_Json, WhatTheDecoderFindsAndWhatAFitWouldWrite) {
  Temp_Dir dir;
  ASSERT_TRUE(Write_Sound("SONG.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 4410, Sine(1000, 0.5, 44100)));
  ASSERT_TRUE(Write_Sound("XXPLAY.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 48000, 4800, Sine(1000, 0.5, 48000)));
  ASSERT_TRUE(Write_Sound("TONE.OGG", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, 2205, Sine(1000, 0.5, 22050)));
  ASSERT_TRUE(Write_Sound("SIX.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 6, 22050, 2205, Sine(1000, 0.5, 22050)));
  ASSERT_TRUE(Write_Sound("KICK.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 2205, Sine(1000, 0.5, 22050)));
  std::filesystem::copy_file("SONG.FLAC", "song-without-extension");
  Write_File("ODD.WAV", Ramp(100));  // no RIFF file: its raw bytes, which no decoder knows
  struct Fit {
    bool ok;
    int rate, channels;
    bool resampled;
    const char* rule;
    bool to_16_bits;
  };
  const struct {
    const char* name;
    const char* kind;
    const char* format;  // "": the decoder does not read it
    const char* encoding;
    Fit mus, mel;
  } cases[] = {
      {"SONG.FLAC", "sound", "FLAC", "16-bit PCM", {true, 22050, 1, true, "mixed", false},
       {true, 44100, 1, false, "second channel", false}},
      {"XXPLAY.AIFF", "sound", "AIFF", "24-bit PCM", {true, 22050, 2, true, "duplicated", true},
       {true, 48000, 1, false, "as they are", true}},
      {"TONE.OGG", "sound", "OGG", "Vorbis", {true, 22050, 1, false, "as they are", true},
       {true, 22050, 1, false, "as they are", true}},
      {"SIX.WAV", "WAV", "WAV", "16-bit PCM", {true, 22050, 1, false, "downmixed", false},
       {true, 22050, 1, false, "downmixed", false}},
      {"KICK.WAV", "WAV", "WAV", "16-bit PCM", {true, 22050, 1, false, "as they are", false},
       {true, 22050, 1, false, "as they are", false}},
      {"song-without-extension", "sound", "FLAC", "16-bit PCM", {true, 22050, 1, true, "mixed", false},
       {true, 44100, 1, false, "second channel", false}},
      {"ODD.WAV", "WAV", "", "", {false, 0, 0, false, "", false}, {false, 0, 0, false, "", false}},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.name);
  const std::vector<json> objects = Info_Json(names, dir.path);
  ASSERT_EQ(objects.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    const json& o = objects[k];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(o.at("kind"), c.kind);
    if (*c.format == 0) {
      EXPECT_TRUE(o.at("decoded").is_null());
    } else {
      const json& d = o.at("decoded");
      EXPECT_EQ(d.at("format"), c.format);
      EXPECT_EQ(d.at("encoding"), c.encoding);
      SF_INFO info{};
      SNDFILE* f = sf_open(c.name, SFM_READ, &info);
      ASSERT_NE(f, nullptr);
      sf_close(f);
      EXPECT_EQ(d.at("rate"), info.samplerate);
      EXPECT_EQ(d.at("channels"), info.channels);
      EXPECT_EQ(d.at("frames"), info.frames);
      EXPECT_NEAR(d.at("seconds").get<double>(), double(info.frames) / info.samplerate, 0.005);
    }
    const std::pair<const char*, const Fit*> fits[] = {{"fit_mus", &c.mus}, {"fit_mel", &c.mel}};
    for (const auto& [key, want] : fits) {
      SCOPED_TRACE(key);
      const json& fit = o.at(key);
      EXPECT_EQ(fit.at("ok"), want->ok);
      if (!want->ok) {
        EXPECT_EQ(fit.at("error"), "Not a sound file libsndfile knows");
        continue;
      }
      EXPECT_EQ(fit.at("rate"), want->rate);
      EXPECT_EQ(fit.at("channels"), want->channels);
      EXPECT_EQ(fit.at("resampled"), want->resampled);
      EXPECT_EQ(fit.at("channel_rule"), want->rule);
      EXPECT_EQ(fit.at("to_16_bits"), want->to_16_bits);
    }
  }
}

}  // namespace
