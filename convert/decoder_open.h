// The open of a libsndfile decoder over the file layer. libsndfile tells
// why an open failed through one code it keeps for the whole process, so
// decoders opened on threads side by side are opened here one at a time,
// each getting its own code and text back.
#pragma once
#include <sndfile.h>

#include <string>

namespace convert {

// sf_open_virtual for reading; null when it failed, with libsndfile's code
// in error and, when text is given, its words for it.
SNDFILE* Open_Decoder_Io(SF_VIRTUAL_IO& io, SF_INFO& info, void* user, int& error, std::string* text = nullptr);

}  // namespace convert
