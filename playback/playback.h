// What is played: for a MUS, MEL or WAV file, or for what a converter
// screen would write, the rate, the channel count and where the 16-bit
// frames come from. Nothing here draws or plays; the player reads the
// frames through Open_Sound and Read_Frames.
#pragma once
#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/fit.h"
#include "platform/files/files.h"

namespace convert {

enum class Sound_Kind { Mus, Mel, Wav, Unknown };

// By the name's extension, without regard to case: .MUS, .MEL, .WAV.
Sound_Kind Kind_Of(const std::string& name);

struct Play_Plan {
  std::string path;
  unsigned rate = 0;
  unsigned channels = 0;
  // Raw plans take the bytes [offset, offset + bytes) as stored, cut at the
  // file's end; a trailing partial frame is dropped.
  uint64_t offset = 0;
  uint64_t bytes = UINT64_MAX;
  // The source is 16-bit stereo of which the second sample of every frame
  // is played, mono: WAV to MEL's reduction.
  bool second_of_stereo = false;
  // Decoded by libsndfile to 16 bits instead (any WAV that is not 16-bit PCM).
  bool decode = false;
  // Fitted to fit_target instead, as F9 writes it (fit.h).
  bool fit = false;
  Fit_Target fit_target;
  // How many frames will be played, for the time shown.
  uint64_t frames = 0;
  // A MEL as the game plays it: once for each rate here, in a row (its
  // repeat time); a random-rate MEL's rates are drawn, one a round, from
  // its From..To. Empty: once at rate.
  std::vector<unsigned> round_rates;
  bool random_rate = false;
};

// How often the game plays a MEL in a row: its repeat time, 1 when 0 or
// less, at most Most_Rounds.
inline constexpr int32_t Most_Rounds = 8;
unsigned Mel_Rounds(int32_t repeat_time);
// The range a random rate is drawn from: From..To as the header holds
// them when Lowest_Random_Rate <= From <= To <= Highest_Random_Rate, else
// 22050 alone (an empty range, or rates no sound device plays).
inline constexpr int32_t Lowest_Random_Rate = 1000, Highest_Random_Rate = 192000;
void Random_Range(int32_t from, int32_t to, unsigned& low, unsigned& high);

// The plans, one per way of playing. Each opens and reads the file; false
// with why in one line when it cannot be played.
// A MUS: its bytes at 22050 Hz, stereo by the name rule.
bool Plan_Mus(const std::string& path, Play_Plan& plan, std::string& why);
// A MEL: its samples, mono, as the game plays them: its repeat time's
// rounds in a row, each at the header's rate or, for a random rate (-1), at
// a rate drawn from its From..To. once: a single round at the stored rate
// (22050 for -1).
bool Plan_Mel(const std::string& path, Play_Plan& plan, std::string& why, bool once = false);
// A WAV: its data chunk as its format chunk says; other than 16-bit PCM
// decoded to 16 bits.
bool Plan_Wav(const std::string& path, Play_Plan& plan, std::string& why);
// Any sound libsndfile reads, decoded to 16 bits at its own rate and
// channels.
bool Plan_Decoded(const std::string& path, Play_Plan& plan, std::string& why);
// A WAV as WAV to MEL writes it: mono (the second channel of a stereo
// source) at rate.
bool Plan_Wav_As_Mel(const std::string& path, int32_t rate, Play_Plan& plan, std::string& why);
// A WAV as WAV to MUS writes it: its data bytes at 22050 Hz, stereo by the
// name rule.
bool Plan_Wav_As_Mus(const std::string& path, Play_Plan& plan, std::string& why);
// What F9 writes, as the game plays it: path fitted to a MUS at 22050 Hz,
// stereo by the name rule, or to a MEL at rate (none: the source's own).
bool Plan_Fit_Mus(const std::string& path, Play_Plan& plan, std::string& why);
bool Plan_Fit_Mel(const std::string& path, std::optional<uint32_t> rate, Play_Plan& plan, std::string& why);
// By the kind of the name, as `kd2conv play` does (once: a MEL once).
bool Plan_File(const std::string& path, Play_Plan& plan, std::string& why, bool once = false);

// The name a line about path shows: what follows its last "/".
std::string Shown_Name(const std::string& path);

// A source as libsndfile reads it through the file layer: the position is
// kept here since the layer has no "tell", and a failed step is kept with
// its cause, as libsndfile takes a short read for the end of the file and
// its own words would hide the cause.
struct Decoder_Io {
  platform::File_Handle h = platform::No_File;
  uint64_t size = 0;
  uint64_t pos = 0;
  bool failed = false;
  platform::File_Fault fault{};
};

// One plan's frames being read: its source, decoder or fit, and the bytes
// read and not yet handed out. Its owner makes one, opens it with
// Open_Sound and ends it with Close_Sound (or by letting it go).
struct Frame_Reading {
  Play_Plan plan;
  Decoder_Io io;
  SNDFILE* sf = nullptr;
  uint64_t left = 0;            // raw bytes still to read
  std::vector<uint8_t> buffer;  // raw bytes read
  std::vector<short> decoded;
  Fitted_Reading fitted;
  Frame_Reading() = default;
  Frame_Reading(const Frame_Reading&) = delete;
  Frame_Reading& operator=(const Frame_Reading&) = delete;
  ~Frame_Reading();
};

bool Open_Sound(Frame_Reading& reading, const Play_Plan& plan, std::string& why);
// Up to max_frames frames, 16-bit little-endian, into out (room for
// max_frames x channels x 2 bytes); 0 at the end, -1 on failure (why set).
long Read_Frames(Frame_Reading& reading, uint8_t* out, size_t max_frames, std::string& why);
// Closes the source; false with why when its close failed.
bool Close_Sound(Frame_Reading& reading, std::string& why);
// The same when the sound was given up and a failed close tells nothing.
void Close_Sound(Frame_Reading& reading);

}  // namespace convert
