// The batch benchmark: one `kd2conv COMMAND -q -o out FILE...` over many
// files, one file at a time (-j 1) and four at once (-j 4), beside one `cp`
// of the same files into the same folder and a shell loop running sox once
// a file for the same job, as ratios to cp. Two batches: 1,000 files of 64
// KiB and 10 of 64 MiB. Then a fit batch: 16 sources of 64 MiB, 24-bit
// stereo at 44100 Hz, fitted to MUS with the default -j (a core each), with
// -j 1, and by `xargs -P 15` running sox's very high quality rate once a
// file; before it one fit of 512 MiB (ONE_FIT_MIB) cut across the cores,
// on one thread, by sox and by ffmpeg. The runs of a batch are made in turn, round after round, so that a
// change in the machine's load falls on all of them alike, and the median
// of the rounds is shown with the load before and after. After every run
// each output's size is checked, and after the first round one output's
// bytes: a round with a failed or wrong run counts as failed, never as a
// fast one.
//
//   kd2_batch_bench KD2CONV WORKDIR [ROUNDS, default 5]
//
// BATCH_ONLY=small (the 1,000 small files), large (the 10 large ones) or
// fits (the two fit parts) runs that part alone; KD2CONV_BEFORE=PROGRAM
// adds that build's -j 1 to the plain batches' rounds, for a change's
// figures beside those of the build before it; BATCH_SOX=0 leaves sox out.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_run.h"
#include "output_check.h"

namespace fs = std::filesystem;

namespace {

// One child process in dir, its wall time; false when it did not exit 0.
bool Run_Once(const std::vector<std::string>& argv, const fs::path& dir, double& seconds) {
  const Run r = ::Run_Once(argv, dir);
  seconds = r.seconds;
  return r.ok;
}

// The output folder made empty, so that every run creates its outputs anew,
// and every dirty page written out: otherwise the kernel's write-back of the
// run before (or of the sources just made) lands in whichever run comes next,
// and the figures say more about the order of the runs than about them.
void Clear(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  ::sync();
}

// A command of a batch and what its run must leave in out/ (first: the
// first round, which also compares bytes).
struct Timed {
  std::vector<std::string> argv;
  std::function<bool(bool first)> outputs_ok;
};

// Each command in turn in dir, round after round, out/ emptied before each;
// the median wall time of each, and the slowest round over the median (the
// spread: a slow tail shows as a high one). False when a run did not exit
// 0 or left the wrong outputs.
bool Interleaved(const std::vector<Timed>& commands, const fs::path& dir, int rounds, std::vector<double>& medians,
                 std::vector<double>* spreads = nullptr);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Interleaved(const std::vector<Timed>& commands, const fs::path& dir, int rounds, std::vector<double>& medians,
                 std::vector<double>* spreads) {
  std::vector<std::vector<double>> times(commands.size());
  bool ok = true;
  for (int r = 0; r < rounds && ok; ++r) {
    for (size_t c = 0; c < commands.size() && ok; ++c) {
      double s = 0;
      Clear(dir / "out");
      ok = Run_Once(commands[c].argv, dir, s) && commands[c].outputs_ok(r == 0);
      times[c].push_back(s);
    }
  }
  Clear(dir / "out");
  medians.clear();
  if (spreads) spreads->clear();
  for (const std::vector<double>& t : times) {
    medians.push_back(Median(t));
    if (spreads) spreads->push_back(t.empty() || medians.back() <= 0 ? 0 : *std::max_element(t.begin(), t.end()) / medians.back());
  }
  return ok;
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void Put_U32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
void Put_U16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}

// A canonical PCM WAV header for data_bytes of samples: 16-bit mono 22050
// Hz unless told.
std::string Wav_Header(uint32_t data_bytes, uint16_t channels = 1, uint32_t rate = 22050, uint16_t bits = 16) {
  const uint16_t block = uint16_t(channels * bits / 8);
  std::string h = "RIFF";
  Put_U32(h, 36 + data_bytes);
  h += "WAVEfmt ";
  Put_U32(h, 16);
  Put_U16(h, 1);
  Put_U16(h, channels);
  Put_U32(h, rate);
  Put_U32(h, rate * block);
  Put_U16(h, block);
  Put_U16(h, bits);
  h += "data";
  Put_U32(h, data_bytes);
  return h;
}

// header, then bytes of a sawtooth; kept when a file of that size is there.
void Make_File(const fs::path& path, const std::string& header, size_t bytes) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == header.size() + bytes) return;
  std::ofstream out(path, std::ios::binary);
  out << header;
  std::string piece(std::min<size_t>(bytes, 1 << 20), '\0');
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 7);
  for (size_t done = 0; done < bytes; done += piece.size())
    out.write(piece.data(), std::streamsize(std::min(piece.size(), bytes - done)));
}

