/*
 * Plays the sound device through a table of plain functions sharing one global state, where a test
 * sets failures and reads results. An open starts a fresh byte record, writes append to it, and a
 * close adds it to the list of playbacks.
 */
#include "testing/recording_audio.h"

#include <signal.h>

namespace testbed {

Recording_State recording;

namespace {

bool Open(const std::string& device, unsigned rate, unsigned channels, std::string& why) {
  ++recording.opens;
  if (!recording.open_fails.empty()) {
    why = recording.open_fails;
    return false;
  }
  recording.open = true;
  recording.device = device;
  recording.rate = rate;
  recording.rates.push_back(rate);
  recording.channels = channels;
  recording.bytes.clear();
  return true;
}

int Descriptors(pollfd*, int) { return 0; }

long Room(pollfd*, int, std::string&) { return recording.open ? recording.period_frames : 0; }

long Write(const void* frames, unsigned long count, std::string& why) {
  ++recording.writes;
  // The count has already gone up, so the default 0 matches no write; a failed write is counted
  // but leaves no bytes.
  if (recording.writes == recording.write_fails_at) {
    why = "the device is gone";
    return -1;
  }
  if (recording.writes == recording.interrupt_at_write) raise(SIGINT);
  const auto* p = static_cast<const uint8_t*>(frames);
  // Two bytes a sample: 1024 stereo frames add 1024 * 2 * 2 = 4096 bytes.
  recording.bytes.insert(recording.bytes.end(), p, p + count * recording.channels * 2);
  return long(count);
}

// Everything written has been heard at once.
long Queued(bool, std::string&) { return 0; }

void Close() {
  // A second close, or one after a failed first open, records no playback.
  if (recording.open) {
    ++recording.closes;
    recording.played.push_back(recording.bytes);
  }
  recording.open = false;
}

const platform::Audio_Output recording_audio = {Open, Descriptors, Room, Write, Queued, Close};

}  // namespace

void Install_Recording_Audio() {
  // This wipes the test's settings too, so open_fails and the like must be set after this call.
  recording = Recording_State{};
  platform::audio = &recording_audio;
}

void Remove_Recording_Audio() { platform::audio = &platform::Alsa_Audio(); }

}  // namespace testbed
