#include "convert/mus_to_wav.h"

namespace convert {

// Placeholder until this conversion lands.
void Mus_To_Wav_Screen() {}
void Mus_To_Wav() {}

}  // namespace convert
