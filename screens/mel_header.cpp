/*
 * Loads a MEL source's header into the shared Mel_Header; on failure it shows the cause and leaves
 * Open_Failed set.
 */
#include "screens/mel_header.h"

#include "convert/conversions.h"
#include "convert/records.h"
#include "frame/message_boxes.h"
#include "screens/screen_records.h"

namespace convert {

void Read_Mel_Header() {
  Open_Failed = false;
  const Header_Read r = Read_Mel_Source(Source_Name, Mel_Header);
  if (r.ok) return;
  frame::Io_Error_Box(r.cause);
  Open_Failed = true;
}

}  // namespace convert
