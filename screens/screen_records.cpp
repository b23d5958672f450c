/*
 * Defines the records the screens share, with their start-up values.
 */
#include "screens/screen_records.h"

namespace convert {

Wav_Header_Record Wav_Header{};
Wav_Layout_Record Wav_Layout{};
Mel_Header_Record Mel_Header{};
std::string Source_Name;
bool Open_Failed = false;

// A record added above needs its line here, or its old value survives.
void Reset_Records() {
  Wav_Header = Wav_Header_Record{};
  Wav_Layout = Wav_Layout_Record{};
  Mel_Header = Mel_Header_Record{};
  Source_Name.clear();
  Open_Failed = false;
}

}  // namespace convert
