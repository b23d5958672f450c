#include "convert/wav_header.h"

#include "convert/conversion_rules.h"
#include "convert/records.h"

namespace convert {

void Read_Wav_Header() { Pre_Read(&Wav_Header, sizeof Wav_Header); }

}  // namespace convert
