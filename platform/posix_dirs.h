// Directory reading on a POSIX file system, for the picker.
#pragma once
#include <string>
#include <vector>
#include "platform/files.h"

namespace platform {

bool Posix_Current_Dir(std::string& dir);
bool Posix_List_Dir(const std::string& dir, std::vector<Dir_Entry>& entries);

}  // namespace platform
