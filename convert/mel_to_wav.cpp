// MEL to WAV: a canonical mono WAV at the MEL's rate, the samples unchanged.
#include <cstring>

#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/records.h"
#include "platform/files/files.h"

namespace convert {

bool Mel_Rate_Converts(int32_t rate) { return rate == Random_Rate || (rate >= 0 && rate < (1 << 30)); }

Conversion_Result Convert_Mel_To_Wav(const std::string& source, const std::string& out_dir,
                                     const Progress_Hook& hook, const Mel_Header_Record* pre_read,
                                     Block_Memory* blocks,
                                     const std::string& output, platform::File_Handle opened) {
  Conversion_Files c(blocks);
  c.in = opened;
  Conversion_Result r;
  Place_Output(r, source, out_dir, ".WAV", output);
  Mel_Header_Record first{};
  if (!pre_read) {
    const Header_Read read = Read_Mel_Source(source, first);
    if (!read.ok) {
      Refuse_Result(r, read.failure);
      return r;
    }
    pre_read = &first;
  }
  int32_t rate = platform::Get(pre_read->sample_rate);
  // A rate no WAV header can state stops the conversion before any file is
  // touched, so nothing is left half made.
  if (!Mel_Rate_Converts(rate)) {
    Refuse_Result(r, Failure{Cause::Mel_Rate_Unstated, 0});
    return r;
  }
  uint32_t data = 0;
  if (!Open_Source(c, source) || !Source_Fits_Wav(c, sizeof(Mel_Header_Record), &data) ||
      !Create_Output(c, r.path)) {
    Stop_Result(c, r);
    return r;
  }
  if (rate == Random_Rate) rate = Random_Rate_Wav;
  Build_Wav_Header(r.wav_header, 1, uint32_t(rate));
  Set_Wav_Sizes(r.wav_header, data);
  r.wav_header_set = true;
  r.written.header_bytes = sizeof r.wav_header;
  r.written.rate = uint32_t(rate);
  r.written.channels = 1;
  if (!Did(c, platform::files->write(c.out, &r.wav_header, sizeof r.wav_header))) {
    Stop_Result(c, r);
    return r;
  }
  // Steps over the source's header; what it holds now is the caller's to
  // keep (its head and tail go into later MEL outputs).
  if (!Did(c, platform::files->read_exact(c.in, &r.mel_header, sizeof r.mel_header))) {
    Stop_Result(c, r);
    return r;
  }
  r.mel_header_set = true;
  Copy_Progress progress;
  if (!Start_Copy(c, progress, hook, {sizeof r.mel_header, UINT64_MAX, 0, sizeof r.wav_header, false, true})) {
    Stop_Result(c, r);
    return r;
  }
  Copy_Into_Wav(c, r, progress);
  return r;
}

}  // namespace convert
