#include "screens/wav_header.h"

#include "convert/conversions.h"
#include "convert/records.h"
#include "frame/message_boxes.h"
#include "screens/screen_records.h"
#include "screens/screen_rules.h"

namespace convert {

Decoded_Source Source_Decoded;

void Read_Wav_Header() {
  Open_Failed = false;
  Source_Decoded = Decoded_Source{};
  const Header_Read r = Read_Wav_Source(Source_Name, Wav_Header, Wav_Layout, Pre_Read_Hook());
  if (r.ok) {
    if (!Wav_Layout.chunked) Source_Decoded = Read_Decoded_Source(Source_Name);
    return;
  }
  // ESC during a long walk: back to the menu, as after the box, without it.
  if (r.failure.cause != Cause::Stopped) frame::Io_Error_Box(r.cause);
  Open_Failed = true;
}

}  // namespace convert

namespace convert {

uint32_t Source_Rate() { return Source_Decoded.ok ? Source_Decoded.rate : platform::Get(Wav_Header.sample_rate); }

}  // namespace convert
