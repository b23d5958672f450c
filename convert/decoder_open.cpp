#include "convert/decoder_open.h"

#include <mutex>

namespace convert {

namespace {

// Held from the open until its code is read: no record of the decoder's,
// only the order of the opens.
std::mutex open_lock;

}  // namespace

SNDFILE* Open_Decoder_Io(SF_VIRTUAL_IO& io, SF_INFO& info, void* user, int& error, std::string* text) {
  const std::lock_guard<std::mutex> held(open_lock);
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, user);
  error = sf ? SF_ERR_NO_ERROR : sf_error(nullptr);
  if (!sf && text) *text = sf_strerror(nullptr);
  return sf;
}

}  // namespace convert
