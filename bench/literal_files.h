// The file steps taken literally: every read, write and end-of-file test is
// its own system call. Only the benchmark uses it, to show what the buffered
// layer saves.
#pragma once
#include "platform/files/files.h"

namespace bench {

const platform::File_Layer& Literal_Files();

}  // namespace bench
