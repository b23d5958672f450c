#include "playback/player.h"

#include <algorithm>
#include <vector>

#include "platform/sound/audio.h"

namespace convert {

namespace {

// Frames taken from the source per read: a few periods of any device.
constexpr size_t Chunk_Frames = 4096;
// While the last frames play out nothing is written, so the device is not
// waited on (it would wake at once with room); the player looks again after
// the time they take, at most this long, to keep the time shown current.
constexpr long Look_Again_Ms = 100;

struct Player_State {
  bool playing = false;
  bool finishing = false;  // the source is read to its end
  Play_Plan plan;
  unsigned frame_bytes = 0;
  std::vector<uint8_t> chunk;
  size_t chunk_frames = 0;  // frames read into chunk
  size_t chunk_sent = 0;    // of them, taken by the device
  unsigned long long written = 0;
  long queued = 0;
  std::string fault;
  void (*hook)() = nullptr;
  // The rounds of a MEL played as the game plays it: the one under way,
  // the rate it plays at, the seconds of those before it, and whether the
  // device is draining to be opened again at the next round's rate.
  std::string device;
  size_t round = 0;
  unsigned rate = 0;
  double seconds_before = 0;
  bool reopening = false;
  Frame_Reading reading;  // the source of what plays
};

Player_State P;

void Finish(const std::string& fault) {
  platform::audio->close();
  std::string closing;
  const bool closed = Close_Sound(P.reading, closing);
  P.playing = false;
  P.finishing = false;
  // A source that fails at its close was not read whole for certain.
  P.fault = fault.empty() && !closed ? closing : fault;
  P.chunk.clear();
}

size_t Rounds() { return std::max<size_t>(1, P.plan.round_rates.size()); }

// At the end of a round with more to come: the source read again from its
// start, at once when the next round has the same rate, else once the
// device has played what it holds. False when the reopen failed (Finish
// has run).
bool Next_Round() {
  const unsigned next = P.plan.round_rates[P.round + 1];
  if (next != P.rate) {
    P.reopening = true;
    P.finishing = true;
    return true;
  }
  std::string why;
  if (!Close_Sound(P.reading, why) || !Open_Sound(P.reading, P.plan, why)) {
    Finish(why);
    return false;
  }
  ++P.round;
  return true;
}

// The device drained: opened again at the next round's rate, the source
// from its start.
void Reopen() {
  std::string why;
  P.seconds_before += double(P.written) / P.rate;
  P.written = 0;
  P.queued = 0;
  ++P.round;
  P.rate = P.plan.round_rates[P.round];
  platform::audio->close();
  if (!Close_Sound(P.reading, why) || !Open_Sound(P.reading, P.plan, why) ||
      !platform::audio->open(P.device, P.rate, P.plan.channels, why))
    return Finish(why);
  P.reopening = false;
  P.finishing = false;
}

// One round: as many frames as the device has room for, or, once the source
// is read, a look at what it still holds.
void Feed(pollfd* fds, int count) {
  std::string why;
  if (!P.finishing) {
    long room = platform::audio->room(fds, count, why);
    if (room < 0) return Finish(why);
    while (room > 0) {
      if (P.chunk_sent == P.chunk_frames) {
        const long n = Read_Frames(P.reading, P.chunk.data(), Chunk_Frames, why);
        if (n < 0) return Finish(why);
        P.chunk_frames = size_t(n);
        P.chunk_sent = 0;
        if (n == 0 && P.round + 1 < Rounds() && P.written > 0) {
          if (!Next_Round()) return;
          if (P.reopening) break;
          continue;
        }
        if (n == 0) {
          P.finishing = true;
          break;
        }
      }
      const size_t frames = std::min(P.chunk_frames - P.chunk_sent, size_t(room));
      const long w = platform::audio->write(P.chunk.data() + P.chunk_sent * P.frame_bytes, frames, why);
      if (w < 0) return Finish(why);
      if (w == 0) break;
      P.chunk_sent += size_t(w);
      P.written += unsigned(w);
      room -= w;
    }
  }
  // A sound with no whole frame has nothing to start the device with.
  if (P.finishing && P.written == 0) return Finish("");
  const long q = platform::audio->queued(P.finishing, why);
  if (q < 0) return Finish(why);
  P.queued = q;
  if (P.finishing && q == 0) P.reopening ? Reopen() : Finish("");
}

int Descriptors(pollfd* fds, int max, int& timeout_ms) {
  if (!P.playing) return 0;
  if (!P.finishing) {
    const int n = platform::audio->descriptors(fds, max);
    // A device with nothing to wait on is asked again at once.
    if (n == 0) timeout_ms = 0;
    return n;
  }
  const long ms = P.rate ? long((unsigned long long)P.queued * 1000 / P.rate) : 0;
  timeout_ms = int(std::clamp(ms, 0L, Look_Again_Ms));
  return 0;
}

void Ready(pollfd* fds, int count) {
  if (P.playing) Feed(fds, count);
  if (P.hook) P.hook();
}

const platform::Watch player_watch = {Descriptors, Ready};

}  // namespace

bool Start_Playing(const Play_Plan& plan, const std::string& device, std::string& why) {
  if (P.playing) Stop_Playing();
  P.fault.clear();
  if (!Open_Sound(P.reading, plan, why)) return false;
  const unsigned rate = plan.round_rates.empty() ? plan.rate : plan.round_rates[0];
  if (!platform::audio->open(device, rate, plan.channels, why)) {
    Close_Sound(P.reading);
    return false;
  }
  P.plan = plan;
  P.device = device;
  P.round = 0;
  P.rate = rate;
  P.seconds_before = 0;
  P.reopening = false;
  P.frame_bytes = plan.channels * 2;
  P.chunk.assign(Chunk_Frames * P.frame_bytes, 0);
  P.chunk_frames = P.chunk_sent = 0;
  P.written = 0;
  P.queued = 0;
  P.finishing = false;
  P.playing = true;
  Feed(nullptr, 0);
  return true;
}

bool Playing() { return P.playing; }

// A stop is the user's: a close failing then is no news to them, since
// nothing more of the source was wanted.
void Stop_Playing() {
  if (!P.playing) return;
  Finish("");
  P.fault.clear();
}

double Heard_Seconds() {
  if (P.rate == 0) return 0;
  const unsigned long long heard = P.written > (unsigned long long)P.queued ? P.written - P.queued : 0;
  return P.playing ? P.seconds_before + double(heard) / P.rate : Total_Seconds();
}

double Total_Seconds() {
  if (P.plan.round_rates.empty()) return P.plan.rate ? double(P.plan.frames) / P.plan.rate : 0;
  double total = 0;
  for (unsigned rate : P.plan.round_rates) total += rate ? double(P.plan.frames) / rate : 0;
  return total;
}

std::string Playing_Name(const std::string& name) {
  std::string text = name;
  if (P.plan.random_rate) text += " at " + std::to_string(P.rate) + " Hz";
  if (P.plan.round_rates.size() > 1)
    text += (P.plan.random_rate ? ", " : " ") + std::to_string(P.round + 1) + " of " +
            std::to_string(P.plan.round_rates.size());
  return text;
}

unsigned Playing_Rate() { return P.rate; }
size_t Playing_Round() { return P.round; }
const Play_Plan& Playing_Plan() { return P.plan; }

const std::string& Playing_Fault() { return P.fault; }

const platform::Watch& Player_Watch() { return player_watch; }

void On_Player_Change(void (*hook)()) { P.hook = hook; }

}  // namespace convert
