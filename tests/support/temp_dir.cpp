/*
 * Gives a test a directory of its own and the helpers to fill and inspect it. Temp_Dir moves the
 * whole process there, so relative names given to the other functions resolve inside it while it
 * lives, and nested ones must end in reverse order. A List taken before a run is what Names_Added
 * later compares with.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

Temp_Dir::Temp_Dir() {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd failed");
  previous = cwd;
  std::string tmpl = (std::filesystem::temp_directory_path() / "kd2conv-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards tmpl holds the real name.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
  if (::chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed");
}

Temp_Dir::~Temp_Dir() {
  // Without the way back the directory is left on disk, as the process still stands in it.
  if (::chdir(previous.c_str()) != 0) return;
  std::error_code ec;
  // With ec a failed removal is reported there rather than thrown out of the destructor.
  std::filesystem::remove_all(path, ec);
}

void Write_File(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::optional<Bytes> Read_File(const std::string& name) {
  struct stat st;
  // The type is checked before opening, since opening a FIFO could block.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Is_Directory(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> List(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Names_Added(const std::vector<std::string>& before) {
  std::vector<std::string> now = List(".");
  if (Is_Directory("out"))
    for (const std::string& f : List("out")) now.push_back("out/" + f);
  std::sort(now.begin(), now.end());
  std::vector<std::string> sorted_before = before;
  std::sort(sorted_before.begin(), sorted_before.end());
  std::vector<std::string> added;
  // Both ranges must be sorted. With A.WAV before and A.WAV, out and out/B.WAV now, the last two
  // are returned; a file rewritten under its old name is not.
  std::set_difference(now.begin(), now.end(), sorted_before.begin(), sorted_before.end(), std::back_inserter(added));
  return added;
}

int Open_Fd_Count() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    --n;  // the listing's own descriptor
  }
  return n;
}

}  // namespace testing_support
