#include "screens/wav_header.h"

#include "convert/conversions.h"
#include "convert/records.h"
#include "frame/message_boxes.h"

namespace convert {

void Read_Wav_Header() {
  Open_Failed = false;
  const Header_Read r = Read_Wav_Source(Source_Name, Wav_Header, Wav_Layout);
  if (r.ok) return;
  frame::Io_Error_Box(r.cause);
  Open_Failed = true;
}

}  // namespace convert
