// The conversion benchmark: each conversion on generated files of several
// sizes, side by side in one run with `cp --reflink=never` of the same
// bytes, the plain aligned copy (a read and a write per block, the output's
// blocks set aside: what the machine can do), sox doing the same job and
// the literal one-system-call-per-step form; the runs of the three copies
// interleaved and their medians taken, as ratios to cp and to the plain
// copy, with the user and system time and the peak memory of each process.
//
//   kd2_convert_bench CONVERT_ONE WORKDIR [sizes in MiB, default 1 64 512]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"

namespace fs = std::filesystem;

namespace {

// The median of each figure over runs of one command (the peak: the
// largest); not ok when any run failed.
Run Median(std::vector<Run> runs) {
  Run m;
  if (runs.empty()) return m;
  m.ok = true;
  for (const Run& r : runs) {
    m.ok = m.ok && r.ok;
    m.peak_kib = std::max(m.peak_kib, r.peak_kib);
  }
  auto mid = [&](double Run::*field) {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  m.seconds = mid(&Run::seconds);
  m.user = mid(&Run::user);
  m.system = mid(&Run::system);
  return m;
}

// The file system the outputs go to, by its magic number.
std::string File_System(const fs::path& dir) {
  struct statfs st {};
  if (::statfs(dir.c_str(), &st) != 0) return "unknown";
  switch (uint64_t(st.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlayfs";
    default: break;
  }
  char b[32];
  std::snprintf(b, sizeof b, "0x%llx", (unsigned long long)st.f_type);
  return b;
}

// The load while the benchmark runs: others share the machine.
std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

// Empties the output directory, so that every run creates its output anew:
// replacing a file makes ext4 write it out at close, for cp and us alike,
// which only adds noise.
void Clear(const fs::path& dir) {
  std::error_code ec;
  for (const auto& f : fs::directory_iterator(dir, ec)) fs::remove(f.path(), ec);
}

Run Best_Of(int runs, const std::vector<std::string>& argv, const fs::path& cwd) {
  Run best;
  for (int i = 0; i < runs; ++i) {
    Clear(cwd);
    const Run r = Run_Once(argv, cwd);
    if (!r.ok) return r;
    if (i == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.peak_kib = std::max(best.peak_kib, r.peak_kib);
    best.ok = true;
  }
  return best;
}

void Put_U32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
void Put_U16(std::string& s, uint16_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8);
}

std::string Wav_Header(uint16_t channels, uint32_t data_bytes, uint32_t rate = 22050, uint16_t bits = 16) {
  std::string h = "RIFF";
  Put_U32(h, 36 + data_bytes);
  h += "WAVEfmt ";
  Put_U32(h, 16);
  Put_U16(h, 1);
  Put_U16(h, channels);
  Put_U32(h, rate);
  Put_U32(h, rate * (bits / 8u) * channels);
  Put_U16(h, uint16_t(bits / 8 * channels));
  Put_U16(h, bits);
  h += "data";
  Put_U32(h, data_bytes);
  return h;
}

std::string Mel_Header() {
  std::string h;
  for (int32_t v : {0, 22050, 0, 0, 1, 0}) Put_U32(h, uint32_t(v));
  return h;
}

// A header followed by bytes MiB of a sawtooth, written in 1 MiB pieces.
void Make_File(const fs::path& path, const std::string& header, size_t mib) {
  if (fs::exists(path) && fs::file_size(path) == header.size() + mib * 1048576) return;
  std::ofstream out(path, std::ios::binary);
  out << header;
  std::string piece(1048576, '\0');
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 7);
  for (size_t m = 0; m < mib; ++m) out.write(piece.data(), std::streamsize(piece.size()));
}

bool Have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CONVERT_ONE WORKDIR [MiB ...]\n", argv[0]);
    return 2;
  }
  const std::string one = fs::absolute(argv[1]);
  const fs::path work = fs::absolute(argv[2]);
  std::vector<size_t> sizes;
  for (int i = 3; i < argc; ++i) sizes.push_back(size_t(std::atoll(argv[i])));
  if (sizes.empty()) sizes = {1, 64, 512};
  const fs::path out = work / "out";
  fs::create_directories(out);
  const bool sox = Have("sox");

