// The run-wide records of the screens: what the last pre-read or
// conversion run from a screen read and wrote, which the next screen shows
// and carries on (a MEL header's head and tail go into later outputs).
// Each lives for the whole run; tests put them back to their start-up state
// with Reset_Records. Nothing below the screens keeps such a record: the
// conversions return what they read, and the screens fill these from it.
#pragma once
#include <string>

#include "convert/records.h"

namespace convert {

extern Wav_Header_Record Wav_Header;
extern Wav_Layout_Record Wav_Layout;
extern Mel_Header_Record Mel_Header;

// The chosen source's whole name as the picker returned it.
extern std::string Source_Name;
// True after a failed pre-read or a conversion stopped by a failed file step
// (the I/O error box has then been shown).
extern bool Open_Failed;

// Zero-fills the headers and clears the rest, as at start-up.
void Reset_Records();

}  // namespace convert
