// WAV to MEL: the MEL header, then a 16-bit source's samples, the second
// channel of a stereo one.
#include <algorithm>

#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/records.h"
#include "convert/wav_chunks.h"
#include "platform/files/files.h"

namespace convert {

// The game picks the rate itself when either end of the random range is
// above 1; the range is written as the user left it either way.
Mel_Header_Record Mel_Header_Of(const Mel_Values& v) {
  Mel_Header_Record h;
  platform::Set(h.head, v.head);
  platform::Set(h.sample_rate, v.random_from > 1 || v.random_to > 1 ? Random_Rate : v.sample_rate);
  platform::Set(h.random_from, v.random_from);
  platform::Set(h.random_to, v.random_to);
  platform::Set(h.repeat_time, v.repeat_time);
  platform::Set(h.tail, v.tail);
  return h;
}

void Take_Mel_Header(Conversion_Result& r, const Mel_Values& values) {
  r.mel_header = Mel_Header_Of(values);
  r.mel_header_set = true;
  Written_Output& w = r.written;
  w.header_bytes = sizeof r.mel_header;
  w.random_rate = platform::Get(r.mel_header.sample_rate) == Random_Rate;
  w.rate = uint32_t(std::max(platform::Get(r.mel_header.sample_rate), 0));
  w.random_from = values.random_from;
  w.random_to = values.random_to;
}

bool Mel_Takes(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  const uint16_t channels = platform::Get(header.channels);
  return platform::Get(header.bits_per_sample) == 16 && (channels == 1 || channels == 2) && Says_Pcm(header, layout);
}

bool Says_Pcm(const Wav_Header_Record& header, const Wav_Layout_Record& layout) {
  // A MEL of a float's or a codec's bytes is noise to the game. A file that
  // is no WAV file says nothing: its first 44 bytes are taken as they are.
  if (!layout.chunked) return true;
  return layout.extensible ? !Sub_Format_Not_Pcm(layout) : platform::Get(header.format_tag) == 1;
}

Conversion_Result Convert_Wav_To_Mel(const std::string& source, const std::string& out_dir,
                                     const Mel_Values& values, const Progress_Hook& hook, Block_Memory* blocks,
                                     const std::string& output, platform::File_Handle opened) {
  Conversion_Files c(blocks);
  c.in = opened;
  Conversion_Result r;
  Place_Output(r, source, out_dir, ".MEL", output);
  if (!Open_Source(c, source) || !Create_Output(c, r.path)) {
    Stop_Result(c, r);
    return r;
  }
  Take_Mel_Header(r, values);
  if (!Did(c, platform::files->write(c.out, &r.mel_header, sizeof r.mel_header))) {
    Stop_Result(c, r);
    return r;
  }
  if (!Find_Wav_Data(c, r)) return r;
  // Callers refuse a source a MEL cannot take before they come here, so one
  // that is refused now has changed since they looked at it. A MEL of the
  // header alone would be a broken sound for the game: nothing is written.
  if (!Mel_Takes(r.wav_header, r.wav_layout)) {
    Stop_Result(c, r, Failure{Cause::Source_Changed, 0});
    return r;
  }
  const uint64_t limit = r.wav_layout.data_bytes;
  const bool stereo = platform::Get(r.wav_header.channels) == 2;
  Copy_Progress progress;
  if (!Start_Copy(c, progress, hook,
                  {r.wav_layout.data_offset, limit, limit != UINT64_MAX ? limit : 0, sizeof r.mel_header, stereo})) {
    Stop_Result(c, r);
    return r;
  }
  const bool moved = stereo ? Second_Sample_Copy(progress) : Block_Copy(progress);
  r.copied = progress.done;
  platform::Commit_Report report;
  if (!moved || !Close_Both(c, &report)) {
    Stop_Result(c, r);
    return r;
  }
  Commit_Result(r, report);
  return r;
}

}  // namespace convert
