// The sound device of the tests: it records what it is handed. It has no
// descriptors to wait on and takes one period whenever it is asked, so a
// headless test decides when periods pass (testbed::Period in a key script).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound/audio.h"

namespace testbed {

struct Recording_State {
  // Set by the test before the open.
  std::string open_fails;  // non-empty: the open fails with this cause
  int write_fails_at = 0;  // the Nth write (from 1) fails with "the device is gone"
  int interrupt_at_write = 0;  // the Nth write raises SIGINT, as a Ctrl-C would
  long period_frames = 1024;
  // Recorded.
  int opens = 0;
  int closes = 0;
  int writes = 0;
  bool open = false;
  std::string device;
  unsigned rate = 0;
  unsigned channels = 0;
  std::vector<unsigned> rates;  // the rate of every open, in turn
  std::vector<uint8_t> bytes;  // every frame written since the last open, as written
  std::vector<std::vector<uint8_t>> played;  // the bytes of each playback, at its close
};

extern Recording_State recording;

// Resets the state and makes the recording device the one in use.
void Install_Recording_Audio();
// Puts ALSA back.
void Remove_Recording_Audio();

}  // namespace testbed