  struct Case {
    const char* name;
    const char* conversion;
    const char* source;  // file name in work
    const char* output;  // our output's name
    std::vector<std::string> sox_args;
  };
  const std::vector<Case> cases = {
      {"MUS to WAV", "mus2wav", "SRC.MUS", "SRC.WAV",
       {"-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "IN", "sox.wav"}},
      {"MEL to WAV", "mel2wav", "SRC.MEL", "SRC.WAV",
       {"-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "IN", "sox.wav"}},
      {"WAV to MUS", "wav2mus", "MONO.WAV", "MONO.MUS", {"IN", "-t", "raw", "sox.raw"}},
      {"WAV to MEL mono", "wav2mel", "MONO.WAV", "MONO.MEL", {"IN", "-t", "raw", "sox.raw"}},
      {"WAV to MEL stereo", "wav2mel", "STEREO.WAV", "STEREO.MEL", {"IN", "sox.wav", "remix", "2"}},
  };

  std::printf("outputs on %s (%s), load %s\n", out.c_str(), File_System(out).c_str(), Load().c_str());
  std::printf("%-18s %5s %7s %13s %21s %13s %13s %13s %8s %8s\n", "conversion", "MiB", "cp s", "plain s (xcp)",
              "kd2conv s (xcp xpl)", "kd2 user/sys", "literal (xcp)", "sox s (xcp)", "kd2 peak", "sox peak");
  for (size_t mib : sizes) {
    Make_File(work / "SRC.MUS", "", mib);
    Make_File(work / "SRC.MEL", Mel_Header(), mib);
    Make_File(work / "MONO.WAV", Wav_Header(1, uint32_t(std::min<size_t>(mib * 1048576, UINT32_MAX - 36))), mib);
    Make_File(work / "STEREO.WAV", Wav_Header(2, uint32_t(std::min<size_t>(mib * 1048576, UINT32_MAX - 36))), mib);
    const int runs = mib >= 1024 ? 3 : mib >= 256 ? 5 : 7;
    for (const Case& c : cases) {
      const std::string src = (work / c.source).string();
      // Interleaved, so that a burst of load from elsewhere falls on all
      // three alike.
      std::vector<Run> cps, plains, ourss;
      for (int i = 0; i < runs; ++i) {
        Clear(out);
        cps.push_back(Run_Once({"cp", "--reflink=never", src, (out / "cp.out").string()}, out));
        Clear(out);
        plains.push_back(Run_Once({one, "plain", src}, out));
        Clear(out);
        ourss.push_back(Run_Once({one, c.conversion, src}, out));
      }
      const Run cp = Median(cps), plain = Median(plains), ours = Median(ourss);
      Run literal;
      if (mib <= 64) literal = Best_Of(1, {one, c.conversion, src, "literal"}, out);
      Run sx;
      if (sox) {
        std::vector<std::string> args = {"sox"};
        for (const auto& a : c.sox_args) args.push_back(a == "IN" ? src : a);
        sx = Best_Of(mib >= 1024 ? 1 : 3, args, out);
      }
      auto cell = [&](const Run& r) {
        char b[32];
        if (!r.ok) return std::string("-");
        std::snprintf(b, sizeof b, "%.3f (%.2f)", r.seconds, r.seconds / cp.seconds);
        return std::string(b);
      };
      char mine[48], times[32];
      std::snprintf(mine, sizeof mine, "%.3f (%.2f %.2f)", ours.seconds, ours.seconds / cp.seconds,
                    ours.seconds / plain.seconds);
      std::snprintf(times, sizeof times, "%.3f/%.3f", ours.user, ours.system);
      std::printf("%-18s %5zu %7.3f %13s %21s %13s %13s %13s %5.1fMiB %5.1fMiB\n", c.name, mib, cp.seconds,
                  cell(plain).c_str(), ours.ok ? mine : "-", times, cell(literal).c_str(), cell(sx).c_str(),
                  ours.peak_kib / 1024.0, sx.peak_kib / 1024.0);
      std::fflush(stdout);
      Clear(out);
    }
  }
  if (!sox) std::printf("sox is not installed: its column is empty\n");

  // The fit: 44100 Hz 24-bit stereo to a 22050 Hz mono MUS, beside sox's
  // very high quality rate and ffmpeg's soxr at the same precision with
  // triangular dither, on the same source.
  const bool ffmpeg = Have("ffmpeg");
  std::printf("\n%-18s %5s %12s %12s %12s %10s %10s %10s\n", "fit 44100/24/2", "MiB", "kd2conv s", "sox s",
              "ffmpeg s", "kd2 peak", "sox peak", "ffm peak");
  for (size_t mib : sizes) {
    const size_t data = mib * 1048576 / 6 * 6;
    const fs::path src = work / "WIDE.WAV";
    Make_File(src, Wav_Header(2, uint32_t(data), 44100, 24), mib);
    fs::resize_file(src, 44 + data);
    const int runs = mib >= 256 ? 2 : 3;
    const Run ours = Best_Of(runs, {one, "fit2mus", src.string()}, out);
    Run sx, ff;
    if (sox) sx = Best_Of(runs, {"sox", src.string(), "-r", "22050", "-b", "16", "sox.wav", "rate", "-v"}, out);
    if (ffmpeg)
      ff = Best_Of(runs,
                   {"ffmpeg", "-nostdin", "-y", "-i", src.string(), "-af",
                    "aresample=resampler=soxr:precision=28:dither_method=triangular", "-ar", "22050", "-ac", "1",
                    "-f", "s16le", "out.mus"},
                   out);
    auto secs = [](const Run& r) {
      char b[32];
      if (!r.ok) return std::string("-");
      std::snprintf(b, sizeof b, "%.3f", r.seconds);
      return std::string(b);
    };
    std::printf("%-18s %5zu %12s %12s %12s %7.1fMiB %7.1fMiB %7.1fMiB\n", "fit to MUS", mib, secs(ours).c_str(),
                secs(sx).c_str(), secs(ff).c_str(), ours.peak_kib / 1024.0, sx.peak_kib / 1024.0,
                ff.peak_kib / 1024.0);
    std::fflush(stdout);
    Clear(out);
  }
  if (!ffmpeg) std::printf("ffmpeg is not installed: its column is empty\n");
  return 0;
}
