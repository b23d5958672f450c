// A file layer over memory, for tests and the fuzzer: files are byte
// vectors kept by name, so a conversion runs without touching the disk.
//
// Names are compared after dropping leading "./" and "/", so "X.WAV",
// "./X.WAV" and "/X.WAV" are one file; the current directory is "/". The
// same-file guard compares those names. Its steps may be called from many
// threads at once; tests fill and look at the store while no step runs.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace testbed {

struct Memory_Store {
  std::map<std::string, std::vector<uint8_t>> files;
  std::set<std::string> dirs;       // names that are directories: create fails on them
  std::set<std::string> read_only;  // files that open for reading but cannot be replaced
};

// The files of the layer; tests fill and inspect it directly, using names
// as Memory_Key gives them.
extern Memory_Store store;

// The name under which a path is kept.
std::string Memory_Key(const std::string& path);

// Empties the store and forgets every handle.
void Reset_Memory_Files();

// Handles open now.
int Open_Memory_Handles();

const platform::File_Layer& Memory_Files();

}  // namespace testbed
