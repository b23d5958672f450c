// The fit's resampling cut into segments and run on many threads: the
// joined result against one pass, the same bytes whatever the count of
// threads, and a failing step failing the fit as it does on one thread,
// with every thread ended.
#include <gtest/gtest.h>
#include <sndfile.h>


#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/fit.h"
#include "platform/files/files.h"
#include "support/fit_signals.h"
#include "support/temp_dir.h"
#include "support/threads.h"
#include "testing/failing_files.h"
#include "testing/memory_files.h"

using namespace testing_support;

namespace {

// What a fit gave: its floats before the dither, or its bytes.
struct Given {
  convert::Fit_Result result;
  uint16_t channels = 0;
  std::vector<float> floats;
  Bytes bytes;
  int most_threads = 0;  // the threads the process ran at the bytes' writes
};

Given Fit_Floats(const std::string& source, const convert::Fit_Target& target) {
  Given g;
  convert::Fit_Sink sink;
  sink.context = &g;
  sink.begin = [](void* c, uint32_t, uint16_t channels) {
    static_cast<Given*>(c)->channels = channels;
    return true;
  };
  sink.samples = [](void* c, const float* frames, size_t n) {
    Given& g = *static_cast<Given*>(c);
    g.floats.insert(g.floats.end(), frames, frames + n * g.channels);
    return true;
  };
  g.result = convert::Fit(source, target, sink);
  return g;
}

Given Fit_Bytes(const std::string& source, const convert::Fit_Target& target) {
  Given g;
  convert::Fit_Sink sink;
  sink.context = &g;
  sink.open = [](void*, platform::File_Handle) { return true; };
  sink.write = [](void* c, const void* b, size_t n) {
    Given& g = *static_cast<Given*>(c);
    g.bytes.insert(g.bytes.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + n);
    g.most_threads = std::max(g.most_threads, Thread_Count());
    return true;
  };
  g.result = convert::Fit(source, target, sink);
  return g;
}

// The RMS of a - b over all of both, in dB of full scale.
double Rms_Difference_Db(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) sum += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
  return n == 0 || sum == 0 ? -INFINITY : 10 * std::log10(sum / double(n));
}

// Noise the same on every run: uniform in -0.5 to 0.5.
std::function<double(long, int)> Noise() {
  return [](long k, int ch) {
    uint64_t x = uint64_t(k) * 2 + uint64_t(ch) + 1;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return double(x >> 11) / double(uint64_t(1) << 53) - 0.5;
  };
}

// A linear sweep from 20 Hz to just below the source's Nyquist frequency.
std::function<double(long, int)> Sweep(int rate, long frames) {
  return [rate, frames](long k, int) {
    const double t = double(k) / rate, span = double(frames) / rate;
    const double f0 = 20, f1 = 0.49 * rate;
    return 0.5 * std::sin(2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * span)));
  };
}

struct Split_Case {
  const char* name;
  int format, channels, rate;
  long frames;
  std::function<double(long, int)> sample;
  convert::Fit_Target target;
};

convert::Fit_Target Mus(bool stereo) {
  convert::Fit_Target t;
  t.stereo = stereo;
  return t;
}

convert::Fit_Target Mel(uint32_t rate) {
  convert::Fit_Target t;
  t.kind = convert::Fit_Kind::Mel;
  t.rate = rate;
  t.mono = convert::Mel_Mono::Mix;
  return t;
}

