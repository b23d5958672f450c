// libsndfile reading a source through the file layer, so that a decoder
// meets the same file steps, and the same failures, as every conversion.
#pragma once
#include <sndfile.h>

#include <cstdint>

#include "platform/files/files.h"

namespace convert {

// The source as libsndfile sees it: the position is kept here since the
// layer has no "tell", and a failed step is remembered so that a short read
// is not taken for the end of the file. Give its address to
// sf_open_virtual with Source_Io_Calls; open and size the handle first.
struct Source_Io {
  platform::File_Handle handle = platform::No_File;
  uint64_t pos = 0;
  uint64_t size = 0;
  bool failed = false;
  platform::File_Fault fault;  // the failed step's cause, kept before the closes
};

// libsndfile's calls onto a Source_Io: read-only (every write fails).
SF_VIRTUAL_IO Source_Io_Calls();

// Whether a step of the source went through; when not, the reads stop and
// its cause is kept.
bool Source_Did(Source_Io& io, const platform::File_Step& step);

}  // namespace convert
