// The fit: sound files of every format libsndfile writes, made here, fitted
// to MUS and MEL targets and read back raw: frame counts, a sine's frequency
// and level, the channel maps, dither and clipping, and every refusal.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "convert/conversion_rules.h"
#include "convert/fit.h"
#include "screens/mel_header.h"
#include "convert/conversions.h"
#include "convert/records.h"
#include "platform/files/files.h"
#include "support/fit_signals.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/failing_files.h"
#include "testing/headless_console.h"
#include "testing/memory_files.h"
#include "screens/screen_records.h"

using namespace testing_support;
using convert::Fit_Kind;
using convert::Fit_Target;
using convert::Mel_Mono;

namespace {

// The sink of a test: the bytes in memory, and whether it was ever opened.
struct Captured {
  // Set only by the sink's open callback, so a refused fit can be checked for having stopped
  // before it reached its output.
  bool opened = false;
  Bytes bytes;
  // The last count given to pace, not a sum of the calls. It counts frames of the source, not of
  // the output.
  uint64_t paced = 0;
};

// The sink keeps a plain pointer to c, so c has to stay where it is until the fit has returned.
// The callbacks capture nothing and reach their state through that pointer.
convert::Fit_Sink To_Memory(Captured& c) {
  convert::Fit_Sink sink;
  sink.context = &c;
  // The value of the assignment is the return value, so this both notes the call and answers true
  // to let the fit go on. The file handle is not used.
  sink.open = [](void* x, platform::File_Handle) { return static_cast<Captured*>(x)->opened = true; };
  sink.write = [](void* x, const void* b, size_t n) {
    auto& bytes = static_cast<Captured*>(x)->bytes;
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
    return true;
  };
  // Each call overwrites the count before it, so what stands at the end is the final position in
  // the source.
  sink.pace = [](void* x, uint64_t frames) { static_cast<Captured*>(x)->paced = frames; };
  return sink;
}

// What the fit reported and what it handed to the sink, kept side by side because the tests check
// one against the other, such as the frame count against the number of bytes.
struct Fitted {
  convert::Fit_Result result;
  Captured out;
};

// The sink points into the local f.out only while Fit runs. Once it has returned nothing uses the
// pointer, so f may be moved or copied out to the caller.
Fitted Run_Fit(const std::string& source, const Fit_Target& target) {
  Fitted f;
  f.result = convert::Fit(source, target, To_Memory(f.out));
  return f;
}

// Leaves rate, dither and own_decode at their defaults. The table test below expects 22050 Hz from
// such a target whatever the source's rate.
Fit_Target Mus(bool stereo) {
  Fit_Target t;
  t.kind = Fit_Kind::Mus;
  t.stereo = stereo;
  return t;
}

// Without a rate the MEL keeps the rate of its source. The rate is set twice, once for the fit and
// once in the header, and the two differ when none is given: the header then says -1.
Fit_Target Mel(std::optional<uint32_t> rate, Mel_Mono mono = Mel_Mono::Second_Channel) {
  Fit_Target t;
  t.kind = Fit_Kind::Mel;
  t.rate = rate;
  t.mono = mono;
  platform::Set(t.header.sample_rate, rate ? int32_t(*rate) : -1);
  // Two different values, so that a header with these fields swapped would not pass for a right
  // one.
  platform::Set(t.header.random_from, 2);
  platform::Set(t.header.repeat_time, 1);
  return t;
}

class Fit_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testbed::Install_Headless({27, 27, 27});
    testbed::headless.record = false;
    platform::files = &platform::Posix_Files();
  }
  // A failed ASSERT leaves a test at once, perhaps with the failing or the memory file layer still
  // in place. Putting the real one back here keeps that from reaching the next test.
  void TearDown() override { platform::files = &platform::Posix_Files(); }
  // Built before SetUp and destroyed after TearDown. The tests write under bare names and find
  // those files in dir.path, so the directory is also the current one while a test runs.
  Temp_Dir dir;
};

// ---------------------------------------------------------------------------
// A table of sources through every target.

struct Source_Case {
  const char* name;
  int format;
  int channels;
  int rate;
  double level_tolerance_db;  // the lossy codecs move a tone's level a little
};

