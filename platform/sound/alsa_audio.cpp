// ALSA playback. The device is opened non-blocking and fed from poll(): a
// key wait that also plays costs one wake-up per period and nothing between.
// alsa-lib prints its own errors on stderr, which would land on the screen;
// its handler is silenced and every cause comes back through snd_strerror.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <string>

#include "platform/sound/audio.h"

namespace platform {

namespace {

// The latency asked of the device: short enough for a stop to be heard at
// once, long enough for a handful of wake-ups a second.
constexpr unsigned Latency_Us = 200000;

snd_pcm_t* pcm = nullptr;
std::string device_name;

void Silent(const char*, int, const char*, int, const char*, ...) {}

std::string Cause(const std::string& what, int err) {
  return what + ": " + snd_strerror(err);
}

bool Open(const std::string& device, unsigned rate, unsigned channels, std::string& why) {
  if (pcm) {
    snd_pcm_close(pcm);
    pcm = nullptr;
  }
  snd_lib_error_set_handler(Silent);
  device_name = device;
  snd_pcm_t* p = nullptr;
  int err = snd_pcm_open(&p, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) {
    why = Cause("cannot open the sound device " + device, err);
    return false;
  }
  err = snd_pcm_set_params(p, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, Latency_Us);
  if (err < 0) {
    why = Cause("the sound device " + device + " cannot play " + std::to_string(channels) +
                    (channels == 1 ? " channel at " : " channels at ") + std::to_string(rate) + " Hz",
                err);
    snd_pcm_close(p);
    return false;
  }
  pcm = p;
  return true;
}

int Descriptors(pollfd* fds, int max) {
  if (!pcm) return 0;
  const int n = snd_pcm_poll_descriptors(pcm, fds, unsigned(max));
  return n < 0 ? 0 : n;
}

// An underrun (the process was stopped, or the machine was slow) or a
// suspend is mended and playback goes on; anything else ends it.
bool Mend(int err, std::string& why) {
  if (err == -EAGAIN) return true;
  const int r = snd_pcm_recover(pcm, err, 1);
  if (r < 0) {
    why = Cause("the sound device " + device_name + " failed", err);
    return false;
  }
  return true;
}

long Room(pollfd* fds, int count, std::string& why) {
  if (!pcm) return 0;
  unsigned short revents = 0;
  if (count > 0) {
    const int err = snd_pcm_poll_descriptors_revents(pcm, fds, unsigned(count), &revents);
    if (err < 0) {
      why = Cause("the sound device " + device_name + " failed", err);
      return -1;
    }
    if (revents & POLLERR) {
      if (snd_pcm_state(pcm) == SND_PCM_STATE_DISCONNECTED) {
        why = Cause("the sound device " + device_name + " is gone", -ENODEV);
        return -1;
      }
      if (!Mend(-EPIPE, why)) return -1;
    }
  }
  const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
  if (avail < 0) return Mend(int(avail), why) ? 0 : -1;
  return long(avail);
}

long Write(const void* frames, unsigned long count, std::string& why) {
  if (!pcm) return 0;
  const snd_pcm_sframes_t w = snd_pcm_writei(pcm, frames, count);
  if (w < 0) return Mend(int(w), why) ? 0 : -1;
  return long(w);
}

long Queued(bool start, std::string& why) {
  if (!pcm) return 0;
  const snd_pcm_state_t state = snd_pcm_state(pcm);
  if (state == SND_PCM_STATE_DISCONNECTED) {
    why = Cause("the sound device " + device_name + " is gone", -ENODEV);
    return -1;
  }
  // After the last frame the device runs dry: everything has been heard.
  if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SETUP) return 0;
  if (state == SND_PCM_STATE_PREPARED && start) {
    const int err = snd_pcm_start(pcm);
    if (err < 0) {
      why = Cause("the sound device " + device_name + " failed", err);
      return -1;
    }
  }
  snd_pcm_sframes_t delay = 0;
  const int err = snd_pcm_delay(pcm, &delay);
  if (err == -EPIPE) return 0;
  if (err < 0) {
    why = Cause("the sound device " + device_name + " failed", err);
    return -1;
  }
  return delay > 0 ? long(delay) : 0;
}

void Close() {
  if (!pcm) return;
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  pcm = nullptr;
}

const Audio_Output alsa_audio = {Open, Descriptors, Room, Write, Queued, Close};

}  // namespace

const Audio_Output& Alsa_Audio() { return alsa_audio; }

const Audio_Output* audio = &alsa_audio;

}  // namespace platform
