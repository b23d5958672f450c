// The four menu handlers: choose the source in the picker, then run the
// matching converter screen when a file was chosen.
#pragma once

namespace shell {

void Select_Wav_To_Mel();
void Select_Mel_To_Wav();
void Select_Wav_To_Mus();
void Select_Mus_To_Wav();

}  // namespace shell
