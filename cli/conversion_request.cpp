#include "cli/conversion_request.h"

#include "convert/conversion_rules.h"
#include "platform/files/files.h"
#include "platform/files/std_streams.h"

namespace cli {

namespace {

// The fit tells how many source frames it has read; the hook hears it as
// the share of the source's bytes, once a MiB as from a copy.
struct Fit_Progress {
  const Conversion_Request* request;
  const convert::Progress_Hook* hook;
  uint64_t told = 0;
};

void Fit_Pace(void* context, uint64_t frames_read) {
  Fit_Progress& p = *static_cast<Fit_Progress*>(context);
  const Conversion_Request& r = *p.request;
  if (!p.hook->block || r.source_frames == 0) return;
  const double share = frames_read >= r.source_frames ? 1.0 : double(frames_read) / double(r.source_frames);
  const uint64_t done = uint64_t(share * double(r.source_bytes));
  if (done < p.told + convert::Break_Poll_Bytes && done < r.source_bytes) return;
  p.told = done;
  p.hook->block(p.hook->context, done, r.source_bytes);
}

// The fit on standard output: its bytes as they come, counted for the line
// that says what was written.
struct Stdout_Fit {
  Fit_Progress* progress;
  uint64_t bytes = 0;
  platform::File_Fault fault{};
};
bool Stdout_Open(void*, platform::File_Handle) { return true; }
bool Stdout_Write(void* context, const void* bytes, size_t n) {
  Stdout_Fit& f = *static_cast<Stdout_Fit*>(context);
  const platform::File_Step step = platform::Write_Stdout(bytes, n);
  if (!step) {
    f.fault = step.fault;
    return false;
  }
  f.bytes += n;
  return true;
}
void Stdout_Pace(void* context, uint64_t frames) { Fit_Pace(static_cast<Stdout_Fit*>(context)->progress, frames); }

convert::Fit_Result Fit_To_Stdout(const Conversion_Request& r, Fit_Progress& progress, platform::Commit_Report& report) {
  Stdout_Fit out{&progress};
  convert::Fit_Sink sink;
  sink.context = &out;
  sink.open = Stdout_Open;
  sink.write = Stdout_Write;
  sink.pace = Stdout_Pace;
  sink.fault = &out.fault;
  const convert::Fit_Result fit = convert::Fit(r.source, r.fit_target, sink);
  report.size = out.bytes;
  return fit;
}

// The fit written under the output rule of every conversion (a name of its
// own until it is complete, the output folder, the same-file guard), and
// the line that says so as F9's.
convert::Conversion_Result Fit_Conversion(const Conversion_Request& r, const convert::Progress_Hook& hook) {
  const bool mel = r.fit_target.kind == convert::Fit_Kind::Mel;
  convert::Conversion_Result result;
  convert::Written_Output& w = result.written;
  // -O's name, or the game's own file that replace writes over.
  convert::Place_Output(result, r.source, r.output_dir, mel ? ".MEL" : ".MUS",
                        r.output.empty() ? r.output_path : r.output);
  Fit_Progress progress{&r, &hook};
  platform::Commit_Report report;
  const convert::Fit_Result fit = r.output == Standard_Stream
                                      ? Fit_To_Stdout(r, progress, report)
                                      : convert::Fit_To_File(r.source, r.fit_target, result.path, Fit_Pace,
                                                             &progress, &report);
  if (!fit.ok) {
    result.cause = fit.cause;
    result.failure = fit.failure;
    return result;
  }
  if (hook.block) hook.block(hook.context, r.source_bytes, r.source_bytes);
  result.ok = true;
  result.copied = r.source_bytes;
  w.done = true;
  w.replaced = report.replaced;
  w.bytes = report.size;
  result.leftovers_removed = report.leftovers_removed;
  w.channels = fit.channels;
  w.clipped = fit.clipped;
  w.rate = fit.rate;
  w.fit_note = r.fit_note;
  if (mel) {
    const convert::Mel_Header_Record& h = r.fit_target.header;
    w.header_bytes = sizeof h;
    w.random_rate = platform::Get(h.sample_rate) == convert::Random_Rate;
    if (w.random_rate) w.rate = 0;
    w.random_from = platform::Get(h.random_from);
    w.random_to = platform::Get(h.random_to);
  }
  return result;
}

}  // namespace

convert::Conversion_Result Plain_Conversion(const Conversion_Request& r, const convert::Progress_Hook& hook) {
  const platform::File_Handle in = r.source_open;
  if (!r.fit) {
    switch (r.command) {
      case Command::Wav_To_Mel:
        return convert::Convert_Wav_To_Mel(r.source, r.output_dir, r.mel, hook, r.blocks, r.output, in);
      case Command::Mel_To_Wav:
        return convert::Convert_Mel_To_Wav(r.source, r.output_dir, hook, &r.mel_header, r.blocks, r.output, in);
      case Command::Wav_To_Mus:
        return convert::Convert_Wav_To_Mus(r.source, r.output_dir, hook, r.blocks, r.output, in);
      case Command::Mus_To_Wav:
        return convert::Convert_Mus_To_Wav(r.source, r.output_dir, hook, r.blocks, r.output, in);
      default: break;
    }
  }
  // The fit decodes its source by its path; no other request converts.
  if (in != platform::No_File) platform::files->close(in);
  if (r.fit) return Fit_Conversion(r, hook);
  convert::Conversion_Result none;
  none.cause = convert::Cause_Text({});
  return none;
}

}  // namespace cli
