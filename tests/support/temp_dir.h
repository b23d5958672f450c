// Tests that write files run in a fresh temporary directory, since every
// conversion writes into the current directory.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// Makes a fresh directory and changes into it; the destructor changes back
// and removes the directory with everything in it.
struct Temp_Dir {
  Temp_Dir();
  ~Temp_Dir();
  Temp_Dir(const Temp_Dir&) = delete;
  Temp_Dir& operator=(const Temp_Dir&) = delete;
  std::string path;      // absolute, no trailing "/"
  std::string previous;  // the directory to go back to
};

void Write_File(const std::string& name, const Bytes& bytes);
// The file's bytes, or nothing when it cannot be read as a regular file.
std::optional<Bytes> Read_File(const std::string& name);
bool Is_Directory(const std::string& name);
// The names in a directory, "." and ".." left out, sorted.
std::vector<std::string> List(const std::string& dir);
// What the current directory and its "out" folder (as "out/NAME") hold now
// beyond the names in before, sorted: the files a run made.
std::vector<std::string> Names_Added(const std::vector<std::string>& before);
// Descriptors the process has open now.
int Open_Fd_Count();

}  // namespace testing_support
