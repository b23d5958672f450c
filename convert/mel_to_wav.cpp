#include "convert/mel_to_wav.h"

namespace convert {

// Placeholder until this conversion lands.
void Mel_To_Wav_Screen() {}
void Mel_To_Wav() {}

}  // namespace convert
