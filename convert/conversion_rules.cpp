#include "convert/conversion_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "convert/fit.h"
#include "convert/wav_chunks.h"
#include "platform/files/utf8.h"

namespace convert {

namespace {

constexpr size_t Base_Name_Characters = 8;
constexpr const char* No_Name = "NONAME";

// A failure the conversion found itself, waiting to be reported.
bool own_failure_set = false;
Failure own_failure;

}  // namespace

bool Fail_With(Failure f) {
  own_failure_set = true;
  own_failure = f;
  return false;
}

Failure Take_Failure() {
  const Failure f = own_failure_set ? own_failure : Step_Failure(platform::Last_Fault);
  own_failure_set = false;
  own_failure = Failure{};
  return f;
}

std::string Base_Name(const std::string& source) {
  const size_t slash = source.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // A name that starts with a full stop is a hidden file here, not a name
  // with an empty base: the full stops that lead it are dropped, so
  // ".hidden.wav" still names its output.
  while (start < source.size() && source[start] == '.') ++start;
  const size_t stop = std::min(source.find('.', start), source.size());
  const std::string_view base = std::string_view(source).substr(start, stop - start);
  std::string out;
  size_t count = 0;
  for (size_t i = 0; i < base.size() && count < Base_Name_Characters; ++count) {
    const size_t n = platform::Utf8_Length(base, i);
    out.append(base.substr(i, n));
    i += n;
  }
  // An output called only by its extension would be a hidden file, which
  // the user would not find; it gets a name that says it had none.
  if (out.empty()) out = No_Name;
  return out;
}

std::string Output_Name(const std::string& source, const std::string& extension) {
  return Base_Name(source) + extension;
}

std::string Output_Path(const std::string& out_dir, const std::string& name) {
  if (out_dir.empty()) return name;
  return out_dir.back() == '/' ? out_dir + name : out_dir + "/" + name;
}

std::unique_ptr<Block_Page[]> New_Block_Pages(size_t bytes) {
  return std::unique_ptr<Block_Page[]>(new (std::nothrow) Block_Page[bytes / sizeof(Block_Page)]);
}

uint8_t* Copy_Blocks(size_t bytes) {
  static std::unique_ptr<Block_Page[]> kept;
  static size_t kept_bytes = 0;
  if (bytes > kept_bytes) {
    kept = New_Block_Pages(bytes);
    kept_bytes = kept ? bytes : 0;
  }
  return Page_Bytes(kept);
}

bool Open_Source(const std::string& source) { return platform::files->open_read(source, In_File); }

bool Create_Output(const std::string& path) {
  own_failure_set = false;
  return platform::files->create(path, In_File, Out_File);
}

bool Start_Copy(Copy_Progress& progress, const Progress_Hook& hook, const Copy_Span& span) {
  const platform::File_Layer& fs = *platform::files;
  progress = Copy_Progress{};
  progress.hook = &hook;
  uint64_t size = 0;
  if (!fs.size(In_File, size)) return false;
  progress.data = size > span.position ? std::min(span.limit, size - span.position) : 0;
  progress.total = hook.measure_total ? progress.data : span.stated;
  progress.out_at = span.out_header;
  const uint64_t out_data = span.second_samples ? progress.data / 4 * 2 : progress.data;
  // A file system that cannot set blocks aside still takes the writes.
  const bool too_large = span.wav_output && progress.data > Max_Wav_Data;
  if (!too_large && !fs.reserve(Out_File, span.out_header + out_data) && platform::Last_Fault.error != EOPNOTSUPP &&
      platform::Last_Fault.error != ENOSYS)
    return false;
  if (hook.started) hook.started(hook.context, progress.total);
  return true;
}

bool Count_Read(Copy_Progress* progress, size_t n) {
  if (!progress) return true;
  const uint64_t before = progress->done;
  progress->done += n;
  if (progress->done / Break_Poll_Bytes == before / Break_Poll_Bytes) return true;
  const Progress_Hook& hook = *progress->hook;
  if (!hook.block || hook.block(hook.context, progress->done, progress->total)) return true;
  progress->stop = true;
  return Fail_With({Cause::Stopped, 0});
}

bool End_Copy(Copy_Progress* progress, bool ok) {
  if (!progress || progress->stop) return ok;
  const Progress_Hook& hook = *progress->hook;
  // Called after a failure too: a screen drops what was typed during the
  // copy either way.
  const bool go_on = !hook.block || hook.block(hook.context, progress->done, progress->total);
  if (ok && !go_on) {
    progress->stop = true;
    return Fail_With({Cause::Stopped, 0});
  }
  return ok;
}

bool Block_Copy(Copy_Progress& progress, uint32_t* byte_count) {
  const platform::File_Layer& fs = *platform::files;
  uint8_t* const block = Copy_Blocks(Block_Bytes);
  bool ok = block || Fail_With({Cause::System, ENOMEM});
  uint32_t count = byte_count ? *byte_count : 0;
  uint64_t left = progress.data;
  size_t n = Block_Bytes - size_t(progress.out_at % Block_Bytes);
  while (ok && left > 0) {
    n = size_t(std::min<uint64_t>(n, left));
    if (byte_count && n > Max_Wav_Data - count) {
      ok = Fail_With({Cause::Wav_Too_Large, 0});
      break;
    }
    ok = fs.read_exact(In_File, block, n) && fs.write(Out_File, block, n);
    if (!ok) break;
    count += uint32_t(n);
    left -= n;
    ok = Count_Read(&progress, n);
    n = Block_Bytes;
  }
  if (byte_count) *byte_count = count;
  return End_Copy(&progress, ok);
}

size_t Keep_Second_Samples(const uint8_t* __restrict in, size_t n, uint8_t* __restrict out) {
  // Whole frames only, byte by byte: the loop has no branch and no
  // dependence between frames, so the compiler turns it into vector
  // shuffles, and it is the same on a host of either byte order.
  const size_t frames = n / 4;
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = in[4 * i + 2];
    out[2 * i + 1] = in[4 * i + 3];
  }
  return frames * 2;
}

