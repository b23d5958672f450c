/*
 * Builds real directory trees for tests and swaps in a file layer that answers directory questions
 * from memory. Fake_Dirs copies the layer in use, replaces two of its steps and points
 * platform::files at the copy until it is destroyed. The replaced steps are plain functions that
 * reach their fixture through the one pointer active, so one Fake_Dirs may live at a time.
 */
#include "support/dir_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/files/posix_dirs.h"

namespace testing_support {

std::string Cwd() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// dir is declared before root, so the directory exists by the time canonical resolves it.
Temp_Tree::Temp_Tree() : root(std::filesystem::canonical(dir.path).string() + "/") {}

void Temp_Tree::File(const std::string& path, size_t bytes) const {
  std::ofstream out(root + path, std::ios::binary);
  out << std::string(bytes, 'x');
  if (!out) ADD_FAILURE() << "cannot make " << root + path;
}

void Temp_Tree::Dir(const std::string& path) const {
  std::error_code ec;
  if (!std::filesystem::create_directory(root + path, ec)) ADD_FAILURE() << "cannot make " << root + path;
}

namespace {

// The layer's two directory steps have no context of their own.
Fake_Dirs* active = nullptr;

// A failure of no known cause.
constexpr platform::File_Step Failed{false, {}};

platform::File_Step Fake_Current_Dir(std::string& dir) {
  // Tested before real_dirs, so a test can make this step fail on the real file system too.
  if (!active->cwd_readable) return Failed;
  if (active->real_dirs) return platform::Posix_Current_Dir(dir);
  dir = active->cwd;
  return platform::Step_Done();
}

platform::File_Step Fake_List_Dir(const std::string& dir, std::vector<platform::Dir_Entry>& entries) {
  ++active->lists;
  // Runs before the lookup, so the callback may add, change or remove the very directory about to
  // be listed.
  if (active->on_list) active->on_list(dir);
  if (active->real_dirs) return platform::Posix_List_Dir(dir, entries);
  const auto it = active->dirs.find(dir);
  if (it == active->dirs.end()) return Failed;
  entries = it->second;
  return platform::Step_Done();
}

}  // namespace

Fake_Dirs::Fake_Dirs() : old_layer(platform::files), layer(*platform::files) {
  layer.current_dir = Fake_Current_Dir;
  layer.list_dir = Fake_List_Dir;
  active = this;
  platform::files = &layer;
}

Fake_Dirs::~Fake_Dirs() {
  platform::files = old_layer;
  active = nullptr;
}

platform::Dir_Entry Fake_File(const std::string& name, uint64_t size, int64_t mtime) {
  platform::Dir_Entry e;
  e.name = name;
  e.hidden = !name.empty() && name[0] == '.';
  e.size = size;
  e.mtime = mtime;
  return e;
}

platform::Dir_Entry Fake_Dir(const std::string& name, int64_t mtime) {
  platform::Dir_Entry e = Fake_File(name, 4096, mtime);
  e.is_dir = true;
  // Fake_File hides every name with a leading dot; this keeps ".git" hidden but shows "..".
  e.hidden = name[0] == '.' && name != "..";
  return e;
}

}  // namespace testing_support
