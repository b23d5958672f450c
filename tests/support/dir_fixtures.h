// Directory trees for the picker's tests: real ones made in a fresh
// temporary directory, and a file layer whose directories are held in
// memory, so that a test can give the picker a directory that fails to read,
// holds nothing, or lists its entries in an order of the test's choosing.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "support/temp_dir.h"

namespace testing_support {

// A Temp_Dir (the process's current directory until the end of the test)
// named as the picker names a directory, to build a tree in.
struct Temp_Tree {
  Temp_Tree();

  // Paths are relative to root; parents must exist.
  void File(const std::string& path, size_t bytes = 0) const;
  void Dir(const std::string& path) const;

  Temp_Dir dir;
  std::string root;  // absolute, without symbolic links, ending in "/"
};

// The process's current directory as getcwd gives it, without a trailing "/".
std::string Cwd();

// Puts a file layer in place whose current_dir and list_dir answer from
// memory; every other step is the POSIX one. The layer in use before comes
// back at the end of the test.
struct Fake_Dirs {
  Fake_Dirs();
  ~Fake_Dirs();
  Fake_Dirs(const Fake_Dirs&) = delete;
  Fake_Dirs& operator=(const Fake_Dirs&) = delete;

  // Answer from the real file system instead of the map (on_list and
  // cwd_readable still apply).
  bool real_dirs = false;
  // A directory that is not in the map fails to read.
  std::map<std::string, std::vector<platform::Dir_Entry>> dirs;
  std::string cwd = "/";
  bool cwd_readable = true;
  // Called before each list_dir, with the directory asked for.
  std::function<void(const std::string&)> on_list;
  int lists = 0;

  const platform::File_Layer* old_layer;
  platform::File_Layer layer;
};

platform::Dir_Entry Fake_File(const std::string& name, uint64_t size = 0, int64_t mtime = 0);
platform::Dir_Entry Fake_Dir(const std::string& name, int64_t mtime = 0);

}  // namespace testing_support