bool Second_Sample_Copy(Copy_Progress& progress) {
  constexpr size_t Half = Block_Bytes / 2;
  const platform::File_Layer& fs = *platform::files;
  uint8_t* const block = Copy_Blocks(Block_Bytes + Half);
  uint8_t* const mono = block ? block + Block_Bytes : nullptr;
  bool ok = block || Fail_With({Cause::System, ENOMEM});
  uint64_t left = progress.data;
  // Output headers are of even length, so a block is whole frames.
  size_t n = 2 * (Half - size_t(progress.out_at % Half));
  while (ok && left > 0) {
    n = size_t(std::min<uint64_t>(n, left));
    ok = fs.read_exact(In_File, block, n) && fs.write(Out_File, mono, Keep_Second_Samples(block, n, mono));
    if (!ok) break;
    left -= n;
    ok = Count_Read(&progress, n);
    n = Block_Bytes;
  }
  return End_Copy(&progress, ok);
}

bool Finish_Wav_Output(Wav_Header_Record& header, uint32_t byte_count, platform::Commit_Report* report) {
  const platform::File_Layer& fs = *platform::files;
  platform::Set(header.data_size, byte_count);
  if (!fs.seek(Out_File, 40) || !fs.write(Out_File, &header.data_size, 4)) return false;
  uint64_t size = 0;
  if (!fs.size(Out_File, size)) return false;
  // Only a file changed behind the program's back can be shorter than its
  // header or longer than the count allows; no size is made up for it.
  if (size < 8 || size - 8 > UINT32_MAX) return Fail_With({});
  platform::Set(header.riff_size, uint32_t(size - 8));
  if (!fs.seek(Out_File, 4) || !fs.write(Out_File, &header.riff_size, 4)) return false;
  return Close_Both(report);
}

bool Close_Both(platform::Commit_Report* report) {
  const platform::File_Layer& fs = *platform::files;
  // A close releases its handle whatever it reports.
  const bool in_ok = fs.close(In_File);
  In_File = platform::No_File;
  if (!in_ok) return false;
  platform::Commit_Report kept;
  const bool out_ok = fs.commit(Out_File, report ? *report : kept);
  Out_File = platform::No_File;
  return out_ok;
}

