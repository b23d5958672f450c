#include "convert/wav_to_mus.h"

namespace convert {

// Placeholder until this conversion lands.
void Wav_To_Mus_Screen() {}
void Wav_To_Mus() {}

}  // namespace convert
