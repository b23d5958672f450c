/*
 * Defines the one shared set of conversion records and file handles, and the reset that returns
 * them to their starting values.
 */
#include "convert/records.h"

namespace convert {

Wav_Header_Record Wav_Header{};
Wav_Layout_Record Wav_Layout{};
Mel_Header_Record Mel_Header{};
std::string Source_Name;
bool Open_Failed = false;
platform::File_Handle In_File = platform::No_File;
platform::File_Handle Out_File = platform::No_File;

void Reset_Records() {
  Wav_Header = Wav_Header_Record{};
  Wav_Layout = Wav_Layout_Record{};
  Mel_Header = Mel_Header_Record{};
  Source_Name.clear();
  Open_Failed = false;
  // Only forgets the handle; nothing is closed here.
  In_File = platform::No_File;
  Out_File = platform::No_File;
}

}  // namespace convert
