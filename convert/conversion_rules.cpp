#include "convert/conversion_rules.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "convert/records.h"
#include "frame/message_boxes.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "toolkit/screen.h"

namespace convert {

namespace {

constexpr size_t Base_Name_Characters = 8;
constexpr const char* No_Name = "NONAME";

// A failure the conversion found itself, waiting to be reported.
bool own_failure_set = false;
Failure own_failure;

// The failure to report now: the conversion's own if it found one, else the
// file layer's record of the step that failed. Taking it clears the own.
Failure Take_Failure() {
  const Failure f = own_failure_set ? own_failure : Step_Failure(platform::Last_Fault);
  own_failure_set = false;
  own_failure = Failure{};
  return f;
}

}  // namespace

Written_Output Written;

bool Fail_With(Failure f) {
  own_failure_set = true;
  own_failure = f;
  return false;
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

void Pre_Read(bool (*read)()) {
  const platform::File_Layer& fs = *platform::files;
  Open_Failed = false;
  own_failure_set = false;
  bool ok = fs.open_read(Source_Name, In_File);
  // When the open failed there is nothing to read or close. The cause is
  // taken at the first failure, before a close can record one of its own.
  Failure failure;
  if (!ok) failure = Take_Failure();
  if (ok) {
    if (read && !read()) {
      ok = false;
      failure = Take_Failure();
    }
    if (!fs.close(In_File) && ok) {
      ok = false;
      failure = Take_Failure();
    }
  }
  In_File = platform::No_File;
  if (!ok) {
    frame::Io_Error_Box(Cause_Text(failure));
    Open_Failed = true;
  }
}

bool Open_Source() {
  return platform::files->open_read(Source_Name, In_File);
}

bool Create_Output(const std::string& name) {
  own_failure_set = false;
  Written = Written_Output{};
  Written.name = name;
  return platform::files->create(name, In_File, Out_File);
}

void Pace_Copy(size_t& since_poll, size_t n) {
  since_poll += n;
  if (since_poll >= Break_Poll_Bytes) {
    since_poll = 0;
    toolkit::Poll_Break();
  }
}

bool Block_Copy(uint32_t* byte_count, uint64_t limit) {
  // The steps and the handles are taken once: nothing a step does can
  // change them, and the compiler cannot know that across the calls.
  const platform::File_Layer& fs = *platform::files;
  const auto at_end = fs.at_end;
  const auto read_up_to = fs.read_up_to;
  const auto write = fs.write;
  const platform::File_Handle in = In_File, out = Out_File;
  uint32_t count = byte_count ? *byte_count : 0;
  uint64_t left = limit;
  size_t since_poll = 0;
  bool ok = false;
  for (;;) {
    // The end test comes first, so that data running to the end of the
    // file takes the same steps whether or not it has a limit.
    bool end = false;
    if (!at_end(in, end)) break;
    if (end || left == 0) {
      ok = true;
      break;
    }
    size_t n = 0;
    if (!read_up_to(in, Copy_Block, left < sizeof Copy_Block ? size_t(left) : sizeof Copy_Block, n)) break;
    if (byte_count && n > Max_Wav_Data - count) {
      Fail_With({Cause::Wav_Too_Large, 0});
      break;
    }
    if (!write(out, Copy_Block, n)) break;
    count += uint32_t(n);
    left -= n;
    Pace_Copy(since_poll, n);
  }
  // What was typed during a copy too short for a look of its own goes too.
  toolkit::Poll_Break();
  if (byte_count) *byte_count = count;
  return ok;
}

bool Finish_Wav_Output(uint32_t byte_count) {
  const platform::File_Layer& fs = *platform::files;
  platform::Set(Wav_Header.data_size, byte_count);
  if (!fs.seek(Out_File, 40) || !fs.write(Out_File, &Wav_Header.data_size, 4)) return false;
  uint64_t size = 0;
  if (!fs.size(Out_File, size)) return false;
  // Only a file changed behind the program's back can be shorter than its
  // header or longer than the count allows; no size is made up for it.
  if (size < 8 || size - 8 > UINT32_MAX) return Fail_With({});
  platform::Set(Wav_Header.riff_size, uint32_t(size - 8));
  if (!fs.seek(Out_File, 4) || !fs.write(Out_File, &Wav_Header.riff_size, 4)) return false;
  return Close_Both();
}

bool Close_Both() {
  const platform::File_Layer& fs = *platform::files;
  // A close releases its handle whatever it reports.
  const bool in_ok = fs.close(In_File);
  In_File = platform::No_File;
  if (!in_ok) return false;
  platform::Commit_Report report;
  const bool out_ok = fs.commit(Out_File, report);
  Out_File = platform::No_File;
  if (out_ok) {
    Written.done = true;
    Written.replaced = report.replaced;
    Written.bytes = report.size;
  }
  return out_ok;
}

void Build_Wav_Header(uint16_t channels, uint32_t rate) {
  Wav_Header = Wav_Header_Record{};
  std::memcpy(Wav_Header.riff, "RIFF", 4);
  std::memcpy(Wav_Header.wave, "WAVE", 4);
  std::memcpy(Wav_Header.fmt, "fmt ", 4);
  std::memcpy(Wav_Header.data, "data", 4);
  platform::Set(Wav_Header.fmt_size, 16);
  platform::Set(Wav_Header.format_tag, 1);
  platform::Set(Wav_Header.channels, channels);
  platform::Set(Wav_Header.sample_rate, rate);
  platform::Set(Wav_Header.byte_rate, uint32_t(channels) * rate * 2u);
  platform::Set(Wav_Header.block_align, uint16_t(channels * 2));
  platform::Set(Wav_Header.bits_per_sample, 16);
  Written.header_bytes = sizeof Wav_Header;
  Written.rate = rate;
  Written.channels = channels;
}

void Stop_Conversion() { Stop_Conversion(Take_Failure()); }

void Stop_Conversion(Failure f) {
  own_failure_set = false;
  const platform::File_Layer& fs = *platform::files;
  if (In_File != platform::No_File) fs.close(In_File);
  In_File = platform::No_File;
  if (Out_File != platform::No_File) fs.abandon(Out_File);
  Out_File = platform::No_File;
  Written = Written_Output{};
  frame::Io_Error_Box(Cause_Text(f));
  Open_Failed = true;
}

std::string Written_Text(const Written_Output& w) {
  std::string text = (w.replaced ? "Replaced " : "Wrote ") + w.name + ": " + std::to_string(w.bytes) + " bytes, ";
  if (w.random_rate) {
    text += "random " + std::to_string(w.random_from) + "-" + std::to_string(w.random_to) + " Hz";
  } else {
    text += std::to_string(w.rate) + " Hz";
  }
  text += w.channels == 2 ? " stereo" : " mono";
  if (!w.random_rate && w.rate != 0) {
    const uint64_t samples = w.bytes > w.header_bytes ? w.bytes - w.header_bytes : 0;
    const uint64_t per_second = uint64_t(w.rate) * w.channels * 2;
    // Hundredths of a second, rounded half up; exact in whole numbers for
    // any file a disk can hold.
    const uint64_t hundredths = (samples * 200 / per_second + 1) / 2;
    const std::string cents = std::to_string(hundredths % 100);
    text += ", " + std::to_string(hundredths / 100) + "." + (cents.size() < 2 ? "0" : "") + cents + " sec";
  }
  return text;
}

}  // namespace convert
