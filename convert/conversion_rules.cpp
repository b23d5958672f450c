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

}  // namespace

Conversion_Files::~Conversion_Files() { Abandon_Both(*this); }

bool Did(Conversion_Files& c, const platform::File_Step& step) {
  if (!step) c.fault = step.fault;
  return step.ok;
}

bool Fail_With(Conversion_Files& c, Failure f) {
  c.own_failure_set = true;
  c.own_failure = f;
  return false;
}

Failure Take_Failure(Conversion_Files& c) {
  const Failure f = c.own_failure_set ? c.own_failure : Step_Failure(c.fault);
  c.own_failure_set = false;
  c.own_failure = Failure{};
  c.fault = platform::File_Fault{};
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

void Place_Output(Conversion_Result& r, const std::string& source, const std::string& out_dir,
                  const char* extension, const std::string& output) {
  if (output.empty()) {
    r.written.name = Output_Name(source, extension);
    r.path = Output_Path(out_dir, r.written.name);
    return;
  }
  r.path = output;
  const size_t slash = output.rfind('/');
  r.written.name = slash == std::string::npos ? output : output.substr(slash + 1);
}

std::unique_ptr<Block_Page[]> New_Block_Pages(size_t bytes) {
  return std::unique_ptr<Block_Page[]>(new (std::nothrow) Block_Page[bytes / sizeof(Block_Page)]);
}

uint8_t* Copy_Blocks(Conversion_Files& c, size_t bytes) { return Copy_Blocks_Of(*c.blocks, bytes); }

uint8_t* Copy_Blocks_Of(Block_Memory& kept, size_t bytes) {
  if (bytes > kept.bytes) {
    kept.pages = New_Block_Pages(bytes);
    kept.bytes = kept.pages ? bytes : 0;
  }
  return Page_Bytes(kept.pages);
}

bool Open_Source(Conversion_Files& c, const std::string& source) {
  if (c.in != platform::No_File) return Did(c, platform::files->seek(c.in, 0));
  return Did(c, platform::files->open_read(source, c.in));
}

bool Source_Fits_Wav(Conversion_Files& c, uint64_t skipped, uint32_t* data) {
  uint64_t size = 0;
  if (!Did(c, platform::files->size(c.in, size))) return false;
  const uint64_t samples = size > skipped ? size - skipped : 0;
  if (samples > Max_Wav_Data) return Fail_With(c, {Cause::Wav_Too_Large, 0});
  if (data) *data = uint32_t(samples);
  return true;
}

void Set_Wav_Sizes(Wav_Header_Record& header, uint32_t data) {
  platform::Set(header.data_size, data);
  platform::Set(header.riff_size, uint32_t(sizeof header - 8 + uint64_t(data) + (data & 1)));
}

bool Create_Output(Conversion_Files& c, const std::string& path) {
  c.own_failure_set = false;
  const platform::File_Step made = platform::files->create(path, c.in, c.out);
  // The link refused is named by the output's own name.
  if (!made && made.fault.refusal == platform::File_Refusal::Foreign_Link)
    return Fail_With(c, {Cause::Foreign_Link, 0, 0, path});
  return Did(c, made);
}

bool Start_Copy(Conversion_Files& c, Copy_Progress& progress, const Progress_Hook& hook, const Copy_Span& span) {
  const platform::File_Layer& fs = *platform::files;
  progress = Copy_Progress{};
  progress.files = &c;
  progress.hook = &hook;
  uint64_t size = 0;
  if (!Did(c, fs.size(c.in, size))) return false;
  progress.data = size > span.position ? std::min(span.limit, size - span.position) : 0;
  progress.total = hook.measure_total ? progress.data : span.stated;
  progress.out_at = span.out_header;
  const uint64_t out_data = span.second_samples ? progress.data / 4 * 2 : progress.data;
  // A file system that cannot set blocks aside still takes the writes.
  const bool too_large = span.wav_output && progress.data > Max_Wav_Data;
  // Under a block, the blocks set aside save the file system nothing: the
  // one write asks for them all at once anyway.
  if (!too_large && span.out_header + out_data >= Block_Bytes) {
    const platform::File_Step reserved = fs.reserve(c.out, span.out_header + out_data);
    if (!reserved && reserved.fault.error != EOPNOTSUPP && reserved.fault.error != ENOSYS) return Did(c, reserved);
  }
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
  return Fail_With(*progress->files, {Cause::Stopped, 0});
}

bool End_Copy(Copy_Progress* progress, bool ok) {
  if (!progress || progress->stop) return ok;
  const Progress_Hook& hook = *progress->hook;
  // Called after a failure too: a screen drops what was typed during the
  // copy either way.
  const bool go_on = !hook.block || hook.block(hook.context, progress->done, progress->total);
  if (ok && !go_on) {
    progress->stop = true;
    return Fail_With(*progress->files, {Cause::Stopped, 0});
  }
  return ok;
}

bool Block_Copy(Copy_Progress& progress, uint32_t* byte_count) {
  const platform::File_Layer& fs = *platform::files;
  Conversion_Files& c = *progress.files;
  uint8_t* const block = Copy_Blocks(c, Block_Bytes);
  bool ok = block || Fail_With(c, {Cause::System, ENOMEM});
  uint32_t count = byte_count ? *byte_count : 0;
  uint64_t left = progress.data;
  size_t n = Block_Bytes - size_t(progress.out_at % Block_Bytes);
  while (ok && left > 0) {
    n = size_t(std::min<uint64_t>(n, left));
    if (byte_count && n > Max_Wav_Data - count) {
      ok = Fail_With(c, {Cause::Wav_Too_Large, 0});
      break;
    }
    ok = Did(c, fs.read_exact(c.in, block, n)) && Did(c, fs.write(c.out, block, n));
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
  Conversion_Files& c = *progress.files;
  uint8_t* const block = Copy_Blocks(c, Block_Bytes + Half);
  uint8_t* const mono = block ? block + Block_Bytes : nullptr;
  bool ok = block || Fail_With(c, {Cause::System, ENOMEM});
  uint64_t left = progress.data;
  // Output headers are of even length, so a block is whole frames.
  size_t n = 2 * (Half - size_t(progress.out_at % Half));
  while (ok && left > 0) {
    n = size_t(std::min<uint64_t>(n, left));
    ok = Did(c, fs.read_exact(c.in, block, n)) && Did(c, fs.write(c.out, mono, Keep_Second_Samples(block, n, mono)));
    if (!ok) break;
    left -= n;
    ok = Count_Read(&progress, n);
    n = Block_Bytes;
  }
  return End_Copy(&progress, ok);
}

bool Finish_Wav_Output(Conversion_Files& c, Wav_Header_Record& header, uint32_t byte_count,
                       platform::Commit_Report* report) {
  const platform::File_Layer& fs = *platform::files;
  // A chunk of an odd size is followed by a pad byte, which its size does
  // not count and the RIFF size does.
  static const uint8_t pad = 0;
  if ((byte_count & 1) &&
      (!Did(c, fs.seek(c.out, sizeof header + uint64_t(byte_count))) || !Did(c, fs.write(c.out, &pad, 1))))
    return false;
  // The header written with the source's size holds the sizes already when
  // the copy moved as many bytes as that size said.
  if (platform::Get(header.data_size) == byte_count &&
      platform::Get(header.riff_size) == sizeof header - 8 + uint64_t(byte_count) + (byte_count & 1))
    return Close_Both(c, report);
  platform::Set(header.data_size, byte_count);
  if (!Did(c, fs.seek(c.out, 40)) || !Did(c, fs.write(c.out, &header.data_size, 4))) return false;
  uint64_t size = 0;
  if (!Did(c, fs.size(c.out, size))) return false;
  // Only a file changed behind the program's back can be shorter than its
  // header or longer than the count allows; no size is made up for it.
  if (size < 8 || size - 8 > UINT32_MAX) return Fail_With(c, {});
  platform::Set(header.riff_size, uint32_t(size - 8));
  if (!Did(c, fs.seek(c.out, 4)) || !Did(c, fs.write(c.out, &header.riff_size, 4))) return false;
  return Close_Both(c, report);
}

bool Close_Both(Conversion_Files& c, platform::Commit_Report* report) {
  const platform::File_Layer& fs = *platform::files;
  // A close releases its handle whatever it reports.
  const platform::File_Step in_ok = fs.close(c.in);
  c.in = platform::No_File;
  if (!Did(c, in_ok)) return false;
  platform::Commit_Report kept;
  const platform::File_Step out_ok = fs.commit(c.out, report ? *report : kept);
  c.out = platform::No_File;
  return Did(c, out_ok);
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

void Abandon_Both(Conversion_Files& c) {
  c.own_failure_set = false;
  const platform::File_Layer& fs = *platform::files;
  if (c.in != platform::No_File) fs.close(c.in);
  c.in = platform::No_File;
  if (c.out != platform::No_File) fs.abandon(c.out);
  c.out = platform::No_File;
}

void Stop_Result(Conversion_Files& c, Conversion_Result& r) { Stop_Result(c, r, Take_Failure(c)); }

void Stop_Result(Conversion_Files& c, Conversion_Result& r, Failure f) {
  Abandon_Both(c);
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
  r.leftovers_removed = report.leftovers_removed;
}

bool Find_Wav_Data(Conversion_Files& c, Conversion_Result& r) {
  r.wav_layout_set = true;
  platform::File_Fault step{};
  if (!Read_Wav_Chunks(c.in, r.wav_header, r.wav_layout, step)) {
    Stop_Result(c, r, Wav_Read_Failure(r.wav_layout.fault, step, false, r.wav_layout.fault_at));
    return false;
  }
  r.wav_header_set = true;
  if (!Did(c, Seek_To_Data(c.in, r.wav_layout))) {
    Stop_Result(c, r);
    return false;
  }
  return true;
}

void Copy_Into_Wav(Conversion_Files& c, Conversion_Result& r, Copy_Progress& progress) {
  uint32_t byte_count = 0;
  platform::Commit_Report report;
  const bool copied = Block_Copy(progress, &byte_count);
  r.copied = progress.done;
  if (!copied || !Finish_Wav_Output(c, r.wav_header, byte_count, &report)) return Stop_Result(c, r);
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
