// Arbitrary bytes as the source whose facts the program shows before any
// conversion: the pre-reads of the converter screens (Read_Wav_Source,
// Read_Mel_Source, Open_Test), the information panel's words and the notes
// on row 24 (Format_Name, Channel_Name, Playing_Time, Source_Description,
// Mel_Size, Wav_To_Mus_Note, Wav_To_Mel_Note), and `kd2conv info`
// (Read_Source_Facts with its fit preview, Info_Text, Info_Json), all on
// the memory file layer. The first byte picks the name the file is read
// under (.WAV, .MEL, a mono or a PLAY .MUS, or no extension). Besides the
// sanitizers' findings, any of these aborts the run: a panel value wider
// than its 17 columns, a note wider than the bottom bar, a failed read
// without a cause, info text that is not lines under the file's name, JSON
// that is not one line free of control characters, or an open handle
// afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "cli/info.h"
#include "convert/conversions.h"
#include "convert/source_facts.h"
#include "platform/files/endian.h"
#include "screens/source_notes.h"
#include "testing/memory_files.h"

namespace {

// A failed check names its line before the fuzzer keeps the input.
void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "facts_fuzz.cpp:%d: check failed\n", line);
  std::abort();
}

const char* const Names[] = {"SRC.WAV", "SRC.MEL", "SRC.MUS", "XXPLAY.MUS", "SRC"};

// The panel's columns 27 to 43, the bottom bar's 78.
constexpr size_t Panel_Width = 17;
constexpr size_t Bar_Width = 78;

void Wav_Words(const convert::Wav_Header_Record& h, const convert::Wav_Layout_Record& layout) {
  using platform::Get;
  Check(convert::Format_Name(Get(h.format_tag)).size() <= Panel_Width);
  Check(convert::Channel_Name(Get(h.channels)).size() <= Panel_Width);
  Check(convert::Playing_Time(Get(h.data_size), Get(h.byte_rate)).size() <= Panel_Width);
  Check(!convert::Source_Description(h, layout).empty());
  Check(convert::Wav_To_Mus_Note(h, layout, 1).size() <= Bar_Width);
  Check(convert::Wav_To_Mus_Note(h, layout, 2).size() <= Bar_Width);
  Check(convert::Wav_To_Mel_Note(h, layout).size() <= Bar_Width);
  const uint64_t mel = convert::Mel_Size(h, layout);
  Check(mel == 0 || mel >= 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string name = Names[data[0] % std::size(Names)];
  testbed::Reset_Memory_Files();
  testbed::store.files[testbed::Memory_Key(name)] = std::vector<uint8_t>(data + 1, data + size);
  platform::files = &testbed::Memory_Files();

  // The pre-reads, whatever the name says.
  convert::Wav_Header_Record h{};
  convert::Wav_Layout_Record layout{};
  const convert::Header_Read wav = convert::Read_Wav_Source(name, h, layout);
  Check(testbed::Open_Memory_Handles() == 0);
  if (wav.ok) Wav_Words(h, layout);
  convert::Mel_Header_Record mel{};
  convert::Read_Mel_Source(name, mel);
  Check(testbed::Open_Memory_Handles() == 0);
  Check(convert::Open_Test(name).ok);
  Check(testbed::Open_Memory_Handles() == 0);

  // info.
  cli::Source_Facts facts;
  std::string cause;
  const bool read = cli::Read_Source_Facts(name, facts, cause);
  Check(testbed::Open_Memory_Handles() == 0);
  if (!read) {
    Check(!cause.empty());
    return 0;
  }
  if (facts.kind == cli::Source_Kind::Wav) Wav_Words(facts.wav, facts.layout);
  const std::string text = cli::Info_Text(name, facts);
  Check(text.compare(0, name.size() + 1, name + "\n") == 0 && text.back() == '\n');
  const std::string json = cli::Info_Json(name, facts);
  // One object with no line end, no control character in it.
  Check(json.size() >= 2 && json.front() == '{' && json.back() == '}');
  for (char c : json) Check(static_cast<unsigned char>(c) >= 0x20);
  return 0;
}
