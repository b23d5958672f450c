// What a benchmark asks of the outputs of a run before it counts the run:
// their sizes every time, and their bytes once, so that a run that failed
// or wrote the wrong thing is never timed as a fast one.
#pragma once
#include <cstdint>
#include <filesystem>

// Whether file exists with exactly size bytes.
bool Size_Is(const std::filesystem::path& file, uintmax_t size);
// Whether size is within slack bytes of want (a resampled length, whose
// last frames each resampler rounds its own way).
bool Size_Near(const std::filesystem::path& file, uintmax_t want, uintmax_t slack);
// Whether out's bytes from out_from to its end are src's from src_from to
// its end, or with second_samples the second 16-bit sample of every whole
// 4-byte frame of them.
bool Same_Payload(const std::filesystem::path& out, uint64_t out_from, const std::filesystem::path& src,
                  uint64_t src_from, bool second_samples = false);
