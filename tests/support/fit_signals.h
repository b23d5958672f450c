// Sound files of every format libsndfile writes, made inside the tests, and
// the measures the fit's tests take of 16-bit output: a tone's level by a
// windowed DFT, its frequency by zero crossings, the RMS of a difference.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

// Writes frames frames of channels channels at rate with libsndfile in
// format (SF_FORMAT_WAV | SF_FORMAT_PCM_24 and the like); sample(frame,
// channel) gives each value in -1 to 1. False when libsndfile cannot write
// that format here. places, when given, is the channel map the file states
// (SF_CHANNEL_MAP_* for each channel).
bool Write_Sound(const std::string& path, int format, int channels, int rate, long frames,
                 const std::function<double(long, int)>& sample, const std::vector<int>& places = {});

// A sine of freq Hz at amplitude amp (1 is full scale) at rate.
std::function<double(long, int)> Sine(double freq, double amp, int rate);

// Little-endian 16-bit samples, one channel of interleaved frames.
std::vector<double> Channel_Of(const Bytes& pcm, size_t offset, int channels, int channel);

// The level in dB of full scale (32768) of the tone at freq in samples at
// rate: a DFT at that one frequency under a Blackman-Harris window, scaled
// so that a full-scale sine gives 0 dB.
double Tone_Db(const std::vector<double>& samples, double rate, double freq);

// The frequency of a sine by the zero crossings of its middle half.
double Crossing_Frequency(const std::vector<double>& samples, double rate);

// The RMS of a - b over their common length with the first and last tenth
// left out, in dB of full scale; -infinity when equal.
double Difference_Db(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace testing_support
