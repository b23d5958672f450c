#include "convert/wav_header.h"

#include "convert/conversion_rules.h"
#include "convert/records.h"
#include "convert/wav_chunks.h"
#include "platform/files.h"

namespace convert {

void Read_Wav_Header() {
  // A fault left from an earlier source says nothing about this one.
  Wav_Layout.fault = Wav_Fault::None;
  Pre_Read([] {
    return Read_Wav_Chunks(In_File, Wav_Header, Wav_Layout) ||
           Fail_With(Wav_Read_Failure(Wav_Layout.fault, platform::Last_Fault, true));
  });
}

}  // namespace convert
