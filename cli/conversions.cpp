/*
 * Picks one of the four converters by the request's command, passing MEL header values just where
 * that direction takes them; any other command yields a default result whose cause text is filled
 * in.
 */
#include "cli/conversions.h"

namespace cli {

convert::Conversion_Result Plain_Conversion(const Conversion_Request& r, const convert::Progress_Hook& hook) {
  switch (r.command) {
    case Command::Wav_To_Mel: return convert::Convert_Wav_To_Mel(r.source, r.output_dir, r.mel, hook);
    case Command::Mel_To_Wav: return convert::Convert_Mel_To_Wav(r.source, r.output_dir, hook, &r.mel_header);
    case Command::Wav_To_Mus: return convert::Convert_Wav_To_Mus(r.source, r.output_dir, hook);
    case Command::Mus_To_Wav: return convert::Convert_Mus_To_Wav(r.source, r.output_dir, hook);
    default: break;
  }
  convert::Conversion_Result none;
  none.cause = convert::Cause_Text({});
  return none;
}

}  // namespace cli
