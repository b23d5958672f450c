#include "platform/posix_dirs.h"

namespace platform {

// Placeholder until the picker's directory reading lands.
bool Posix_Current_Dir(std::string&) { return false; }
bool Posix_List_Dir(const std::string&, std::vector<Dir_Entry>&) { return false; }

}  // namespace platform
