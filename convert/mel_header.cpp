#include "convert/mel_header.h"

#include "convert/conversion_rules.h"
#include "convert/records.h"

namespace convert {

void Read_Mel_Header() { Pre_Read(&Mel_Header, sizeof Mel_Header); }

}  // namespace convert