// Two tests read this table. The decode test further down picks out the WAV and WAVEX rows of 16
// and 24 bits and expects exactly four of them, so adding such a row means raising its count too.
// A rate must stay well above 2000 Hz for the 1 kHz tone to exist in it.
const Source_Case Sources[] = {
    {"wav16_mono_22050.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.1},
    {"wav_u8_mono_8000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 0.2},
    {"wav24_stereo_44100.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 0.1},
    {"wav32_stereo_48000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 48000, 0.1},
    {"float_mono_96000.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 96000, 0.1},
    {"double_stereo_16000.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, 16000, 0.1},
    {"alaw_mono_8000.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000, 0.2},
    {"ulaw_stereo_11025.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 2, 11025, 0.2},
    {"ext16_6ch_48000.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, 0.1},
    {"ext24_8ch_44100.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 8, 44100, 0.1},
    {"aiff16_stereo_32000.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 32000, 0.1},
    {"flac24_stereo_44100.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 44100, 0.1},
    {"flac16_6ch_96000.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 6, 96000, 0.1},
    {"vorbis_stereo_44100.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.5},
    {"opus_mono_48000.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000, 0.5},
    {"mp3_stereo_44100.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 0.5},
};

struct Target_Case {
  const char* what;
  std::string mus_name;  // the MUS output's name, whose stereo rule decides; empty for MEL
  std::optional<uint32_t> mel_rate;
};

// Runs each source through four targets and checks the output in layers: the reported rate and
// channels, the frame count, the byte count, the MEL header, then the tone in each channel. The
// early checks are ASSERTs where the later ones would read bytes by a wrong layout.
TEST_F(Fit_Test, EverySourceFitsEveryTargetWithItsToneIntact) {
  const double amp = 0.5;
  for (const Source_Case& s : Sources) {
    // Half a second, rounded down for an odd rate: 11025 Hz gives 5512 frames.
    const long frames = s.rate / 2;
    ASSERT_TRUE(Write_Sound(s.name, s.format, s.channels, s.rate, frames, Sine(1000, amp, s.rate))) << s.name;
    // The same source goes to a MUS under two names because the target's stereo flag comes from
    // Stereo_Name_Rule on the output's name, not from the source's channels.
    const std::vector<Target_Case> targets = {
        {"MUS, PLAY name", convert::Output_Name(std::string("PLAY") + s.name, ".MUS"), {}},
        {"MUS, plain name", convert::Output_Name(s.name, ".MUS"), {}},
        {"MEL at the source's rate", "", {}},
        {"MEL at 11025 Hz", "", 11025u},
    };
    for (const Target_Case& t : targets) {
      SCOPED_TRACE(std::string(s.name) + ", " + t.what);
      const Fit_Target target =
          t.mus_name.empty() ? Mel(t.mel_rate) : Mus(convert::Stereo_Name_Rule(t.mus_name) == 2);
      const Fitted f = Run_Fit(s.name, target);
      ASSERT_TRUE(f.result.ok) << f.result.cause;
      // The rate the output must have: fixed for a MUS, and for a MEL the one asked for, or else
      // the source's own.
      const uint32_t rate = target.kind == Fit_Kind::Mus ? 22050u : t.mel_rate.value_or(uint32_t(s.rate));
      const int channels = target.kind == Fit_Kind::Mus && target.stereo ? 2 : 1;
      EXPECT_EQ(f.result.rate, rate);
      EXPECT_EQ(f.result.channels, channels);
      EXPECT_EQ(f.result.clipped, 0u);
      // For example 22050 frames at 44100 Hz make 5512.5 frames at 11025 Hz. The exact length can
      // fall between two frames, hence the tolerance of one.
      const double expected = double(frames) * rate / s.rate;
      EXPECT_NEAR(double(f.result.frames), expected, 1.0);
      const size_t offset = target.kind == Fit_Kind::Mel ? 24 : 0;
      // A MEL has 24 bytes of header before its samples, a MUS none. The samples are two bytes per
      // channel. Channel_Of below relies on this layout.
      ASSERT_EQ(f.out.bytes.size(), offset + f.result.frames * 2 * size_t(channels));
      if (target.kind == Fit_Kind::Mel) {
        // The header as the MEL reader of the program sees it.
        Write_File("OUT.MEL", f.out.bytes);
        // The reader works through globals: it takes its file from Source_Name and leaves its
        // answer in Open_Failed and Mel_Header, so the file and the name must be in place before
        // the call.
        convert::Source_Name = "OUT.MEL";
        convert::Read_Mel_Header();
        ASSERT_FALSE(convert::Open_Failed);
        // Compared with the header that was asked for, not with the rate of the samples: for the
        // target without a rate both sides are -1.
        EXPECT_EQ(platform::Get(convert::Mel_Header.sample_rate), platform::Get(target.header.sample_rate));
        EXPECT_EQ(platform::Get(convert::Mel_Header.random_from), 2);
        EXPECT_EQ(platform::Get(convert::Mel_Header.repeat_time), 1);
      }
      for (int c = 0; c < channels; ++c) {
        const std::vector<double> x = Channel_Of(f.out.bytes, offset, channels, c);
        // The crossings show a wrong rate, which would shift the pitch; the level below shows a
        // wrong gain. An amplitude of 0.5 is 20 * log10(0.5), about -6.02 dB.
        EXPECT_NEAR(Crossing_Frequency(x, rate), 1000.0, 2.0) << "channel " << c;
        EXPECT_NEAR(Tone_Db(x, rate, 1000), 20 * std::log10(amp), s.level_tolerance_db) << "channel " << c;
      }
      // Source frames whatever the target's rate: 22050 for a 44100 Hz source, even where only
      // about 5512 frames come out.
      EXPECT_EQ(f.out.paced, uint64_t(frames));
    }
  }
}

// The fit decodes a 16- or 24-bit PCM WAV itself: every such source of
// the table, and one cut off in the middle of a frame, gives the floats
// libsndfile gives, and every fit of it the bytes of the fit through
// libsndfile's decode.
struct Decoded_Floats {
  std::vector<float> floats;
  // Filled in by begin and needed by samples to turn frames into floats. With 0 still here,
  // samples would append nothing.
  uint16_t channels = 0;
};

// Takes the floats before they become 16-bit samples, through begin and samples in place of open
// and write. The channels are those the fit hands on, which can be fewer than the source has.
// own_decode chooses between the fit's own reading of a PCM WAV and libsndfile's.
Decoded_Floats Fit_Floats(const std::string& source, bool own_decode) {
  Decoded_Floats d;
  Fit_Target t;
  t.kind = Fit_Kind::Decoded;
  t.own_decode = own_decode;
  convert::Fit_Sink sink;
  sink.context = &d;
  sink.begin = [](void* c, uint32_t, uint16_t channels) {
    static_cast<Decoded_Floats*>(c)->channels = channels;
    return true;
  };
  sink.samples = [](void* c, const float* f, size_t n) {
    auto& d = *static_cast<Decoded_Floats*>(c);
    // n counts frames, so the end of the block is n times the channels further on.
    d.floats.insert(d.floats.end(), f, f + n * d.channels);
    return true;
  };
  EXPECT_TRUE(convert::Fit(source, t, sink).ok) << source;
  return d;
}

// The reference: the whole file in one read by libsndfile, with no fit involved. The EXPECT on the
// handle does not end the function, so the test after it is what keeps a null handle from being
// read; the result is then empty.
std::vector<float> Sndfile_Floats(const std::string& source) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(source.c_str(), SFM_READ, &info);
  EXPECT_NE(sf, nullptr) << source;
  if (!sf) return {};
  std::vector<float> floats(size_t(info.frames * info.channels));
  EXPECT_EQ(sf_readf_float(sf, floats.data(), info.frames), info.frames);
  sf_close(sf);
  return floats;
}

TEST_F(Fit_Test, AWavOfPcmIsDecodedToLibsndfilesSamples) {
  // Full scale both ways, the smallest steps and noise in between.
  auto noise = [](long k, int c) {
    // A multiplicative hash of frame and channel: it looks like noise but is the same on every
    // run, so a failure can be repeated.
    const uint32_t x = uint32_t(k * 2654435761u + uint32_t(c) * 40503u);
    // Frame 0 and each 97th after it go to the 16-bit rails, 32767 on even channels and -32768 on
    // odd ones, where a slip in sign or scale shows first.
    if (k % 97 == 0) return c % 2 ? -1.0 : 32767.0 / 32768;
    // One step of a 24-bit sample, up on even channels and down on odd ones; an error in the
    // lowest byte would show here.
    if (k % 89 == 0) return (c % 2 ? -1.0 : 1.0) / 8388608;
    return double(int32_t(x)) / 2147483648.0 * 0.9;
  };
  int checked = 0;
  for (const Source_Case& s : Sources) {
    const int type = s.format & SF_FORMAT_TYPEMASK, sub = s.format & SF_FORMAT_SUBMASK;
    // Bits of 8 and 32 and the float and companded WAVs are passed over, as are the other
    // containers.
    if ((type != SF_FORMAT_WAV && type != SF_FORMAT_WAVEX) || (sub != SF_FORMAT_PCM_16 && sub != SF_FORMAT_PCM_24))
      continue;
    SCOPED_TRACE(s.name);
    ++checked;
    const long frames = 20011;
    ASSERT_TRUE(Write_Sound(s.name, s.format, s.channels, s.rate, frames, noise));
    // Cut in the middle of a frame: the whole frames before the cut.
    Bytes cut = *Read_File(s.name);
    // Takes off 1000 whole frames and one byte more. In stereo 24-bit that is 6001 bytes, leaving
    // 19010 whole frames and 5 bytes of the next, so 1001 frames are lost and the broken one must
    // not be given.
    cut.resize(cut.size() - size_t(s.channels) * (sub == SF_FORMAT_PCM_16 ? 2 : 3) * 1000 - 1);
    Write_File("CUT.WAV", cut);
    for (const std::string source : {s.name, "CUT.WAV"}) {
      SCOPED_TRACE(source);
      const Decoded_Floats own = Fit_Floats(source, true);
      EXPECT_EQ(own.floats, Fit_Floats(source, false).floats);
      // Counted with the channels the fit handed on, not those of the file, since a source of more
      // than two is mapped before it gets here.
      EXPECT_EQ(own.floats.size(), size_t(source == s.name ? frames : frames - 1001) * own.channels);
      // A source of one or two channels is given as it is.
      if (s.channels <= 2) {
        EXPECT_EQ(own.floats, Sndfile_Floats(source));
      }
      // Stereo and mono, resampled and at the source's rate. The target is a copy, so own_decode
      // can be turned off for the second run after the first has used its default.
      for (Fit_Target target : {Mus(false), Mus(true), Mel(11025, Mel_Mono::Mix), Mel({})}) {
        const Fitted own_fit = Run_Fit(source, target);
        target.own_decode = false;
        const Fitted theirs = Run_Fit(source, target);
        ASSERT_TRUE(own_fit.result.ok) << own_fit.result.cause;
        EXPECT_EQ(own_fit.out.bytes, theirs.out.bytes);
        EXPECT_EQ(own_fit.result.frames, theirs.result.frames);
      }
    }
  }
  // Without this the test would pass even if the filter above skipped the whole table.
  EXPECT_EQ(checked, 4);
}

// ---------------------------------------------------------------------------
// Channel maps, with a constant level on each source channel so that every
// weight shows in the output.

struct Map_Case {
  const char* what;
  int format;
  std::vector<double> levels;  // one per source channel
  Fit_Target target;
  // The test multiplies these by 32768 to compare them with the samples.
  std::vector<double> expected;  // one per output channel, in full-scale units
  std::vector<int> places = {};  // the map the file states; none for libsndfile's own
};

// The sources are at 22050 Hz and no target asks for another rate, so nothing is resampled: a
// constant level stays constant up to the ends and the frame count is exact.
TEST_F(Fit_Test, ChannelsAreMappedByTheirPlaces) {
  const double h = 0.70710678;
  // 5.1 in the WAV order: L R C LFE Ls Rs; 7.1: L R C LFE Lb Rb Ls Rs.
  const std::vector<double> six = {0.1, 0.2, 0.3, 0.9, 0.4, -0.5};
  // The sum is divided by the sum of its weights, 1 + 2h, about 2.414, so full scale on all inputs
  // still fits. Left: (0.1 + 0.2121 + 0.2828) / 2.414 = 0.2464. The LFE is left out, and its 0.9
  // is the largest level so that a leak would show.
  const double six_l = (0.1 + h * 0.3 + h * 0.4) / (1 + 2 * h), six_r = (0.2 + h * 0.3 - h * 0.5) / (1 + 2 * h);
  const std::vector<double> eight = {0.1, 0.2, 0.3, 0.9, 0.05, -0.05, 0.4, -0.5};
  const double eight_l = (0.1 + h * 0.3 + 0.05 + h * 0.4) / (2 + 2 * h),
               eight_r = (0.2 + h * 0.3 - 0.05 - h * 0.5) / (2 + 2 * h);
  const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const int wavex16 = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
  // The levels within a row differ, so a swapped or missed channel changes the result. Stereo 0.25
  // and -0.5 gives -0.125 as the mean but -0.5 as the second channel, which tells the two mono
  // rules apart.
  const std::vector<Map_Case> cases = {
      {"mono to MUS stereo: both sides", wav16, {0.25}, Mus(true), {0.25, 0.25}},
      {"stereo to MUS mono: the mean", wav16, {0.25, -0.5}, Mus(false), {-0.125}},
      {"stereo to MUS stereo", wav16, {0.25, -0.5}, Mus(true), {0.25, -0.5}},
      {"stereo to MEL: the second channel", wav16, {0.25, -0.5}, Mel({}), {-0.5}},
      {"stereo to MEL mixed", wav16, {0.25, -0.5}, Mel({}, Mel_Mono::Mix), {-0.125}},
      {"5.1 to MUS stereo", wav16, six, Mus(true), {six_l, six_r}},
      {"5.1 to MUS mono", wav16, six, Mus(false), {(six_l + six_r) / 2}},
      {"5.1 to MEL, either mono rule", wav16, six, Mel({}), {(six_l + six_r) / 2}},
      {"7.1 extensible to MUS stereo", wavex16, eight, Mus(true), {eight_l, eight_r},
       {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
        SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT}},
      // Without a map of its own, libsndfile marks eight channels as the
      // older 7.1: the last two are the front left and right of centre.
      {"8 channels with libsndfile's map", wavex16, eight, Mus(true),
       {(0.1 + h * 0.3 + h * 0.05 + 0.4) / (2 + 2 * h), (0.2 + h * 0.3 - h * 0.05 - 0.5) / (2 + 2 * h)}},
      {"8 channels with no map: 7.1 in the WAV order", wav16, eight, Mus(true), {eight_l, eight_r}},
      {"3.0 to MUS stereo", wav16, {0.1, 0.2, 0.3}, Mus(true), {(0.1 + h * 0.3) / (1 + h), (0.2 + h * 0.3) / (1 + h)}},
      {"quad to MUS stereo", wav16, {0.1, 0.2, 0.3, 0.4}, Mus(true), {(0.1 + h * 0.3) / (1 + h), (0.2 + h * 0.4) / (1 + h)}},
  };
  for (const Map_Case& m : cases) {
    SCOPED_TRACE(m.what);
    const int channels = int(m.levels.size());
    ASSERT_TRUE(Write_Sound("MAP.WAV", m.format, channels, 22050, 2000,
                            [&](long, int c) { return m.levels[size_t(c)]; }, m.places));
    const Fitted f = Run_Fit("MAP.WAV", m.target);
    ASSERT_TRUE(f.result.ok) << f.result.cause;
    ASSERT_EQ(f.result.channels, m.expected.size());
    ASSERT_EQ(f.result.frames, 2000u);
    const size_t offset = m.target.kind == Fit_Kind::Mel ? 24 : 0;
    for (size_t o = 0; o < m.expected.size(); ++o) {
      const std::vector<double> x = Channel_Of(f.out.bytes, offset, int(m.expected.size()), int(o));
      // The source's own 16-bit rounding of each level, then the map.
      double mean = 0;
      for (double v : x) mean += v;
      mean /= double(x.size());
      // The mean is held tighter than the single samples: dither moves a sample by up to a step,
      // but over 2000 samples it averages out, while a wrong weight does not.
      EXPECT_NEAR(mean, m.expected[o] * 32768, 1.0) << "output " << o;
      for (double v : x) ASSERT_NEAR(v, m.expected[o] * 32768, 2.0) << "output " << o;
    }
  }
}

// ---------------------------------------------------------------------------
// Back to 16 bits.

TEST_F(Fit_Test, ASourceThatNeedsNothingComesOutByteForByte) {
  // Mono 16-bit at the target's rate, and stereo 16-bit keeping the second
  // channel: no dither touches an exact result.
  std::vector<int16_t> left, right;
  for (int k = 0; k < 3000; ++k) {
    // 7919 and 104729 are odd, so neither sequence repeats within 65536 samples. They start at
    // -32768, the lower rail, and jump widely: the second left sample is -24849, the second right
    // one 6425.
    left.push_back(int16_t((k * 7919) % 65536 - 32768));
    right.push_back(int16_t((k * 104729) % 65536 - 32768));
  }
  auto as_bytes = [](const std::vector<int16_t>& v) {
    Bytes b;
    // Low byte first. The cast to unsigned comes before the shift so that a negative sample gives
    // its plain bit pattern: -32768 becomes 00 80.
    for (int16_t s : v) b.push_back(uint8_t(uint16_t(s))), b.push_back(uint8_t(uint16_t(s) >> 8));
    return b;
  };
  Bytes interleaved;
  for (size_t k = 0; k < left.size(); ++k) {
    const Bytes l = as_bytes({left[k]}), r = as_bytes({right[k]});
    interleaved.insert(interleaved.end(), l.begin(), l.end());
    interleaved.insert(interleaved.end(), r.begin(), r.end());
  }
  Write_File("MONO.WAV", Wav_File({1, 1, 22050, 16}, as_bytes(left)));
  EXPECT_EQ(Run_Fit("MONO.WAV", Mus(false)).out.bytes, as_bytes(left));
  // The MEL keeps the 8000 Hz of its source and takes one channel at full weight, so no sum or
  // filter makes a value that needs rounding.
  Write_File("STEREO.WAV", Wav_File({1, 2, 8000, 16}, interleaved));
  const Fitted mel = Run_Fit("STEREO.WAV", Mel({}));
  EXPECT_EQ(Bytes(mel.out.bytes.begin() + 24, mel.out.bytes.end()), as_bytes(right));
}

// Read a piece at a time, as playback reads it, a fit gives the bytes it
// gives a sink, whatever the size of the pieces; a MEL target without its
// header.
TEST_F(Fit_Test, AFitReadInPiecesGivesTheSameBytes) {
  // One source needs resampling and one does not, so the pieces are cut from both ways of making
  // output.
  ASSERT_TRUE(Write_Sound("PIECES.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 44100, 30000, Sine(440, 0.5, 44100)));
  ASSERT_TRUE(Write_Sound("EXACT.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 20000, Sine(440, 0.5, 22050)));
  struct Case {
    const char* source;
    Fit_Target target;
    // In frames, not bytes. The sizes run from a single frame to 100000, more than the whole
    // output of about 10884 frames, so that one read also meets the end.
    size_t piece;
  };
  const Case cases[] = {
      {"PIECES.FLAC", Mus(true), 1}, {"PIECES.FLAC", Mus(false), 1023}, {"PIECES.FLAC", Mel(16000), 100000},
      {"EXACT.WAV", Mus(false), 4096}, {"EXACT.WAV", Mel({}), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " in pieces of " + std::to_string(c.piece));
    const Fitted whole = Run_Fit(c.source, c.target);
    ASSERT_TRUE(whole.result.ok) << whole.result.cause;
    convert::Fitted_Reading reading;
    const convert::Fit_Result opened = convert::Open_Fitted(reading, c.source, c.target);
    ASSERT_TRUE(opened.ok) << opened.cause;
    EXPECT_EQ(opened.rate, whole.result.rate);
    EXPECT_EQ(opened.channels, whole.result.channels);
    // The length is told from what the source states, to within a frame.
    EXPECT_NEAR(double(opened.frames), double(whole.result.frames), 1.0);
    Bytes pieces;
    // Room for a full piece: 1023 frames of mono take 2046 bytes.
    std::vector<uint8_t> piece(c.piece * opened.channels * 2);
    std::string cause;
    // A read gives the number of frames it filled, 0 at the end and a negative number on failure.
    // It may fill less than was asked, so only n frames are taken from the buffer.
    for (long n; (n = convert::Read_Fitted(reading, piece.data(), c.piece, cause)) != 0;) {
      ASSERT_GT(n, 0) << cause;
      ASSERT_LE(size_t(n), c.piece);
      pieces.insert(pieces.end(), piece.begin(), piece.begin() + n * opened.channels * 2);
    }
    convert::Close_Fitted(reading);
    const size_t header = c.target.kind == Fit_Kind::Mel ? 24 : 0;
    EXPECT_EQ(pieces, Bytes(whole.out.bytes.begin() + long(header), whole.out.bytes.end()));
  }
  convert::Fitted_Reading reading;
  const convert::Fit_Result zero = convert::Open_Fitted(reading, "EXACT.WAV", Mel(0));
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.cause, "A sample rate of 0 cannot be fitted.");
  std::string cause;
  uint8_t none[4];
  // After a refused opening a read simply reports the end.
  EXPECT_EQ(convert::Read_Fitted(reading, none, 1, cause), 0);
}

TEST_F(Fit_Test, DitherIsTheSameOnEveryRunAndOnlyWhereNeeded) {
  // Mono at the target's rate, so only the step from 24 to 16 bits calls for dither here.
  ASSERT_TRUE(Write_Sound("WIDE.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 22050, 5000, Sine(440, 0.3, 22050)));
  const Fitted first = Run_Fit("WIDE.WAV", Mus(false));
  const Fitted second = Run_Fit("WIDE.WAV", Mus(false));
  EXPECT_EQ(first.out.bytes, second.out.bytes);
  Fit_Target plain = Mus(false);
  plain.dither = false;
  const Fitted rounded = Run_Fit("WIDE.WAV", plain);
  ASSERT_EQ(rounded.out.bytes.size(), first.out.bytes.size());
  // Dither moves some samples by one step and none by more.
  const auto a = Channel_Of(first.out.bytes, 0, 1, 0), b = Channel_Of(rounded.out.bytes, 0, 1, 0);
  size_t moved = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    // The dither is less than one step either way, so it can carry a value over one rounding edge
    // at most: 0.4 rounds to 0, and with 0.9 of dither to 1.
    ASSERT_LE(std::abs(a[k] - b[k]), 1.0);
    moved += a[k] != b[k];
  }
  // Rules out a dither that is switched on but does nothing.
  EXPECT_GT(moved, a.size() / 10);
  // Rounding to nearest: each undithered sample is the 24-bit value rounded.
  for (size_t k = 0; k < b.size(); ++k)
    ASSERT_LE(std::abs(b[k] - 0.3 * 32768 * std::sin(2 * M_PI * 440 * double(k) / 22050)), 0.5 + 1.0 / 256);
}

TEST_F(Fit_Test, ClippedSamplesAreClippedAndCountedNeverRescaled) {
  const std::vector<double> values = {0.5, 1.5, -0.25, -2.0, 1.0, 0.999};
  ASSERT_TRUE(Write_Sound("LOUD.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, long(values.size()),
                          [&](long k, int) { return values[size_t(k)]; }));
  Fit_Target t = Mus(false);
  // Dither would make the exact values below uncertain.
  t.dither = false;
  const Fitted f = Run_Fit("LOUD.WAV", t);
  ASSERT_TRUE(f.result.ok);
  // 1.5, -2.0 and also 1.0: full scale up is 32768, one past the highest sample. 0.999 gives
  // 32735.2, which rounds to 32735 and is not counted.
  EXPECT_EQ(f.result.clipped, 3u);
  EXPECT_EQ(Channel_Of(f.out.bytes, 0, 1, 0), (std::vector<double>{16384, 32767, -8192, -32768, 32767, 32735}));
  EXPECT_EQ(convert::Clip_Note(3), "3 samples clipped");
  EXPECT_EQ(convert::Clip_Note(1), "1 sample clipped");
  EXPECT_EQ(convert::Clip_Note(0), "");
}

// ---------------------------------------------------------------------------
// Odd sources and refusals: converted or refused with a cause, nothing
// written on a refusal.

struct Odd_Case {
  const char* what;
  int channels;
  int rate;
  long frames;
  Fit_Target target;
  bool ok;
  // Compared only where ok is true.
  uint64_t frames_out;
};

TEST_F(Fit_Test, OddSourcesAreConvertedOrRefusedWithACause) {
  // The frames follow from the ratio of the rates: 76800 at 768 kHz make 76800 * 22050 / 768000 =
  // 2205, and 3 at 1 Hz make 66150. A single frame at 44100 Hz comes to half a frame and is
  // expected as one.
  const std::vector<Odd_Case> cases = {
      {"no frames to MUS", 1, 44100, 0, Mus(false), true, 0},
      {"no frames to MEL", 2, 22050, 0, Mel({}), true, 0},
      {"one frame at the target's rate", 1, 22050, 1, Mus(true), true, 1},
      {"one frame resampled", 2, 44100, 1, Mus(false), true, 1},
      {"1 Hz", 1, 1, 3, Mus(false), true, 3 * 22050},
      {"768 kHz", 2, 768000, 76800, Mus(true), true, 2205},
      {"1 Hz to MEL at its own rate", 1, 1, 3, Mel({}), true, 3},
      {"a MEL rate of 0", 1, 22050, 100, Mel(0u), false, 0},
  };
  for (const Odd_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sine is made for a rate of 1, so it has a period of four frames whatever the file's
    // rate, and exists even at 1 Hz.
    ASSERT_TRUE(Write_Sound("ODD.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.channels, c.rate, c.frames,
                            Sine(0.25, 0.5, 1)));
    const Fitted f = Run_Fit("ODD.WAV", c.target);
    ASSERT_EQ(f.result.ok, c.ok) << f.result.cause;
    if (c.ok) {
      EXPECT_NEAR(double(f.result.frames), double(c.frames_out), 1.0);
    } else {
      EXPECT_EQ(f.result.cause, "A sample rate of 0 cannot be fitted.");
      // The rate is refused before the sink is opened, so no output is begun.
      EXPECT_FALSE(f.out.opened);
    }
  }
}

TEST_F(Fit_Test, AFileLibsndfileCannotReadIsRefusedWithItsReason) {
  // An empty cause means that the wording is not fixed by the test; the fit must still give some
  // text that fits in Fit_Cause_Width.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {Bytes{}, "Not a sound file libsndfile knows."},
      {Ramp(1000), "Not a sound file libsndfile knows."},
      // A WAV header that says 16-bit PCM with 0 channels.
      {Wav_File({1, 0, 22050, 16}, Ramp(100)), ""},
      // A format tag libsndfile has no decoder for.
      {Wav_File({0x55AA, 1, 22050, 16}, Ramp(100)), ""},
  };
  for (const auto& [bytes, cause] : cases) {
    Write_File("BAD.WAV", bytes);
    const Fitted f = Run_Fit("BAD.WAV", Mus(false));
    EXPECT_FALSE(f.result.ok);
    EXPECT_FALSE(f.out.opened);
    EXPECT_FALSE(f.result.cause.empty());
    EXPECT_LE(f.result.cause.size(), convert::Fit_Cause_Width) << f.result.cause;
    if (!cause.empty()) {
      EXPECT_EQ(f.result.cause, cause);
    }
  }
  const Fitted missing = Run_Fit("NONE.WAV", Mus(false));
  EXPECT_EQ(missing.result.cause, "File not found.");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Damaged compressed sources and failing file steps.

struct Damage_Case {
  const char* name;
  int format;
  bool truncate;  // cut at half its length; otherwise its middle third overwritten
};

// The start of the file stays whole in both kinds of damage, so the trouble can come after output
// has begun. That is why opened is not checked here, only that the fit ends as failed with a cause
// that fits its width.
TEST_F(Fit_Test, ACompressedSourceDamagedPartWayStopsWithACause) {
  const std::vector<Damage_Case> cases = {
      {"CUT.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
      {"BAD.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
      {"CUT.OGG", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
      {"BAD.OGG", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
      {"CUT.MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
      {"BAD.MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
  };
  for (const Damage_Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Write_Sound(c.name, c.format, 2, 44100, 44100, Sine(1000, 0.5, 44100)));
    Bytes bytes = *Read_File(c.name);
    if (c.truncate) {
      bytes.resize(bytes.size() / 2);
    } else {
      // The bytes from one third to two thirds get a fixed pattern, so the damage is the same on
      // every run and the length is unchanged.
      for (size_t k = bytes.size() / 3; k < 2 * bytes.size() / 3; ++k) bytes[k] = uint8_t(k * 37 + 11);
    }
    Write_File(c.name, bytes);
    const Fitted f = Run_Fit(c.name, Mus(false));
    EXPECT_FALSE(f.result.ok);
    EXPECT_FALSE(f.result.cause.empty());
    EXPECT_LE(f.result.cause.size(), convert::Fit_Cause_Width);
  }
}

}  // namespace

namespace {

TEST_F(Fit_Test, EveryFileStepFailingInTurnStopsTheFitWithACause) {
  // A stereo 24-bit FLAC and a stereo 16-bit WAV, both resampled, from memory.
  for (const int format : {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_PCM_16}) {
    ASSERT_TRUE(Write_Sound("SRC", format, 2, 44100, 30000, Sine(1000, 0.5, 44100)));
    testbed::Reset_Memory_Files();
    testbed::store.files[testbed::Memory_Key("SRC")] = *Read_File("SRC");
    // With 0 no step fails: this run only counts the steps a good fit takes, and the loop below
    // then fails them one by one, from 1 to that count.
    platform::files = &testbed::Failing_Files(testbed::Memory_Files(), 0);
    const Fitted whole = Run_Fit("SRC", Mus(false));
    ASSERT_TRUE(whole.result.ok) << whole.result.cause;
    const long steps = testbed::failing.steps;
    // Guards against a count so low that the loop would hardly test anything, as when the fit went
    // round this file layer.
    ASSERT_GT(steps, 3);
    for (long at = 1; at <= steps; ++at) {
      SCOPED_TRACE(at);
      platform::files = &testbed::Failing_Files(testbed::Memory_Files(), at);
      const Fitted f = Run_Fit("SRC", Mus(false));
      EXPECT_FALSE(f.result.ok);
      EXPECT_FALSE(f.result.cause.empty());
      // A failure at any step, the early ones included, must still close what was opened.
      EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
    }
  }
}

}  // namespace

namespace {

TEST_F(Fit_Test, AFitToAFileLeavesTheWholeOutputOrNothing) {
  ASSERT_TRUE(Write_Sound("SRC.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 20000, Sine(1000, 0.5, 44100)));
  const convert::Fit_Result ok = convert::Fit_To_File("SRC.FLAC", Mus(true), "SRCPLAY.MUS");
  ASSERT_TRUE(ok.ok) << ok.cause;
  // Two channels of two bytes each.
  EXPECT_EQ(Read_File("SRCPLAY.MUS")->size(), ok.frames * 4);
  // The exact list also shows that no temporary file stayed behind after a success.
  EXPECT_EQ(List(dir.path), (std::vector<std::string>{"SRC.FLAC", "SRCPLAY.MUS"}));

  Write_File("JUNK.WAV", Ramp(500));
  EXPECT_FALSE(convert::Fit_To_File("JUNK.WAV", Mus(false), "JUNK.MUS").ok);
  // Each step failing in turn: no output, no temporary file, the old file
  // of that name whole.
  Write_File("SRC.MUS", Ramp(10));
  platform::files = &testbed::Failing_Files(platform::Posix_Files(), 0);
  ASSERT_TRUE(convert::Fit_To_File("SRC.FLAC", Mus(false), "SRC.MUS").ok);
  const long steps = testbed::failing.steps;
  // The counting run succeeded and so replaced SRC.MUS; the old contents have to be put back
  // before the failures start. They are not written again inside the loop, so harm done at one
  // step would show from there on.
  Write_File("SRC.MUS", Ramp(10));
  for (long at = 1; at <= steps; ++at) {
    SCOPED_TRACE(at);
    platform::files = &testbed::Failing_Files(platform::Posix_Files(), at);
    const convert::Fit_Result r = convert::Fit_To_File("SRC.FLAC", Mus(false), "SRC.MUS");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.cause.empty());
    EXPECT_EQ(Read_File("SRC.MUS"), Ramp(10));
    // JUNK.MUS is missing from the list because the refused source above left no output.
    EXPECT_EQ(List(dir.path), (std::vector<std::string>{"JUNK.WAV", "SRC.FLAC", "SRC.MUS", "SRCPLAY.MUS"}));
  }
}

}  // namespace

namespace {

// A source shorter than the resampler's first output: its first block
// gives nothing yet, and the file layer is handed no empty write.
TEST_F(Fit_Test, AShortResampledSourceGoesWholeIntoAFile) {
  // 441 frames at 44100 Hz are 10 ms, or 220.5 frames at 22050 Hz. The half frame is rounded up to
  // 221, which makes 442 bytes of mono.
  ASSERT_TRUE(Write_Sound("A.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, 441, Sine(1000, 0.5, 44100)));
  const convert::Fit_Result r = convert::Fit_To_File("A.FLAC", Mus(false), "A.MUS");
  ASSERT_TRUE(r.ok) << r.cause;
  EXPECT_EQ(r.frames, 221u);
  EXPECT_EQ(Read_File("A.MUS")->size(), 442u);
}

}  // namespace
