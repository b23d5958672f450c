#include "shell/select_source.h"

namespace shell {

// Not bound yet: the picker comes next.
void Select_Wav_To_Mel() {}
void Select_Mel_To_Wav() {}
void Select_Wav_To_Mus() {}
void Select_Mus_To_Wav() {}

}  // namespace shell
