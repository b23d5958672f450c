// MUS to WAV: a canonical WAV at 22050 Hz, stereo for the game's PLAY music
// by the source's name, the samples unchanged.
#include <string>
#include <vector>

#include "convert/conversion_rules.h"
#include "convert/conversions.h"
#include "convert/records.h"
#include "platform/files/files.h"
#include "platform/files/utf8.h"

namespace convert {

namespace {

constexpr uint32_t Mus_Rate = 22050;

// A POSIX file system keeps the case a name was made in, and the PC's file
// system showed every name in upper case: xxplay.mus is the XXPLAY.MUS of
// the PC, so the letters match in either case. Only these four ASCII
// letters can match; a character beyond ASCII never does.
bool Play_At(const std::vector<std::string>& chars, size_t from) {
  static constexpr char Play[4] = {'P', 'L', 'A', 'Y'};
  if (chars.size() < from + 4) return false;
  for (size_t k = 0; k < 4; ++k) {
    const std::string& c = chars[from + k];
    if (c.size() != 1 || (c[0] != Play[k] && c[0] != Play[k] + ('a' - 'A'))) return false;
  }
  return true;
}

}  // namespace

uint16_t Stereo_Name_Rule(const std::string& source) {
  const std::vector<std::string> chars = platform::Utf8_Characters(Base_Name(source));
  return Play_At(chars, 1) || Play_At(chars, 2) ? 2 : 1;
}

Conversion_Result Convert_Mus_To_Wav(const std::string& source, const std::string& out_dir,
                                     const Progress_Hook& hook, Block_Memory* blocks,
                                     const std::string& output, platform::File_Handle opened) {
  Conversion_Files c(blocks);
  c.in = opened;
  Conversion_Result r;
  Place_Output(r, source, out_dir, ".WAV", output);
  uint32_t data = 0;
  if (!Open_Source(c, source) || !Source_Fits_Wav(c, 0, &data) || !Create_Output(c, r.path)) {
    Stop_Result(c, r);
    return r;
  }
  const uint16_t channels = Stereo_Name_Rule(source);
  Build_Wav_Header(r.wav_header, channels, Mus_Rate);
  Set_Wav_Sizes(r.wav_header, data);
  r.wav_header_set = true;
  r.written.header_bytes = sizeof r.wav_header;
  r.written.rate = Mus_Rate;
  r.written.channels = channels;
  if (!Did(c, platform::files->write(c.out, &r.wav_header, sizeof r.wav_header))) {
    Stop_Result(c, r);
    return r;
  }
  Copy_Progress progress;
  if (!Start_Copy(c, progress, hook, {0, UINT64_MAX, 0, sizeof r.wav_header, false, true})) {
    Stop_Result(c, r);
    return r;
  }
  Copy_Into_Wav(c, r, progress);
  return r;
}

}  // namespace convert