// Sources of many segments each at the shortest segment length (the
// overlap's eightfold), at the rates a fit meets most.
std::vector<Split_Case> Split_Cases() {
  return {
      {"SWEEP.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 400000, Sweep(44100, 400000), Mus(false)},
      {"NOISE.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 300000, Noise(), Mus(true)},
      {"SWEEP48.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 400000, Sweep(48000, 400000), Mus(false)},
      {"NOISE96.WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 96000, 700000, Noise(), Mus(false)},
      {"SWEEP8K.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 100000, Sweep(8000, 100000), Mus(false)},
      {"NOISE11K.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 300000, Noise(), Mel(11025)},
  };
}

convert::Fit_Target Split(convert::Fit_Target t, unsigned threads) {
  t.segment_frames = 1;  // as short as the overlap lets them be
  t.threads = threads;
  return t;
}

class Split_Fit_Test : public ::testing::Test {
 protected:
  void SetUp() override { platform::files = &platform::Posix_Files(); }
  void TearDown() override { platform::files = &platform::Posix_Files(); }
  Temp_Dir dir;
};

TEST_F(Split_Fit_Test, TheSegmentsJoinToOnePassBelowMinus110Db) {
  for (const Split_Case& c : Split_Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Write_Sound(c.name, c.format, c.channels, c.rate, c.frames, c.sample));
    convert::Fit_Target whole = c.target;
    whole.segment_frames = 0;
    const Given one = Fit_Floats(c.name, whole);
    ASSERT_TRUE(one.result.ok) << one.result.cause;
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(threads);
      const Given split = Fit_Floats(c.name, Split(c.target, threads));
      ASSERT_TRUE(split.result.ok) << split.result.cause;
      EXPECT_EQ(split.result.frames, one.result.frames);
      EXPECT_LT(Rms_Difference_Db(split.floats, one.floats), -110.0);
    }
  }
}

TEST_F(Split_Fit_Test, TheBytesAreTheSameForOneThreeAndFifteenThreads) {
  std::vector<Split_Case> cases = Split_Cases();
  // Trimmed and brought up: the kept frames and the gain are counted across
  // the segments' edges too.
  Split_Case trimmed = cases[1];
  trimmed.target.keep_from = 40001;
  trimmed.target.keep_to = 120007;
  trimmed.target.gain = 1.7f;
  cases.push_back(trimmed);
  for (const Split_Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Write_Sound(c.name, c.format, c.channels, c.rate, c.frames, c.sample));
    const Given one = Fit_Bytes(c.name, Split(c.target, 1));
    ASSERT_TRUE(one.result.ok) << one.result.cause;
    const Given floats = Fit_Floats(c.name, Split(c.target, 1));
    for (const unsigned threads : {3u, 15u}) {
      SCOPED_TRACE(threads);
      const Given many = Fit_Bytes(c.name, Split(c.target, threads));
      ASSERT_TRUE(many.result.ok) << many.result.cause;
      EXPECT_TRUE(many.bytes == one.bytes);
      EXPECT_EQ(many.result.clipped, one.result.clipped);
      EXPECT_EQ(many.result.frames, one.result.frames);
      // The decode and the segments on threads of their own.
      EXPECT_GE(many.most_threads, one.most_threads + 2);
      EXPECT_TRUE(Fit_Floats(c.name, Split(c.target, threads)).floats == floats.floats);
      // Through a file, as the command line writes it.
      const convert::Fit_Result r = convert::Fit_To_File(c.name, Split(c.target, threads), "OUT.BIN");
      ASSERT_TRUE(r.ok) << r.cause;
      const size_t header = c.target.kind == convert::Fit_Kind::Mel ? 24 : 0;
      const std::optional<Bytes> file = Read_File("OUT.BIN");
      ASSERT_TRUE(file && file->size() == one.bytes.size());
      EXPECT_TRUE(std::equal(file->begin() + long(header), file->end(), one.bytes.begin() + long(header)));
    }
    // Playback reads the fit a piece at a time, one thread, to the same bytes.
    convert::Fitted_Reading reading;
    ASSERT_TRUE(convert::Open_Fitted(reading, c.name, Split(c.target, 1)).ok);
    Bytes played;
    std::vector<uint8_t> piece(1000 * 4);
    std::string cause;
    for (long got; (got = convert::Read_Fitted(reading, piece.data(), 1000, cause)) > 0;)
      played.insert(played.end(), piece.begin(), piece.begin() + got * long(one.result.channels) * 2);
    const size_t header = c.target.kind == convert::Fit_Kind::Mel ? 24 : 0;
    EXPECT_TRUE(played.size() + header == one.bytes.size() &&
                std::equal(played.begin(), played.end(), one.bytes.begin() + long(header)));
  }
}

// Each step of the source failing in turn, then each of the output, with
// the disk full: the fit on four threads fails with the cause one thread
// gives, leaves no output and no handle open, and no thread of its own.
TEST_F(Split_Fit_Test, AFailingStepFailsTheSplitFitAsOneThreadDoes) {
  // Long enough that the output takes more than one write.
  ASSERT_TRUE(Write_Sound("SRC.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 600000, Noise()));
  const std::optional<Bytes> source = Read_File("SRC.WAV");
  ASSERT_TRUE(source);
  const int threads_before = Thread_Count();
  for (const char* only : {"SRC.WAV", "OUT.MUS"}) {
    SCOPED_TRACE(only);
    auto run = [&](long at, unsigned threads) {
      testbed::Reset_Memory_Files();
      testbed::store.files[testbed::Memory_Key("SRC.WAV")] = *source;
      platform::files = &testbed::Failing_Files(testbed::Memory_Files(), at, ENOSPC, only);
      return convert::Fit_To_File("SRC.WAV", Split(Mus(true), threads), "OUT.MUS");
    };
    ASSERT_TRUE(run(0, 4).ok);
    const long steps = testbed::failing.steps;
    ASSERT_GE(steps, 4);  // the output: made, two writes, committed
    for (long at = 1; at <= steps; ++at) {
      SCOPED_TRACE(at);
      const convert::Fit_Result serial = run(at, 1);
      const convert::Fit_Result split = run(at, 4);
      EXPECT_FALSE(split.ok);
      EXPECT_EQ(split.cause, serial.cause);
      EXPECT_EQ(split.failure.cause, serial.failure.cause);
      EXPECT_EQ(split.failure.error, serial.failure.error);
      EXPECT_EQ(split.output_failed, serial.output_failed);
      EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
      EXPECT_EQ(testbed::store.files.size(), 1u);  // the source alone
      EXPECT_EQ(Thread_Count_Down_To(threads_before), threads_before);
    }
  }
}

}  // namespace
