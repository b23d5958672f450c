#include "convert/wav_to_mel.h"

namespace convert {

// Placeholder until this conversion lands.
void Wav_To_Mel_Screen() {}
void Wav_To_Mel() {}

}  // namespace convert
