#include "platform/files.h"
#include "platform/posix_dirs.h"

namespace platform {

namespace {

// Placeholders until the buffered POSIX file steps land.
bool Open_Read(const std::string&, File_Handle&) { return false; }
bool Create(const std::string&, File_Handle, File_Handle&) { return false; }
bool Read_Up_To(File_Handle, void*, size_t, size_t&) { return false; }
bool Read_Exact(File_Handle, void*, size_t) { return false; }
bool Write(File_Handle, const void*, size_t) { return false; }
bool Seek(File_Handle, uint64_t) { return false; }
bool Size(File_Handle, uint64_t&) { return false; }
bool At_End(File_Handle, bool&) { return false; }
bool Close(File_Handle) { return false; }

const File_Layer posix_files = {Open_Read, Create, Read_Up_To, Read_Exact, Write, Seek, Size,
                                At_End, Close, Posix_Current_Dir, Posix_List_Dir};

}  // namespace

const File_Layer& Posix_Files() { return posix_files; }

const File_Layer* files = &posix_files;

}  // namespace platform
