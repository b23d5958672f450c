// The conversions with nothing above them: this program links the
// conversion library alone (and the file layer under it), no toolkit, no
// frame, no terminal. It converts a small MUS file in a fresh folder with
// a hook and checks what came back; exit code 0 when all is as it should be.
//
//   kd2_conversions_alone FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "convert/conversions.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "conversions_alone: %s\n", what);
  ++failures;
}

struct Calls {
  int started = 0;
  int blocks = 0;
  uint64_t last_done = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  ::mkdir(dir.c_str(), 0777);
  const std::string source = dir + "/ALONE.MUS";
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 100; ++i) out.put(char(i));
  }
  Calls calls;
  convert::Progress_Hook hook;
  hook.context = &calls;
  hook.measure_total = true;
  hook.started = [](void* c, uint64_t total) {
    ++static_cast<Calls*>(c)->started;
    Check(total == 100, "started with the wrong total");
  };
  hook.block = [](void* c, uint64_t done, uint64_t) {
    auto* calls = static_cast<Calls*>(c);
    ++calls->blocks;
    calls->last_done = done;
    return true;
  };
  const convert::Conversion_Result r = convert::Convert_Mus_To_Wav(source, dir, hook);
  Check(r.ok, r.cause.c_str());
  Check(r.path == dir + "/ALONE.WAV", "the output's path");
  Check(r.written.bytes == 144, "the output's size");
  Check(convert::Written_Text(r.written) == "Wrote ALONE.WAV: 144 bytes, 22050 Hz mono, 0.00 sec", "the line");
  Check(calls.started == 1 && calls.blocks == 1 && calls.last_done == 100, "the hook's calls");
  std::ifstream back(r.path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  Check(bytes.size() == 144 && bytes[44] == 0 && bytes[143] == 99, "the output's bytes");
  std::remove(r.path.c_str());
  std::remove(source.c_str());
  return failures == 0 ? 0 : 1;
}
