// Conversions side by side: every conversion, the fit, the pre-reads and
// playback's reads run on eight threads at once over the memory file layer,
// each giving the bytes it gives alone; one thread's failing step fails that
// thread's file alone. ThreadSanitizer runs these (make tsan).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversions.h"
#include "convert/fit.h"
#include "platform/files/files.h"
#include "playback/playback.h"
#include "support/fit_signals.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "testing/failing_files.h"
#include "testing/memory_files.h"

using namespace testing_support;

namespace {

constexpr int Threads = 8;
constexpr size_t MiB = size_t(1) << 20;

// One kind of work: its source's name after the thread's prefix, the
// source's bytes, and what it gives: the bytes of its output (read from
// the store) or of what it read.
struct Work {
  const char* name;  // the source's name without the thread's prefix
  std::function<std::string(const std::string& source)> run;  // "" or the failure's cause
  std::string output;                                          // the output's name without the prefix; "" for a read
};

// What a run of a work left: its cause ("" when done) and its bytes.
struct Outcome {
  std::string cause;
  Bytes bytes;
  bool operator==(const Outcome&) const = default;
};

std::string Cause_Of(const convert::Conversion_Result& r) { return r.ok ? "" : r.cause; }

convert::Fit_Target Fit_Mus() {
  convert::Fit_Target t;
  t.kind = convert::Fit_Kind::Mus;
  t.stereo = true;
  return t;
}

convert::Fit_Target Fit_Mel() {
  convert::Fit_Target t;
  t.kind = convert::Fit_Kind::Mel;
  t.rate = 11025;
  t.mono = convert::Mel_Mono::Mix;
  platform::Set(t.header.sample_rate, 11025);
  platform::Set(t.header.repeat_time, 1);
  return t;
}

// What playback reads of the plan that plan() makes of the source, in
// pieces of `frames` frames.
using Planner = bool (*)(const std::string& path, convert::Play_Plan& plan, std::string& why);
std::string Play_Reads(Planner plan_of, size_t frames, const std::string& source, Bytes& heard) {
  convert::Play_Plan plan;
  std::string why;
  if (!plan_of(source, plan, why)) return why;
  convert::Frame_Reading reading;
  if (!convert::Open_Sound(reading, plan, why)) return why;
  std::vector<uint8_t> piece(frames * plan.channels * 2);
  for (long n; (n = convert::Read_Frames(reading, piece.data(), frames, why)) != 0;) {
    if (n < 0) return why;
    heard.insert(heard.end(), piece.begin(), piece.begin() + n * long(plan.channels) * 2);
  }
  return convert::Close_Sound(reading, why) ? "" : why;
}

// The sources every thread converts, each under the thread's own prefix:
// sizes round a block edge, so every copy moves several blocks.
struct Sources {
  std::map<std::string, Bytes> files;
  Sources() {
    files["A.MUS"] = Ramp(2 * MiB + 301);
    files["BPLAY.MUS"] = Ramp(MiB + 4, 7);
    files["C.MEL"] = Mel_File({}, Ramp(MiB + 1000, 3));
    files["D.WAV"] = Wav_File({1, 1, 22050}, Ramp(2 * MiB - 6, 9));
    files["E.WAV"] = Wav_File({1, 2, 44100}, Ramp(3 * MiB + 12, 5));
    // A 24-bit stereo 44100 Hz WAV: the fit resamples, narrows and maps it.
    Temp_Dir dir;
    if (Write_Sound("F.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 30000, Sine(440, 0.5, 44100)))
      files["F.WAV"] = *Read_File("F.WAV");
  }
};

std::vector<Work> Works() {
  const auto mel_values = [] {
    convert::Mel_Values v;
    v.sample_rate = 11025;
    v.random_from = 8000;
    v.random_to = 16000;
    return v;
  }();
  return {
      {"A.MUS", [](const std::string& s) { return Cause_Of(convert::Convert_Mus_To_Wav(s, "")); }, "A.WAV"},
      {"BPLAY.MUS", [](const std::string& s) { return Cause_Of(convert::Convert_Mus_To_Wav(s, "")); }, "BPLAY.WAV"},
      {"C.MEL", [](const std::string& s) { return Cause_Of(convert::Convert_Mel_To_Wav(s, "")); }, "C.WAV"},
      {"D.WAV", [](const std::string& s) { return Cause_Of(convert::Convert_Wav_To_Mus(s, "")); }, "D.MUS"},
      {"D.WAV", [=](const std::string& s) { return Cause_Of(convert::Convert_Wav_To_Mel(s, "", mel_values)); },
       "D.MEL"},
      {"E.WAV", [=](const std::string& s) { return Cause_Of(convert::Convert_Wav_To_Mel(s, "", mel_values)); },
       "E.MEL"},
      {"F.WAV",
       [](const std::string& s) {
         return convert::Fit_To_File(s, Fit_Mus(), s.substr(0, s.size() - 4) + "_FIT.MUS").cause;
       },
       "F_FIT.MUS"},
      {"F.WAV",
       [](const std::string& s) {
         return convert::Fit_To_File(s, Fit_Mel(), s.substr(0, s.size() - 4) + "_FIT.MEL").cause;
       },
       "F_FIT.MEL"},
  };
}

// The reads beside them: the pre-reads of the command line and the screens,
// and what playback reads of a plain and a fitted plan, the bytes of each
// kept under the source's prefixed name and the kind.
struct Read_Work {
  const char* kind;
  const char* name;
  std::function<std::string(const std::string& source, Bytes& got)> run;
};

std::vector<Read_Work> Read_Works() {
  return {
      {"wav pre-read", "E.WAV",
       [](const std::string& s, Bytes& got) {
         convert::Wav_Header_Record h{};
         convert::Wav_Layout_Record l{};
         const convert::Header_Read r = convert::Read_Wav_Source(s, h, l);
         got.assign(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + sizeof h);
         return r.ok ? "" : r.cause;
       }},
      {"mel pre-read", "C.MEL",
       [](const std::string& s, Bytes& got) {
         convert::Mel_Header_Record h{};
         const convert::Header_Read r = convert::Read_Mel_Source(s, h);
         got.assign(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + sizeof h);
         return r.ok ? "" : r.cause;
       }},
      {"playback of a MUS", "BPLAY.MUS",
       [](const std::string& s, Bytes& got) {
         const Planner whole = [](const std::string& path, convert::Play_Plan& plan, std::string& why) {
           return convert::Plan_File(path, plan, why);
         };
         return Play_Reads(whole, 1000, s, got);
       }},
      {"playback of a fit", "F.WAV",
       [](const std::string& s, Bytes& got) { return Play_Reads(convert::Plan_Fit_Mus, 777, s, got); }},
  };
}

std::string Prefix(int thread) { return "T" + std::to_string(thread) + "_"; }

// Every thread's sources in the store, under its prefix.
void Fill_Store(const Sources& sources) {
  testbed::Reset_Memory_Files();
  for (int t = 0; t < Threads; ++t)
    for (const auto& [name, bytes] : sources.files) testbed::store.files[Prefix(t) + name] = bytes;
}

// Runs every work and read of one thread, starting at a place of its own in
// the list so that different kinds overlap; outcomes by kind.
std::map<std::string, Outcome> Run_Thread(int t) {
  std::map<std::string, Outcome> out;
  const std::vector<Work> works = Works();
  const std::vector<Read_Work> reads = Read_Works();
  const size_t count = works.size() + reads.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t i = (k + size_t(t)) % count;
    if (i < works.size()) {
      const Work& w = works[i];
      out[w.output].cause = w.run(Prefix(t) + w.name);
    } else {
      const Read_Work& r = reads[i - works.size()];
      Outcome& o = out[r.kind];
      o.cause = r.run(Prefix(t) + r.name, o.bytes);
    }
  }
  return out;
}

// Each output's bytes into its outcome, taken from the store.
void Collect_Outputs(int t, std::map<std::string, Outcome>& out) {
  for (const Work& w : Works()) {
    const auto it = testbed::store.files.find(Prefix(t) + w.output);
    if (it != testbed::store.files.end()) out[w.output].bytes = it->second;
  }
}

struct Memory_Layer {
  Memory_Layer() { platform::files = &testbed::Memory_Files(); }
  ~Memory_Layer() {
    platform::files = &platform::Posix_Files();
    testbed::Reset_Memory_Files();
  }
};

// What every thread's run must give: thread 0's run alone.
std::map<std::string, Outcome> Serial_Run(const Sources& sources) {
  Fill_Store(sources);
  std::map<std::string, Outcome> alone = Run_Thread(0);
  Collect_Outputs(0, alone);
  return alone;
}

TEST(Threaded_Conversions, EightThreadsAtOnceGiveEachOutputTheBytesOfASerialRun) {
  const Sources sources;
  ASSERT_TRUE(sources.files.count("F.WAV")) << "libsndfile writes no 24-bit WAV here";
  Memory_Layer memory;
  const std::map<std::string, Outcome> alone = Serial_Run(sources);
  for (const auto& [kind, o] : alone) {
    EXPECT_EQ(o.cause, "") << kind;
    EXPECT_FALSE(o.bytes.empty()) << kind;
  }

  Fill_Store(sources);
  std::vector<std::map<std::string, Outcome>> outcomes(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) threads.emplace_back([&outcomes, t] { outcomes[size_t(t)] = Run_Thread(t); });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
  for (int t = 0; t < Threads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    Collect_Outputs(t, outcomes[size_t(t)]);
    ASSERT_EQ(outcomes[size_t(t)].size(), alone.size());
    for (const auto& [kind, o] : alone) {
      const Outcome& got = outcomes[size_t(t)].at(kind);
      EXPECT_EQ(got.cause, o.cause) << kind;
      EXPECT_TRUE(got.bytes == o.bytes) << kind << ": " << got.bytes.size() << " bytes, alone " << o.bytes.size();
    }
  }
}

// The failing layer fails one step of one thread's files (a read of its
// MUS source, a write of its fitted MUS): that file fails with the cause
// and leaves no output; every other output of every thread is whole.
TEST(Threaded_Conversions, OneThreadsFailingStepLeavesTheOtherOutputsWhole) {
  const Sources sources;
  ASSERT_TRUE(sources.files.count("F.WAV"));
  Memory_Layer memory;
  const std::map<std::string, Outcome> alone = Serial_Run(sources);
  struct Case {
    const char* only;    // the file whose steps count
    long fail_at;        // its step that fails
    const char* output;  // the output that is then missing
  };
  // The MUS source: open, size, then its first block's read. The fit's
  // output: create, then its first block's write.
  const Case cases[] = {{"T5_A.MUS", 3, "A.WAV"}, {"T2_F_FIT.MUS", 2, "F_FIT.MUS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.only);
    Fill_Store(sources);
    platform::files = &testbed::Failing_Files(testbed::Memory_Files(), c.fail_at, EIO, c.only);
    std::vector<std::map<std::string, Outcome>> outcomes(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) threads.emplace_back([&outcomes, t] { outcomes[size_t(t)] = Run_Thread(t); });
    for (std::thread& th : threads) th.join();
    platform::files = &testbed::Memory_Files();
    EXPECT_EQ(testbed::failing.trace.at(size_t(c.fail_at - 1)).back(), '!');
    EXPECT_TRUE(testbed::failing.open.empty());
    EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
    const int failed_thread = c.only[1] - '0';
    for (int t = 0; t < Threads; ++t) {
      SCOPED_TRACE("thread " + std::to_string(t));
      Collect_Outputs(t, outcomes[size_t(t)]);
      for (const auto& [kind, o] : alone) {
        const Outcome& got = outcomes[size_t(t)].at(kind);
        if (t == failed_thread && kind == c.output) {
          EXPECT_EQ(got.cause, "Read or write error.");
          EXPECT_FALSE(testbed::store.files.count(Prefix(t) + c.output));
          continue;
        }
        EXPECT_EQ(got.cause, o.cause) << kind;
        EXPECT_TRUE(got.bytes == o.bytes) << kind;
      }
    }
  }
}

}  // namespace