void Build_Wav_Header(Wav_Header_Record& header, uint16_t channels, uint32_t rate) {
  header = Wav_Header_Record{};
  std::memcpy(header.riff, "RIFF", 4);
  std::memcpy(header.wave, "WAVE", 4);
  std::memcpy(header.fmt, "fmt ", 4);
  std::memcpy(header.data, "data", 4);
  platform::Set(header.fmt_size, 16);
  platform::Set(header.format_tag, 1);
  platform::Set(header.channels, channels);
  platform::Set(header.sample_rate, rate);
  platform::Set(header.byte_rate, uint32_t(channels) * rate * 2u);
  platform::Set(header.block_align, uint16_t(channels * 2));
  platform::Set(header.bits_per_sample, 16);
}

void Abandon_Both() {
  own_failure_set = false;
  const platform::File_Layer& fs = *platform::files;
  if (In_File != platform::No_File) fs.close(In_File);
  In_File = platform::No_File;
  if (Out_File != platform::No_File) fs.abandon(Out_File);
  Out_File = platform::No_File;
}

void Stop_Result(Conversion_Result& r) { Stop_Result(r, Take_Failure()); }

void Stop_Result(Conversion_Result& r, Failure f) {
  Abandon_Both();
  Refuse_Result(r, f);
}

void Refuse_Result(Conversion_Result& r, Failure f) {
  r.ok = false;
  r.failure = f;
  r.stopped = f.cause == Cause::Stopped;
  r.cause = Cause_Text(f);
  r.written = Written_Output{};
}

void Commit_Result(Conversion_Result& r, const platform::Commit_Report& report) {
  r.ok = true;
  r.written.done = true;
  r.written.replaced = report.replaced;
  r.written.bytes = report.size;
}

bool Find_Wav_Data(Conversion_Result& r) {
  r.wav_layout_set = true;
  if (!Read_Wav_Chunks(In_File, r.wav_header, r.wav_layout)) {
    Stop_Result(r, Wav_Read_Failure(r.wav_layout.fault, platform::Last_Fault, false));
    return false;
  }
  r.wav_header_set = true;
  if (!Seek_To_Data(In_File, r.wav_layout)) {
    Stop_Result(r);
    return false;
  }
  return true;
}

void Copy_Into_Wav(Conversion_Result& r, Copy_Progress& progress) {
  uint32_t byte_count = 0;
  platform::Commit_Report report;
  const bool copied = Block_Copy(progress, &byte_count);
  r.copied = progress.done;
  if (!copied || !Finish_Wav_Output(r.wav_header, byte_count, &report)) return Stop_Result(r);
  Commit_Result(r, report);
}

std::string Written_Text(const Written_Output& w) {
  std::string seconds;
  if (!w.random_rate && w.rate != 0) {
    const uint64_t samples = w.bytes > w.header_bytes ? w.bytes - w.header_bytes : 0;
    const uint64_t per_second = uint64_t(w.rate) * w.channels * 2;
    // Hundredths of a second, rounded half up; exact in whole numbers for
    // any file a disk can hold.
    const uint64_t hundredths = (samples * 200 / per_second + 1) / 2;
    const std::string cents = std::to_string(hundredths % 100);
    seconds = std::to_string(hundredths / 100) + "." + (cents.size() < 2 ? "0" : "") + cents + " sec";
  }
  std::string text = (w.replaced ? "Replaced " : "Wrote ") + w.name + ": ";
  const bool noted = !w.fit_note.empty();
  if (noted && !seconds.empty()) text += seconds + ", ";
  if (!noted) text += std::to_string(w.bytes) + " bytes, ";
  if (w.random_rate) {
    text += "random " + std::to_string(w.random_from) + "-" + std::to_string(w.random_to) + " Hz";
  } else {
    text += std::to_string(w.rate) + " Hz";
  }
  text += w.channels == 2 ? " stereo" : " mono";
  if (!noted && !seconds.empty()) text += ", " + seconds;
  if (noted) text += ", " + w.fit_note;
  if (w.clipped != 0) text += ", " + Clip_Note(w.clipped);
  return text;
}

}  // namespace convert
