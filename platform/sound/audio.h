// The sound seam: everything that plays goes through the one Audio_Output in
// use. ALSA plays in the program; a recording device stands in for it in
// tests. Frames are interleaved 16-bit little-endian samples at the rate
// and channel count given at the open; the device's own layer adapts them
// to the hardware, so the program neither resamples nor mixes.
//
// The device never blocks: a player waits on its descriptors (beside the
// console's key wait, or in Wait_Playing) and then asks how much it takes.
#pragma once
#include <poll.h>

#include <string>

namespace platform {

// The device ALSA itself names the default.
inline constexpr const char* Default_Audio_Device = "default";

struct Audio_Output {
  // Opens device for frames of channels samples at rate. On failure, why
  // says so in one line and nothing is open.
  bool (*open)(const std::string& device, unsigned rate, unsigned channels, std::string& why);
  // Fills at most max descriptors to wait on for room; returns their count.
  int (*descriptors)(pollfd* fds, int max);
  // After a wait on those descriptors (revents set): how many frames the
  // device takes now, 0 when none; -1 when the device failed (why set).
  long (*room)(pollfd* fds, int count, std::string& why);
  // Writes up to count frames; returns how many it took, -1 on failure.
  long (*write)(const void* frames, unsigned long count, std::string& why);
  // Frames written and not yet heard; with start, a device still waiting
  // for a fuller buffer first starts (the sound was shorter). -1 on failure.
  long (*queued)(bool start, std::string& why);
  // Drops whatever is queued, at once, and closes. Nothing when closed.
  void (*close)();
};

// The device in use; ALSA unless a test put another in its place.
extern const Audio_Output* audio;

const Audio_Output& Alsa_Audio();

}  // namespace platform
