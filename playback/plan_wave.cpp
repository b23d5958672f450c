#include "playback/plan_wave.h"

namespace convert {

Wave_Source Wave_Source_Of(const Play_Plan& plan) {
  Wave_Source s;
  s.path = plan.path;
  s.rate = plan.rate;
  s.channels = uint16_t(plan.channels);
  if (plan.fit) {
    s.read = Wave_Read::Fitted;
    s.target = plan.fit_target;
  } else if (plan.decode) {
    s.read = Wave_Read::Decoded;
    // A 24-bit PCM WAV is read as stored, as fast as a 16-bit one, to the
    // decoder's floats.
    Wide_Pcm_Source(plan.path, plan.rate, uint16_t(plan.channels), plan.frames, s);
  } else {
    s.offset = plan.offset;
    s.bytes = plan.bytes;
    s.second_of_stereo = plan.second_of_stereo;
    // The plan's channels are what is played: one of the stored two.
    if (plan.second_of_stereo) s.channels = 2;
  }
  return s;
}

}  // namespace convert
