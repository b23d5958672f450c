// WAV to MUS: the source's data chunk, byte for byte, with no header.
#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/records.h"
#include "platform/files/files.h"

namespace convert {

Conversion_Result Convert_Wav_To_Mus(const std::string& source, const std::string& out_dir,
                                     const Progress_Hook& hook, Block_Memory* blocks,
                                     const std::string& output, platform::File_Handle opened) {
  Conversion_Files c(blocks);
  c.in = opened;
  Conversion_Result r;
  Place_Output(r, source, out_dir, ".MUS", output);
  if (!Open_Source(c, source) || !Create_Output(c, r.path)) {
    Stop_Result(c, r);
    return r;
  }
  // What the game and MUS to WAV make of the output: 22050 Hz, stereo by
  // its name.
  r.written.rate = 22050;
  r.written.channels = Stereo_Name_Rule(r.written.name);
  // Finds the data chunk again; nothing else of the header plays a part.
  if (!Find_Wav_Data(c, r)) return r;
  const uint64_t limit = r.wav_layout.data_bytes;
  Copy_Progress progress;
  if (!Start_Copy(c, progress, hook, {r.wav_layout.data_offset, limit, limit != UINT64_MAX ? limit : 0, 0, false})) {
    Stop_Result(c, r);
    return r;
  }
  platform::Commit_Report report;
  const bool copied = Block_Copy(progress);
  r.copied = progress.done;
  if (!copied || !Close_Both(c, &report)) {
    Stop_Result(c, r);
    return r;
  }
  Commit_Result(r, report);
  return r;
}

}  // namespace convert
