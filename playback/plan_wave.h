// The samples of a play plan as the waveform view reads them: what F8
// plays is what F7 shows.
#pragma once
#include "convert/waveform.h"
#include "playback/playback.h"

namespace convert {

Wave_Source Wave_Source_Of(const Play_Plan& plan);

}  // namespace convert
