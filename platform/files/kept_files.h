// Whole files kept aside and put back: the copy of a file made before it is
// replaced, and its return. Each step is whole or nothing: a copy is
// written under a name of its own beside its final name and renamed onto
// it only once its bytes, permission bits and time stamps are all on disk,
// so an end at any point (a signal included, through the exit-cleanup
// registry) leaves the copy whole or absent. Every step returns 0 or the
// errno of the system call that failed.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

enum class Path_Kind : uint8_t { None, File, Folder, Other };

// What path names, following symbolic links: nothing, a regular file, a
// folder or something else. None when it does not exist (a dangling link
// and a name under a file included); any other failure of the look-up is
// returned.
int Kind_Of(const std::string& path, Path_Kind& kind);

// Makes the folder path with mode 0777 less the umask, as mkdir(1) does. A
// folder that is there already is no failure; a file of that name is
// ENOTDIR.
int Make_Folder(const std::string& path);

// Copies the file from to the new name to: the same bytes, permission bits
// and access and modification times, flushed to the disk together with the
// folder's entry before the step returns, so that the copy survives a crash
// of the machine that follows. Never replaces anything: a name to that is
// taken already is EEXIST, and so is one taken while the copy was made.
int Keep_Copy(const std::string& from, const std::string& to);

// Puts the kept file back under the name to, replacing what has that name
// (or, when to is a symbolic link, the file it leads to), and removes it
// from where it was kept. One rename where both lie on one file system;
// across two, a whole copy beside to renamed onto it, then the kept file
// removed, so that to holds the old file or the kept one, never a part.
int Put_Back(const std::string& kept, const std::string& to);

// Removes the file path (a copy just kept, when what it was kept for
// failed).
int Remove_File(const std::string& path);

// Removes the folder path when it is empty; removed says whether it went.
// A folder that still holds anything is no failure.
int Remove_Empty_Folder(const std::string& path, bool& removed);

}  // namespace platform
