// Directory reading on a POSIX file system, for the picker.
#pragma once
#include <string>
#include <vector>
#include "platform/files/files.h"

namespace platform {

// The process's current directory as an absolute name ending in "/"; false
// when its name cannot be read (for one, the directory was removed).
File_Step Posix_Current_Dir(std::string& dir);
// The entries of dir in the order the system returns them: "." left out,
// ".." kept except in a root directory. A symbolic link counts as what it
// points at. Pipes, sockets and devices are left out. False, with entries
// untouched, when the directory cannot be opened or read to its end.
File_Step Posix_List_Dir(const std::string& dir, std::vector<Dir_Entry>& entries);

}  // namespace platform
