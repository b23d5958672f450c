// The conversion benchmark: each conversion on generated files of several
// sizes, side by side in one run with `cp --reflink=never` of the same
// bytes, the plain aligned copy (a read and a write per block, the output's
// blocks set aside: what the machine can do), the kd2conv program itself
// (`kd2conv COMMAND -q SOURCE`: its argument parsing, output rules and exit
// included), the conversion function called directly, the literal
// one-system-call-per-step form and sox doing the same job. Every run is in
// interleaved rounds and their medians are taken, as ratios to cp and to
// the plain copy, with the user and system time and the peak memory of each
// process. Each output's size is checked after every run and its bytes
// after the first round: a run that fails or writes the wrong thing shows
// as "-", never as a fast one.
//
//   kd2_convert_bench KD2CONV CONVERT_ONE WORKDIR [sizes in MiB, default 1 64 512]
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
#include "output_check.h"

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
  m.first_output = mid(&Run::first_output);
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

// The best of runs for the fit's table, each run's output checked.
template <typename Check>
Run Best_Of(int runs, const std::vector<std::string>& argv, const fs::path& cwd, Check check) {
  Run best;
  for (int i = 0; i < runs; ++i) {
    Clear(cwd);
    const Run r = Run_Once(argv, cwd);
    if (!r.ok || !check()) return Run{};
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
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s KD2CONV CONVERT_ONE WORKDIR [MiB ...]\n", argv[0]);
    return 2;
  }
  const std::string program = fs::absolute(argv[1]);
  const std::string one = fs::absolute(argv[2]);
  const fs::path work = fs::absolute(argv[3]);
  std::vector<size_t> sizes;
  for (int i = 4; i < argc; ++i) sizes.push_back(size_t(std::atoll(argv[i])));
  if (sizes.empty()) sizes = {1, 64, 512};
  const fs::path out = work / "out";
  fs::create_directories(out);
  const bool sox = Have("sox");

  // The output of each conversion is a header of out_header bytes, then the
  // source's bytes from src_header on (of a stereo source, its second
  // samples).
  struct Case {
    const char* name;
    const char* conversion;
    const char* source;  // file name in work
    const char* output;  // our output's name
    uint64_t src_header;
    uint64_t out_header;
    bool second_samples;
    std::vector<std::string> sox_args;
    const char* sox_output;
    uint64_t sox_header;
  };
  const std::vector<Case> cases = {
      {"MUS to WAV", "mus2wav", "SRC.MUS", "SRC.WAV", 0, 44, false,
       {"-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "IN", "sox.wav"}, "sox.wav", 44},
      // sox reads the MEL header as 12 samples: trimmed off, as we drop it.
      {"MEL to WAV", "mel2wav", "SRC.MEL", "SRC.WAV", 24, 44, false,
       {"-t", "raw", "-r", "22050", "-e", "signed", "-b", "16", "-c", "1", "IN", "sox.wav", "trim", "12s"}, "sox.wav",
       44},
      {"WAV to MUS", "wav2mus", "MONO.WAV", "MONO.MUS", 44, 0, false, {"IN", "-t", "raw", "sox.raw"}, "sox.raw", 0},
      {"WAV to MEL mono", "wav2mel", "MONO.WAV", "MONO.MEL", 44, 24, false, {"IN", "-t", "raw", "sox.raw"},
       "sox.raw", 0},
      {"WAV to MEL stereo", "wav2mel", "STEREO.WAV", "STEREO.MEL", 44, 24, true, {"IN", "sox.wav", "remix", "2"},
       "sox.wav", 44},
  };

  std::printf("outputs on %s (%s), load %s\n", out.c_str(), File_System(out).c_str(), Load().c_str());
  std::printf("%-18s %5s %7s %13s %21s %13s %13s %13s %13s %8s %8s\n", "conversion", "MiB", "cp s",
              "plain s (xcp)", "kd2conv s (xcp xpl)", "kd2 user/sys", "call s (xcp)", "literal (xcp)", "sox s (xcp)",
              "kd2 peak", "sox peak");
  for (size_t mib : sizes) {
    Make_File(work / "SRC.MUS", "", mib);
    Make_File(work / "SRC.MEL", Mel_Header(), mib);
    Make_File(work / "MONO.WAV", Wav_Header(1, uint32_t(std::min<size_t>(mib * 1048576, UINT32_MAX - 36))), mib);
    Make_File(work / "STEREO.WAV", Wav_Header(2, uint32_t(std::min<size_t>(mib * 1048576, UINT32_MAX - 36))), mib);
    const int runs = mib >= 1024 ? 3 : mib >= 256 ? 5 : 7;
    const bool literal_too = mib <= 64;  // a system call per 40 bytes: minutes beyond that
    for (const Case& c : cases) {
      const fs::path src = work / c.source;
      const uint64_t data = fs::file_size(src) - c.src_header;
      const uint64_t samples = c.second_samples ? data / 4 * 2 : data;
      // One timed run: the output made anew, its size checked, and in the
      // first round its bytes.
      auto timed = [&](const std::vector<std::string>& argv, const char* output, uint64_t header, bool payload,
                       bool first) {
        Clear(out);
        Run r = Run_Once(argv, out);
        const fs::path made = out / output;
        if (r.ok && !Size_Is(made, header + samples)) r.ok = false;
        if (r.ok && first && payload && !Same_Payload(made, header, src, c.src_header, c.second_samples)) r.ok = false;
        return r;
      };
      std::vector<std::string> sox_argv = {"sox"};
      for (const auto& a : c.sox_args) sox_argv.push_back(a == "IN" ? src.string() : a);
      // Interleaved, so that a burst of load from elsewhere falls on all
      // of them alike.
      std::vector<Run> cps, plains, programs, calls, literals, soxes;
      for (int i = 0; i < runs; ++i) {
        const bool first = i == 0;
        {
          Clear(out);
          Run r = Run_Once({"cp", "--reflink=never", src.string(), (out / "cp.out").string()}, out);
          if (r.ok && !Size_Is(out / "cp.out", fs::file_size(src))) r.ok = false;
          if (r.ok && first && !Same_Payload(out / "cp.out", 0, src, 0)) r.ok = false;
          cps.push_back(r);
          Clear(out);
          r = Run_Once({one, "plain", src.string()}, out);
          if (r.ok && !Size_Is(out / "PLAIN.OUT", fs::file_size(src))) r.ok = false;
          if (r.ok && first && !Same_Payload(out / "PLAIN.OUT", 0, src, 0)) r.ok = false;
          plains.push_back(r);
        }
        programs.push_back(timed({program, c.conversion, "-q", src.string()}, c.output, c.out_header, true, first));
        calls.push_back(timed({one, c.conversion, src.string()}, c.output, c.out_header, true, first));
        if (literal_too)
          literals.push_back(timed({one, c.conversion, src.string(), "literal"}, c.output, c.out_header, true, first));
        if (sox) soxes.push_back(timed(sox_argv, c.sox_output, c.sox_header, false, first));
      }
      const Run cp = Median(cps), plain = Median(plains), ours = Median(programs), call = Median(calls);
      const Run literal = Median(literals), sx = Median(soxes);
      auto cell = [&](const Run& r) {
        char b[32];
        if (!r.ok || !cp.ok) return std::string("-");
        std::snprintf(b, sizeof b, "%.3f (%.2f)", r.seconds, r.seconds / cp.seconds);
        return std::string(b);
      };
      char mine[48] = "-", times[32] = "-";
      if (ours.ok && cp.ok && plain.ok)
        std::snprintf(mine, sizeof mine, "%.3f (%.2f %.2f)", ours.seconds, ours.seconds / cp.seconds,
                      ours.seconds / plain.seconds);
      if (ours.ok) std::snprintf(times, sizeof times, "%.3f/%.3f", ours.user, ours.system);
      std::printf("%-18s %5zu %7.3f %13s %21s %13s %13s %13s %13s %5.1fMiB %5.1fMiB\n", c.name, mib, cp.seconds,
                  cell(plain).c_str(), mine, times, cell(call).c_str(), cell(literal).c_str(), cell(sx).c_str(),
                  ours.peak_kib / 1024.0, sx.peak_kib / 1024.0);
      std::fflush(stdout);
      Clear(out);
    }
  }
  if (!sox) std::printf("sox is not installed: its column is empty\n");

  // A pipe through the program, as a script runs it: `cat SRC.MUS |
  // kd2conv mus2wav - -O - > out.WAV` beside `cat SRC.MUS > out.WAV`, the
  // same bytes through the same cat, runs interleaved and medians taken.
  {
    std::printf("\n%-18s %5s %8s %10s %13s\n", "pipe", "MiB", "cat s", "kd2conv s", "both user/sys");
    for (size_t mib : sizes) {
      Make_File(work / "SRC.MUS", "", mib);
      const std::string src = (work / "SRC.MUS").string();
      const int runs = mib >= 1024 ? 3 : mib >= 256 ? 7 : 9;
      std::vector<Run> cats, pipes;
      for (int i = 0; i < runs; ++i) {
        Clear(out);
        cats.push_back(Run_Once({"sh", "-c", "cat \"$0\" > out.WAV", src}, out));
        Clear(out);
        Run piped = Run_Once({"sh", "-c", "cat \"$0\" | \"$1\" mus2wav -q - -O - > out.WAV", src, program}, out);
        // The output is the WAV header and every byte of the source.
        std::error_code ec;
        if (fs::file_size(out / "out.WAV", ec) != mib * 1048576 + 44) piped.ok = false;
        pipes.push_back(piped);
      }
      const Run cat = Median(cats), pipe = Median(pipes);
      char mine[48], times[32];
      std::snprintf(mine, sizeof mine, "%.3f (%.2f)", pipe.seconds, pipe.seconds / cat.seconds);
      std::snprintf(times, sizeof times, "%.3f/%.3f", pipe.user, pipe.system);
      std::printf("%-18s %5zu %8.3f %10s %13s\n", "MUS to WAV - -O -", mib, cat.seconds, pipe.ok ? mine : "-",
                  times);
      std::fflush(stdout);
      Clear(out);
    }
  }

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
    // Half the frames, in 16-bit mono: within a few frames, as each
    // resampler ends its own way. sox keeps both channels.
    const uint64_t frames = data / 6 / 2;
    const Run ours = Best_Of(runs, {one, "fit2mus", src.string()}, out,
                             [&] { return Size_Near(out / "WIDE.MUS", frames * 2, 64); });
    Run sx, ff;
    if (sox)
      sx = Best_Of(runs, {"sox", src.string(), "-r", "22050", "-b", "16", "sox.wav", "rate", "-v"}, out,
                   [&] { return Size_Near(out / "sox.wav", 44 + frames * 4, 128); });
    if (ffmpeg)
      ff = Best_Of(runs,
                   {"ffmpeg", "-nostdin", "-y", "-i", src.string(), "-af",
                    "aresample=resampler=soxr:precision=28:dither_method=triangular", "-ar", "22050", "-ac", "1",
                    "-f", "s16le", "out.mus"},
                   out, [&] { return Size_Near(out / "out.mus", frames * 2, 64); });
    auto secs = [](const Run& r) {
      char b[32];
      if (!r.ok) return std::string("-");
      std::snprintf(b, sizeof b, "%.3f", r.seconds);
      return std::string(b);
    };
    std::printf("%-18s %5zu %12s %12s %12s %7.1fMiB %7.1fMiB %7.1fMiB\n", "fit to MUS", mib, secs(ours).c_str(),
                secs(sx).c_str(), secs(ff).c_str(), ours.peak_kib / 1024.0, sx.peak_kib / 1024.0,
                ff.peak_kib / 1024.0);
    // The same fit brought to -18 LUFS under the -1 dBTP ceiling, beside
    // sox's two passes (its loudness effect needs the level by hand, so
    // norm to the same ceiling does the one-command job) and ffmpeg's
    // loudnorm; the last column is the fit's time with the loudness over
    // its time without.
    const Run loud = Best_Of(runs, {one, "fit2mus-loud", src.string()}, out,
                             [&] { return Size_Near(out / "WIDE.MUS", frames * 2, 64); });
    Run sx_loud, ff_loud;
    if (sox)
      sx_loud = Best_Of(runs, {"sox", src.string(), "-r", "22050", "-c", "1", "-b", "16", "sox.wav", "rate", "-v",
                               "norm", "-1"},
                        out, [&] { return Size_Near(out / "sox.wav", 44 + frames * 2, 128); });
    if (ffmpeg)
      ff_loud = Best_Of(runs,
                        {"ffmpeg", "-nostdin", "-y", "-i", src.string(), "-af",
                         "loudnorm=I=-18:TP=-1,aresample=resampler=soxr:precision=28:dither_method=triangular",
                         "-ar", "22050", "-ac", "1", "-f", "s16le", "out.mus"},
                        out, [&] { return Size_Near(out / "out.mus", frames * 2, 64); });
    std::printf("%-18s %5zu %12s %12s %12s %7.1fMiB %7.1fMiB %7.1fMiB  x%.2f\n", "fit -18 LUFS", mib,
                secs(loud).c_str(), secs(sx_loud).c_str(), secs(ff_loud).c_str(), loud.peak_kib / 1024.0,
                sx_loud.peak_kib / 1024.0, ff_loud.peak_kib / 1024.0,
                ours.ok && loud.ok ? loud.seconds / ours.seconds : 0.0);
    std::fflush(stdout);
    Clear(out);
  }
  if (!ffmpeg) std::printf("ffmpeg is not installed: its column is empty\n");

  // The view of a MUS: cat reading it, the picture's pass alone (columns
  // and summary), `kd2conv view` with the meter's figures (on threads for
  // a sound of a minute and more, the picture first, printed as soon as
  // it is read: "on screen" is when its first byte comes, "view" when the
  // figures are out too), and the slowest of the zoom's steps from the
  // whole sound to a sample a column and back, timed inside; then the view
  // of two WAVs beside cat.
  std::printf("\n%-18s %5s %8s %16s %16s %16s %10s %10s %10s\n", "view of a MUS", "MiB", "cat s",
              "picture s (xcat)", "on screen (xcat)", "view s (xcat)", "pic peak", "view peak", "zoom ms");
  for (size_t mib : sizes) {
    const std::string src = (work / "SRC.MUS").string();
    Make_File(work / "SRC.MUS", "", mib);
    const int runs = mib >= 256 ? 3 : 5;
    std::vector<Run> cats, pictures;
    for (int i = 0; i < runs; ++i) {
      cats.push_back(Run_Once({"cat", src}, out));
      pictures.push_back(Run_Once({one, "picture", src}, out));
    }
    const Run cat = Median(cats), picture = Median(pictures);
    // The picture goes to standard output, not to a file: the exit status
    // is its check.
    std::vector<Run> views;
    for (int i = 0; i < runs; ++i) views.push_back(Run_Watched({KD2CONV_PATH, "view", "--ascii", src}, out));
    const Run view = Median(views);
    auto cell = [&](const Run& r) {
      char b[32];
      if (!r.ok) return std::string("-");
      std::snprintf(b, sizeof b, "%.3f (%.2f)", r.seconds, r.seconds / cat.seconds);
      return std::string(b);
    };
    Run on_screen = view;
    on_screen.seconds = view.first_output;
    double zoom_ms = -1;
    if (Run_Once({one, "zoom", src}, out).ok) {
      std::ifstream times(out / "ZOOM.TIMES");
      times >> zoom_ms;
    }
    std::printf("%-18s %5zu %8.3f %16s %16s %16s %7.1fMiB %7.1fMiB %10.2f\n", "view", mib, cat.seconds,
                cell(picture).c_str(), cell(on_screen).c_str(), cell(view).c_str(), picture.peak_kib / 1024.0,
                view.peak_kib / 1024.0, zoom_ms);
    std::fflush(stdout);
    // The same for a 16-bit stereo WAV and a 24-bit one at 44100 Hz, read
    // as stored: cat and the view alone.
    struct Wav_View {
      const char* name;
      uint16_t channels;
      uint32_t rate;
      uint16_t bits;
    };
    for (const Wav_View& w : {Wav_View{"STEREO.WAV", 2, 22050, 16}, Wav_View{"WIDE.WAV", 2, 44100, 24}}) {
      const size_t frame = size_t(w.channels) * (w.bits / 8);
      const size_t data = std::min<size_t>(mib * 1048576, UINT32_MAX - 36) / frame * frame;
      const fs::path wav = work / w.name;
      Make_File(wav, Wav_Header(w.channels, uint32_t(data), w.rate, w.bits), mib);
      fs::resize_file(wav, 44 + data);
      std::vector<Run> wav_cats, wav_views;
      for (int i = 0; i < runs; ++i) {
        wav_cats.push_back(Run_Once({"cat", wav.string()}, out));
        wav_views.push_back(Run_Watched({KD2CONV_PATH, "view", "--ascii", wav.string()}, out));
      }
      const Run wav_cat = Median(wav_cats), wav_view = Median(wav_views);
      char b[32] = "-", up[32] = "-";
      if (wav_view.ok) {
        std::snprintf(b, sizeof b, "%.3f (%.2f)", wav_view.seconds, wav_view.seconds / wav_cat.seconds);
        std::snprintf(up, sizeof up, "%.3f (%.2f)", wav_view.first_output, wav_view.first_output / wav_cat.seconds);
      }
      std::printf("%-18s %5zu %8.3f %16s %16s %16s %10s %7.1fMiB %10s\n", (std::string("view ") + w.name).c_str(),
                  mib, wav_cat.seconds, "-", up, b, "-", wav_view.peak_kib / 1024.0, "-");
      std::fflush(stdout);
    }
  }
  return 0;
}