// A size from the environment, for a shorter run; fallback when unset.
size_t Env_Size(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  const long n = v ? std::atol(v) : 0;
  return n > 0 ? size_t(n) : fallback;
}

bool Have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

struct Batch {
  const char* name;
  size_t files;
  size_t bytes;  // of samples, each
};

struct Job {
  const char* name;
  const char* command;    // kd2conv's
  const char* extension;  // the sources'
  bool wav;               // the sources have a WAV header
  const char* sox_loop;   // the shell loop, over src/*EXT into out/
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s KD2CONV WORKDIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]);
  const fs::path work = fs::absolute(argv[2]);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  // BATCH_SOX=0 leaves sox out, for a shorter run.
  const char* sox_env = std::getenv("BATCH_SOX");
  const bool sox = !(sox_env && std::string(sox_env) == "0") && Have("sox");
  const char* only_env = std::getenv("BATCH_ONLY");
  const std::string only = only_env ? only_env : "";
  const char* before_env = std::getenv("KD2CONV_BEFORE");
  const std::string before = before_env && *before_env ? fs::absolute(before_env).string() : "";

  const Batch batches[] = {{"1000 x 64 KiB", 1000, 64 << 10}, {"10 x 64 MiB", 10, size_t(64) << 20}};
  const Job jobs[] = {
      {"MUS to WAV", "mus2wav", ".MUS", false,
       "for f in src/*.MUS; do b=${f##*/}; sox -t raw -r 22050 -e signed -b 16 -c 1 \"$f\" \"out/${b%.MUS}.WAV\" "
       "|| exit 1; done"},
      {"WAV to MUS", "wav2mus", ".WAV", true,
       "for f in src/*.WAV; do b=${f##*/}; sox \"$f\" -t raw \"out/${b%.WAV}.MUS\" || exit 1; done"},
  };

  std::printf("batch: one kd2conv run over every file, one cp of them, a shell loop of sox; median of %d "
              "interleaved rounds\n",
              rounds);
  std::printf("load before: %s\n", Load().c_str());
  std::printf("each cell: median s (x cp) and the slowest round over the median\n");
  std::printf("%-11s %-14s %14s %22s %22s %22s\n", "job", "batch", "cp s", "kd2 -j1 s (xcp)", "kd2 -j4 s (xcp)",
              "sox loop s (xcp)");
  for (const Batch& b : batches) {
    if (!only.empty() && only != (b.files == 1000 ? "small" : "large")) continue;
    for (const Job& j : jobs) {
      const fs::path dir = work / (std::string(j.command) + "-" + std::to_string(b.files));
      const fs::path src = dir / "src";
      fs::create_directories(src);
      std::vector<std::string> names;
      for (size_t k = 0; k < b.files; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "S%04zu%s", k, j.extension);
        names.push_back(std::string("src/") + name);
        Make_File(src / name, j.wav ? Wav_Header(uint32_t(b.bytes)) : "", b.bytes);
      }
      std::vector<std::string> cp = {"cp"}, ours = {program, j.command, "-q", "-j", "1", "-o", "out"},
                               four = {program, j.command, "-q", "-j", "4", "-o", "out"};
      cp.insert(cp.end(), names.begin(), names.end());
      cp.push_back("out/");
      ours.insert(ours.end(), names.begin(), names.end());
      four.insert(four.end(), names.begin(), names.end());
      const std::vector<std::string> loop = {"sh", "-c", j.sox_loop};

      // Every output there with its size; in the first round the first
      // one's bytes too (from header on, the source's from its header on).
      const fs::path first_source = dir / names.front();
      const uint64_t src_header = j.wav ? 44 : 0;
      auto outputs_ok = [&](const char* extension, uint64_t header, bool first) {
        size_t found = 0;
        fs::path one;
        for (const auto& e : fs::directory_iterator(dir / "out")) {
          if (e.path().extension() != extension || !Size_Is(e.path(), header + b.bytes)) return false;
          if (one.empty() || e.path() < one) one = e.path();
          ++found;
        }
        return found == b.files && (!first || Same_Payload(one, header, first_source, src_header));
      };
      const char* out_extension = j.wav ? ".MUS" : ".WAV";
      const uint64_t out_header = j.wav ? 0 : 44;
      const auto copies = [&](bool first) { return outputs_ok(j.extension, src_header, first); };
      const auto converted = [&](bool first) { return outputs_ok(out_extension, out_header, first); };
      std::vector<Timed> commands = {{cp, copies}, {ours, converted}, {four, converted}};
      if (sox) commands.push_back({loop, converted});
      if (!before.empty()) {
        std::vector<std::string> then = ours;
        then[0] = before;
        commands.push_back({then, converted});
      }
      std::vector<double> m, w;
      if (!Interleaved(commands, dir, rounds, m, &w)) {
        std::printf("%-11s %-14s a run failed or wrote the wrong outputs\n", j.name, b.name);
        continue;
      }
      const double c = m[0], o = m[1], f = m[2], x = sox ? m[3] : 0;
      char cp_cell[40], ours_cell[40], four_cell[40], sox_cell[40] = "-";
      std::snprintf(cp_cell, sizeof cp_cell, "%.3f ^%.2f", c, w[0]);
      std::snprintf(ours_cell, sizeof ours_cell, "%.3f (%.2f) ^%.2f", o, o / c, w[1]);
      std::snprintf(four_cell, sizeof four_cell, "%.3f (%.2f) ^%.2f", f, f / c, w[2]);
      if (sox) std::snprintf(sox_cell, sizeof sox_cell, "%.3f (%.2f) ^%.2f", x, x / c, w[3]);
      std::printf("%-11s %-14s %14s %22s %22s %22s", j.name, b.name, cp_cell, ours_cell, four_cell, sox_cell);
      if (!before.empty()) {
        const size_t k = sox ? 4 : 3;
        std::printf("   before -j1 %.3f (%.2f) ^%.2f", m[k], m[k] / c, w[k]);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }

  if (!only.empty() && only != "fits") {
    std::printf("load after: %s\n", Load().c_str());
    return 0;
  }

  // One long fit: its resampling cut across the cores (the default -j),
  // beside the same fit on one thread, sox's very high quality rate and
  // ffmpeg's soxr at the same precision, on one source of 512 MiB.
  {
    const size_t mib = Env_Size("ONE_FIT_MIB", 512);
    const fs::path dir = work / "one-fit";
    fs::create_directories(dir);
    const size_t data = mib * 1048576 / 6 * 6;
    Make_File(dir / "WIDE.WAV", Wav_Header(uint32_t(data), 2, 44100, 24), data);
    const std::vector<std::string> ours = {program, "wav2mus", "--fit", "-q", "-o", "out", "WIDE.WAV"};
    std::vector<std::string> one = ours;
    one.insert(one.begin() + 3, {"-j", "1"});
    const std::vector<std::string> sox_fit = {"sox", "WIDE.WAV", "-t", "raw", "-r", "22050", "-e", "signed",
                                              "-b", "16", "-c", "1", "out/WIDE.MUS", "rate", "-v"};
    const std::vector<std::string> ffmpeg_fit = {
        "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "WIDE.WAV", "-af",
        "aresample=resampler=soxr:precision=28:dither_method=triangular", "-ar", "22050", "-ac", "1", "-f",
        "s16le", "out/WIDE.MUS"};
    const uint64_t fitted = data / 6 / 2 * 2;
    const auto fit_ok = [&](bool) { return Size_Near(dir / "out" / "WIDE.MUS", fitted, 64); };
    const bool ffmpeg = Have("ffmpeg");
    std::vector<Timed> commands = {{ours, fit_ok}, {one, fit_ok}};
    if (sox) commands.push_back({sox_fit, fit_ok});
    if (ffmpeg) commands.push_back({ffmpeg_fit, fit_ok});
    std::vector<double> m, w;
    const std::string load = Load();
    const bool ok = Interleaved(commands, dir, rounds, m, &w);
    std::printf("\none fit: %zu MiB, 24-bit stereo 44100 Hz to a 22050 Hz MUS; median of %d interleaved rounds, "
                "the slowest over the median; load %s\n",
                mib, rounds, load.c_str());
    if (!ok) {
      std::printf("a run failed or wrote the wrong output\n");
    } else {
      const double d = m[0];
      std::printf("%-34s %9.3f s  ^%.2f\n", "kd2conv --fit (default -j)", d, w[0]);
      std::printf("%-34s %9.3f s  ^%.2f  (default -j: %.3f x)\n", "kd2conv --fit -j 1", m[1], w[1], d / m[1]);
      size_t k = 2;
      if (sox) {
        std::printf("%-34s %9.3f s  ^%.2f  (default -j: %.3f x)\n", "sox ... rate -v", m[k], w[k], d / m[k]);
        ++k;
      }
      if (ffmpeg)
        std::printf("%-34s %9.3f s  ^%.2f  (default -j: %.3f x)\n", "ffmpeg ... soxr precision 28", m[k], w[k],
                    d / m[k]);
    }
    std::fflush(stdout);
  }

  // The fit batch: what the processor bounds, so the default -j takes a
  // core a file; sox is run by xargs on 15 at once, as a user would.
  {
    const size_t files = Env_Size("FIT_BATCH_FILES", 16), mib = Env_Size("FIT_BATCH_MIB", 64);
    const int fit_rounds = std::min(rounds, 3);
    const fs::path dir = work / "fit-batch";
    const fs::path src = dir / "src";
    fs::create_directories(src);
    const size_t data = mib * 1048576 / 6 * 6;
    std::vector<std::string> names;
    for (size_t k = 0; k < files; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "F%04zu.WAV", k);
      names.push_back(std::string("src/") + name);
      Make_File(src / name, Wav_Header(uint32_t(data), 2, 44100, 24), data);
    }
    std::vector<std::string> ours = {program, "wav2mus", "--fit", "-q", "-o", "out"};
    ours.insert(ours.end(), names.begin(), names.end());
    std::vector<std::string> one = ours;
    one.insert(one.begin() + 3, {"-j", "1"});
    const std::vector<std::string> xargs = {
        "sh", "-c",
        "ls src/*.WAV | xargs -P 15 -I{} sh -c 'b=$(basename {} .WAV); "
        "sox {} -t raw -r 22050 -e signed -b 16 -c 1 out/$b.MUS rate -v' "};
    // Every output there, at the fitted length (to a frame, as each
    // resampler rounds the last one its own way).
    const uint64_t fitted = data / 6 / 2 * 2;
    const auto fits_ok = [&](bool) {
      size_t found = 0;
      for (const auto& e : fs::directory_iterator(dir / "out"))
        found += e.path().extension() == ".MUS" && Size_Near(e.path(), fitted, 64);
      return found == files;
    };
    std::vector<Timed> commands = {{ours, fits_ok}, {one, fits_ok}};
    if (sox) commands.push_back({xargs, fits_ok});
    std::vector<double> m, w;
    const bool ok = Interleaved(commands, dir, fit_rounds, m, &w);
    std::printf("\nfit batch: %zu x %zu MiB, 24-bit stereo 44100 Hz to a 22050 Hz MUS; median of %d rounds, "
                "%u cores\n",
                files, mib, fit_rounds, std::max(1u, unsigned(::sysconf(_SC_NPROCESSORS_ONLN))));
    if (!ok) {
      std::printf("a run failed or wrote the wrong outputs\n");
    } else {
      const double d = m[0], o = m[1], x = sox ? m[2] : 0;
      std::printf("%-34s %9.3f s  ^%.2f\n", "kd2conv --fit (default -j)", d, w[0]);
      std::printf("%-34s %9.3f s  ^%.2f  (default -j: %.3f x)\n", "kd2conv --fit -j 1", o, w[1], d / o);
      if (sox)
        std::printf("%-34s %9.3f s  ^%.2f  (default -j: %.3f x)\n", "xargs -P 15 sox ... rate -v", x, w[2], d / x);
    }
  }
  std::printf("load after: %s\n", Load().c_str());
  if (!sox) std::printf("sox is not installed or left out: its column is empty\n");
  return 0;
}
