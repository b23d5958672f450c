#include "convert/mel_header.h"

#include "convert/conversion_rules.h"
#include "convert/records.h"
#include "platform/files.h"

namespace convert {

void Read_Mel_Header() {
  Pre_Read([] {
    // The record changes only when all 24 bytes arrived, so a failed
    // pre-read leaves it as it was (its head and tail fields are carried
    // into later outputs).
    Mel_Header_Record read;
    if (!platform::files->read_exact(In_File, &read, sizeof read))
      return Fail_With(Mel_Read_Failure(platform::Last_Fault));
    Mel_Header = read;
    return true;
  });
}

}  // namespace convert
