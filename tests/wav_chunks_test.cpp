// The chunk reader on WAV layouts built here as bytes: where it finds the
// samples, the header it makes of the file, the faults it records, and the
// bounded work it does on broken files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "convert/records.h"
#include "convert/wav_chunks.h"
#include "screens/screen_records.h"
#include "screens/wav_header.h"
#include "testing/failing_files.h"
#include "platform/files/files.h"
#include "testing/headless_console.h"
#include "testing/headless_start.h"
#include "testing/memory_files.h"
#include "toolkit/keys.h"
#include "support/converter_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/wav_layouts.h"

using namespace testing_support;
using convert::Wav_Fault;

namespace {

// Stands in data_bytes for samples that run to the end of the file when the reader gives no count,
// as for a canonical header that states 0xFFFFFFFF.
constexpr uint64_t To_End = UINT64_MAX;

struct Read_Result {
  bool ok = false;
  convert::Wav_Header_Record header{};
  convert::Wav_Layout_Record layout{};
  long steps = 0;  // file steps of the read itself
};

// Reads bytes as a source on the memory layer, counting the file steps.
Read_Result Read(const Bytes& bytes) {
  testbed::Reset_Memory_Files();
  testbed::store.files[testbed::Memory_Key("S.WAV")] = bytes;
  const platform::File_Layer* old = platform::files;
  // With 0 this layer counts the steps and fails none; AFailingFileStepEndsTheWalk passes the
  // number of the step to fail instead.
  platform::files = &testbed::Failing_Files(testbed::Memory_Files(), 0);
  Read_Result r;
  // The 0xEE fill lets BrokenFilesEndInAFaultAfterBoundedWork see that a failed read wrote nothing
  // here.
  std::memset(&r.header, 0xEE, sizeof r.header);
  platform::File_Handle in = platform::No_File;
  EXPECT_TRUE(platform::files->open_read("S.WAV", in));
  const long before = testbed::failing.steps;
  platform::File_Fault step{};
  r.ok = convert::Read_Wav_Chunks(in, r.header, r.layout, step);
  r.steps = testbed::failing.steps - before;
  EXPECT_TRUE(platform::files->close(in));
  // The layer is a global, so it is put back here; the checks above are EXPECTs, which let the
  // function run on to this line after a failure.
  platform::files = old;
  return r;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The body of a ds64 chunk: three 64-bit numbers and a 32-bit table length of 0, 8 + 8 + 8 + 4 =
// 28 bytes, the size its callers state in the chunk header.
Bytes Ds64(uint64_t riff, uint64_t data, uint64_t frames) {
  Bytes b;
  Append64(b, riff);
  Append64(b, data);
  Append64(b, frames);
  Append32(b, 0);  // no table
  return b;
}

const Bytes Data = Ramp(122, 7);
// The body is 26 bytes: INFO, ISFT and a length take 12, the text with its NUL 14. With its 8-byte
// header a LIST chunk moves what follows by 34.
const Bytes List_Body = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 14, 0, 0, 0,
                         'L', 'a', 'v', 'f', '6', '0', '.', '1', '6', '.', '1', '0', '0', 0};

// One file and what the reader must make of it. data_bytes is the count of sample bytes the reader
// settles on; it may differ from shown_size where the stated size is 0, 0xFFFFFFFF or more than
// the file holds.
struct Layout_Case {
  const char* what;
  Bytes file;
  uint64_t data_offset, data_bytes;
  uint32_t shown_size;  // the data size the header states
  uint16_t fmt_size;
  bool at_data = false;  // the canonical read stops at the samples
};

// Offsets add up from the chunks: 12 for the RIFF header, 8 + 16 for the format chunk and 8 for
// the data header make 44. A LIST of 34 bytes before the data gives 78; the 5-byte note takes 8 +
// 5 and 1 of padding, which gives 58; data ahead of the format starts at 12 + 8 = 20.
std::vector<Layout_Case> Good_Layouts() {
  const Bytes fmt = Format_Body(1);
  const Chunk fmt16{"fmt ", fmt}, data{"data", Data};
  const Bytes rf64_head = Cat({{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                               Chunk_Header("ds64", 28), Ds64(200, 122, 61), Chunk_Header("fmt ", 16), fmt});
  // 5 GiB does not fit the 32-bit field, so the header goes on showing 0xFFFFFFFF, while
  // data_bytes is cut to the 122 bytes that are there.
  const Bytes rf64_huge = Cat({{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                               Chunk_Header("ds64", 28), Ds64(5ull << 30, 5ull << 30, 5ull << 29),
                               Chunk_Header("fmt ", 16), fmt});
  // Where the first 44 bytes settle the layout the read ends there, so a stated 1000 stays 1000
  // though only 122 bytes follow; with a LIST before it the same size is cut to 122. A data size
  // of 0 stays 0 when a chunk that fits follows, as the LIST does, but ABCD claims 500 bytes with
  // 122 left, so its 8 + 122 = 130 bytes count as samples.
  return {
      {"canonical", Riff_File({fmt16, data}), 44, 122, 122, 16, true},
      {"LIST before data", Riff_File({fmt16, {"LIST", List_Body}, data}), 78, 122, 122, 16},
      {"LIST after data", Riff_File({fmt16, data, {"LIST", List_Body}}), 44, 122, 122, 16, true},
      {"18-byte format chunk", Riff_File({{"fmt ", Format_Body(1, 16, 22050, 18)}, data}), 46, 122, 122, 18},
      {"extensible", Riff_File({{"fmt ", Format_Body(1, 16, 22050, 40)}, data}), 68, 122, 122, 40},
      {"JUNK first", Riff_File({{"JUNK", Bytes(28, 0)}, fmt16, data}), 80, 122, 122, 16},
      {"odd chunk with its pad", Riff_File({fmt16, {"note", {'a', 'b', 'c', 'd', 'e'}}, data}), 58, 122, 122, 16},
      {"odd data, its pad, then LIST", Riff_File({fmt16, {"data", Ramp(123, 7)}, {"LIST", List_Body}}), 44, 123,
       123, 16, true},
      {"RF64 with ds64", Cat({rf64_head, Chunk_Header("data", 0xFFFFFFFF), Data}), 80, 122, 122, 16},
      {"RF64 beyond 32 bits, cut", Cat({rf64_huge, Chunk_Header("data", 0xFFFFFFFF), Data}), 80, 122, 0xFFFFFFFF,
       16},
      {"RF64 without ds64", Cat({{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                                 Chunk_Header("fmt ", 16), fmt, Chunk_Header("data", 0xFFFFFFFF), Data}),
       44, 122, 0xFFFFFFFF, 16},
      {"data before fmt", Riff_File({data, fmt16}), 20, 122, 122, 16},
      {"stream sizes 0", Riff_File({fmt16, {"data", Data, 0}}, "RIFF", 0), 44, 122, 0, 16},
      {"stream sizes 0xFFFFFFFF", Riff_File({fmt16, {"data", Data, 0xFFFFFFFF}}, "RIFF", 0xFFFFFFFF), 44, To_End,
       0xFFFFFFFF, 16, true},
      {"truncated data", Riff_File({fmt16, {"data", Data, 1000}}), 44, 1000, 1000, 16, true},
      {"truncated data after LIST", Riff_File({fmt16, {"LIST", List_Body}, {"data", Data, 1000}}), 78, 122, 1000,
       16},
      {"empty data, then a chunk", Riff_File({fmt16, {"data", {}}, {"LIST", List_Body}}), 44, 0, 0, 16},
      {"data of 0 before bytes like a header too big for the file",
       Riff_File({fmt16, {"data", Cat({Chunk_Header("ABCD", 500), Data}), 0}}), 44, 130, 0, 16},
      {"two format chunks: the first counts", Riff_File({fmt16, {"fmt ", Format_Body(2, 8)}, data}), 68, 122, 122,
       16},
      {"a chunk of 0xFFFFFFFF after the data", Riff_File({fmt16, data, {"JUNK", {}, 0xFFFFFFFF}}), 44, 122, 122, 16,
       true},
      {"a short format chunk", Riff_File({{"fmt ", Bytes(fmt.begin(), fmt.begin() + 14)}, data}), 42, 122, 122, 14},
  };
}

TEST(Wav_Chunks, FindsTheDataChunkWhereverItStands) {
  for (const Layout_Case& c : Good_Layouts()) {
    SCOPED_TRACE(c.what);
    const Read_Result r = Read(c.file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layout.fault, Wav_Fault::None);
    EXPECT_TRUE(r.layout.chunked);
    EXPECT_EQ(r.layout.data_offset, c.data_offset);
    EXPECT_EQ(r.layout.data_bytes, c.data_bytes);
    EXPECT_EQ(r.layout.at_data, c.at_data);
    EXPECT_EQ(r.layout.is_rf64, std::memcmp(c.file.data(), "RF64", 4) == 0);
    // The canonical view: the file's own signature, its format chunk's
    // fields, its data chunk's stated size.
    EXPECT_EQ(std::memcmp(r.header.riff, c.file.data(), 4), 0);
    EXPECT_EQ(std::memcmp(r.header.wave, "WAVE", 4), 0);
    EXPECT_EQ(std::memcmp(r.header.fmt, "fmt ", 4), 0);
    EXPECT_EQ(std::memcmp(r.header.data, "data", 4), 0);
    EXPECT_EQ(platform::Get(r.header.fmt_size), c.fmt_size);
    EXPECT_EQ(platform::Get(r.header.channels), 1);
    EXPECT_EQ(platform::Get(r.header.sample_rate), 22050u);
    EXPECT_EQ(platform::Get(r.header.byte_rate), 44100u);
    EXPECT_EQ(platform::Get(r.header.block_align), 2);
    // A format chunk of 14 bytes ends before the bits field, which then reads as 0 rather than as
    // bytes of the next chunk.
    EXPECT_EQ(platform::Get(r.header.bits_per_sample), c.fmt_size >= 16 ? 16 : 0);
    EXPECT_EQ(platform::Get(r.header.data_size), c.shown_size);
    EXPECT_EQ(platform::Get(r.header.format_tag), c.fmt_size == 40 ? 0xFFFE : 1);
    EXPECT_EQ(r.layout.extensible, c.fmt_size == 40);
    EXPECT_FALSE(convert::Sub_Format_Not_Pcm(r.layout));
    // A canonical header is one read; any other layout a few per chunk.
    if (c.at_data) {
      EXPECT_EQ(r.steps, 1);
    } else {
      EXPECT_LE(r.steps, 1 + 1 + 3 * 5);
    }
  }
}

TEST(Wav_Chunks, ACanonicalHeaderIsTakenAsItsOwnBytes) {
  const Bytes file = Wav_File({1, 2, 44100, 16}, Ramp(400));
  const Read_Result r = Read(file);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::memcmp(&r.header, file.data(), 44), 0);
}

TEST(Wav_Chunks, ASubFormatIsReadFromTheExtensibleGuid) {
  struct Case {
    const char* what;
    Bytes fmt;
    uint16_t sub_format;
    bool not_pcm;
  };
  Bytes odd_guid = Format_Body(2, 16, 48000, 40);
  // Byte 39 is the last of the GUID; with it changed, the GUID's leading bytes may not be taken as
  // a format tag, so the sub-format is 0 and counts as not PCM.
  odd_guid[39] ^= 0xFF;
  // A sub_format of 0 goes with both answers: an unknown GUID is not PCM, while a format chunk of
  // 18 bytes has no GUID to judge and is not refused. The number alone therefore does not decide
  // it.
  const Case cases[] = {
      {"PCM", Format_Body(2, 16, 48000, 40, 0, 1), 1, false},
      {"float", Format_Body(2, 32, 48000, 40, 0, 3), 3, true},
      {"not a standard GUID", odd_guid, 0, true},
      {"the tag without room for a sub-format", Format_Body(2, 16, 48000, 18, 0xFFFE), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read_Result r = Read(Riff_File({{"fmt ", c.fmt}, {"data", Ramp(40)}}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layout.sub_format, c.sub_format);
    EXPECT_EQ(convert::Sub_Format_Not_Pcm(r.layout), c.not_pcm);
    EXPECT_EQ(platform::Get(r.header.channels), 2);
  }
}

// The signatures at byte 0 and byte 8 both count: RIFX in place of RIFF, or AVI in place of WAVE,
// is enough to give up the chunk view. The samples then run from byte 44 to the end, even in the
// file of exactly 44 bytes, which has none.
TEST(Wav_Chunks, AnyOtherFileIsItsFirst44BytesAndTheRest) {
  for (const Bytes& file : {Ramp(44 + 57, 200), Riff_File({{"fmt ", Format_Body(1)}, {"data", Data}}, "RIFX"),
                            Riff_File({{"fmt ", Format_Body(1)}, {"data", Data}}, "RIFF", {}, "AVI "),
                            Bytes(44, 0)}) {
    const Read_Result r = Read(file);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.layout.chunked);
    EXPECT_EQ(r.layout.data_offset, 44u);
    EXPECT_EQ(r.layout.data_bytes, To_End);
    EXPECT_TRUE(r.layout.at_data);
    EXPECT_EQ(std::memcmp(&r.header, file.data(), 44), 0);
    EXPECT_EQ(r.steps, 1);
  }
}

TEST(Wav_Chunks, BrokenFilesEndInAFaultAfterBoundedWork) {
  const Chunk fmt16{"fmt ", Format_Body(1)}, data{"data", Data};
  // Empty chunks of 8 bytes each use up the cap exactly. Alone they end with the file and lack a
  // format; with more chunks behind them, as in too_many below, the next header is over the cap
  // and the fault is Damaged.
  std::vector<Chunk> tiny(100000, Chunk{"pad ", {}});
  // The walk reads at most 100,000 chunk headers: these two counting ones
  // are the last it reads.
  std::vector<Chunk> tiny_then_data(99998, Chunk{"pad ", {}});
  tiny_then_data.push_back(fmt16);
  tiny_then_data.push_back(data);
  // One byte and its pad make each of these 10 bytes long, and the data comes before the format,
  // so its samples start at 12 + 99998 * 10 + 8 = 1000000.
  std::vector<Chunk> odd_tiny(99998, Chunk{"odd ", {1}});
  odd_tiny.push_back(data);
  odd_tiny.push_back(fmt16);
  const Bytes whole = Riff_File({fmt16, data});
  struct Case {
    const char* what;
    Bytes file;
    Wav_Fault fault;
  };
  // The fault names what the walk still lacked, the format first: a file with neither chunk is
  // No_Format. A format chunk whose size runs past the end still counts as found, which leaves
  // No_Data; a last header cut to 5 bytes is not taken as a data chunk. Data of 0xFFFFFFFF takes
  // in the rest of the file, so the format chunk behind it is not found.
  const Case cases[] = {
      {"43 bytes", Bytes(whole.begin(), whole.begin() + 43), Wav_Fault::Too_Short},
      {"no format chunk", Riff_File({{"LIST", List_Body}, data, {"JUNK", Bytes(30, 0)}}), Wav_Fault::No_Format},
      {"no data chunk", Riff_File({fmt16, {"LIST", List_Body}}), Wav_Fault::No_Data},
      {"neither", Riff_File({{"JUNK", Bytes(40, 0)}}), Wav_Fault::No_Format},
      {"a chunk past the end before the data", Riff_File({fmt16, {"LIST", List_Body, 1000000}, data}),
       Wav_Fault::No_Data},
      {"a chunk of 0xFFFFFFFF before the data", Riff_File({fmt16, {"JUNK", {}, 0xFFFFFFFF}, data}),
       Wav_Fault::No_Data},
      {"a format chunk past the end", Riff_File({{"LIST", List_Body}, {"fmt ", Format_Body(1), 5000}}), Wav_Fault::No_Data},
      {"the chunk list ends mid-header", Cat({Riff_File({{"LIST", List_Body}, fmt16}), {'d', 'a', 't', 'a', 9}}), Wav_Fault::No_Data},
      {"data running to the end before the format",
       Riff_File({{"data", Data, 0xFFFFFFFF}, fmt16}), Wav_Fault::No_Format},
      {"10^5 tiny chunks and nothing else", Riff_File(tiny), Wav_Fault::No_Format},
      {"zeros where a chunk should stand", Cat({Riff_File({{"LIST", List_Body}}), Bytes(64, 0), Riff_File({fmt16, data})}),
       Wav_Fault::Damaged},
      {"a control character in an id", Riff_File({{"JU\nK", Bytes(4, 0)}, fmt16, data}), Wav_Fault::Damaged},
      {"the format chunk, then junk before the data", Cat({Riff_File({fmt16}), Bytes(16, 0xFF), Riff_File({data})}),
       Wav_Fault::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read_Result r = Read(c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.layout.fault, c.fault);
    // The header is left as it was.
    for (size_t k = 0; k < sizeof r.header; ++k) ASSERT_EQ(reinterpret_cast<const uint8_t*>(&r.header)[k], 0xEE);
    // A chunk takes at least its 8-byte header, so two steps for every 8 bytes, and 6 over, bound
    // the walk: the 800012 bytes of the tiny chunks allow 200008.
    EXPECT_LE(r.steps, long(6 + 2 * (c.file.size() / 8)));
    EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
  }
  // The byte a damaged chunk's header stands at, and the cap of 100,000
  // headers, which ends a walk over real-looking chunks as damage too.
  const Bytes zeros_after_list = Cat({Riff_File({{"LIST", List_Body}}), Bytes(64, 0)});
  std::vector<Chunk> too_many = tiny;
  too_many.push_back(fmt16);
  too_many.push_back(data);
  // fault_at is the byte where the refused header begins, counted from the start of the file: 12 +
  // 8 + 26 = 46 after the LIST, and 12 + 800000 = 800012 for the header one over the cap.
  const struct {
    const char* what;
    Bytes file;
    uint64_t at;
  } damaged[] = {
      {"zeros after a LIST", zeros_after_list, 12 + 8 + List_Body.size()},
      {"the 100,001st chunk", Riff_File(too_many), 12 + 8 * 100000},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.what);
    const Read_Result r = Read(c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.layout.fault, Wav_Fault::Damaged);
    EXPECT_EQ(r.layout.fault_at, c.at);
  }
  // Once both chunks are found, what follows them is never read: the bytes
  // some writers leave at the end.
  for (const Bytes& tail : {Bytes(7, 0), Bytes(300, 0), Bytes(40, 0xFF)}) {
    // The LIST in front makes the reader walk instead of ending at byte 44. Zeros or 0xFF bytes
    // like these before the data would be Damaged.
    const Read_Result r = Read(Cat({Riff_File({{"LIST", List_Body}, fmt16, data}), tail}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layout.data_bytes, 122u);
  }
  // Many chunks before the ones that count: read all the same.
  for (const auto* chunks : {&tiny_then_data, &odd_tiny}) {
    const Bytes file = Riff_File(*chunks);
    const Read_Result r = Read(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layout.data_bytes, 122u);
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), file.begin() + long(r.layout.data_offset)));
    EXPECT_LE(r.steps, long(6 + 2 * (file.size() / 8)));
  }
}

// A file layer whose every read takes a millisecond, as a cold disk or a
// network file may: a walk over its chunks is slow.
platform::File_Layer slow_layer;
// The replacement read is given no context argument, so the layer beneath is kept here. It must be
// set before slow_layer goes into use.
const platform::File_Layer* slow_below = nullptr;
platform::File_Step Slow_Read_Exact(platform::File_Handle h, void* buf, size_t n) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return slow_below->read_exact(h, buf, n);
}

struct Asked {
  std::vector<std::chrono::steady_clock::time_point> at;
  int stop_at = 0;  // the call that answers stop, from 1; 0 never
};
bool Ask(void* context, uint64_t, uint64_t) {
  auto& a = *static_cast<Asked*>(context);
  a.at.push_back(std::chrono::steady_clock::now());
  // True lets the walk go on. The list already holds this call, so its size is at least 1 and a
  // stop_at of 0 is never matched.
  return int(a.at.size()) != a.stop_at;
}

TEST(Wav_Chunks, ASlowWalkAsksItsHookAndStopsWhenTold) {
  std::vector<Chunk> chunks(300, Chunk{"pad ", {}});
  chunks.push_back({"fmt ", Format_Body(1)});
  chunks.push_back({"data", Data});
  const Bytes file = Riff_File(chunks);
  for (const int stop_at : {0, 3}) {
    SCOPED_TRACE(stop_at);
    testbed::Reset_Memory_Files();
    testbed::store.files[testbed::Memory_Key("S.WAV")] = file;
    const platform::File_Layer* old = platform::files;
    slow_below = &testbed::Memory_Files();
    slow_layer = *slow_below;
    slow_layer.read_exact = Slow_Read_Exact;
    platform::files = &slow_layer;
    platform::File_Handle in = platform::No_File;
    ASSERT_TRUE(bool(platform::files->open_read("S.WAV", in)));
    Asked asked;
    asked.stop_at = stop_at;
    convert::Progress_Hook hook;
    hook.block = Ask;
    hook.context = &asked;
    convert::Wav_Header_Record header{};
    convert::Wav_Layout_Record layout{};
    const auto start = std::chrono::steady_clock::now();
    platform::File_Fault step{};
    const bool ok = convert::Read_Wav_Chunks(in, header, layout, step, hook);
    const auto end = std::chrono::steady_clock::now();
    platform::files->close(in);
    platform::files = old;
    ASSERT_FALSE(asked.at.empty());
    // Never more than a tenth of a second without a question, and a stop
    // is taken at once.
    auto last = start;
    // The first gap counts from the start of the read and the last one, below, to its return, so a
    // silent stretch at either end fails too. With a stop, that last gap is the time taken to
    // obey.
    for (const auto& t : asked.at) {
      EXPECT_LT(t - last, std::chrono::milliseconds(100));
      last = t;
    }
    EXPECT_LT(end - last, std::chrono::milliseconds(100));
    if (stop_at == 0) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(layout.data_bytes, 122u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(layout.fault, Wav_Fault::Stopped);
      EXPECT_EQ(int(asked.at.size()), stop_at);
    }
  }
}

// The screens' pre-read of a WAV source: ESC during a slow walk goes back
// to the menu without a box; a walk that is let be reads the file; a sparse
// tebibyte of zeros after its RIFF header is refused at once with its cause.
TEST(Wav_Chunks, TheScreensPreReadStopsAtEscAndNamesADamagedChunk) {
  Temp_Dir dir;
  std::vector<Chunk> chunks(300, Chunk{"pad ", {}});
  chunks.push_back({"fmt ", Format_Body(1)});
  chunks.push_back({"data", Data});
  Write_File("S.WAV", Riff_File(chunks));
  slow_below = &platform::Posix_Files();
  slow_layer = *slow_below;
  slow_layer.read_exact = Slow_Read_Exact;
  for (const int esc_at : {1, 0}) {
    SCOPED_TRACE(esc_at);
    testbed::Start_Headless({toolkit::Key_Esc});
    testbed::headless.esc_at_poll = esc_at;
    platform::files = &slow_layer;
    convert::Source_Name = "S.WAV";
    convert::Read_Wav_Header();
    platform::files = &platform::Posix_Files();
    // ESC sets Open_Failed just as the damaged file below does; the missing error box is what
    // tells the two apart here.
    EXPECT_EQ(convert::Open_Failed, esc_at != 0);
    EXPECT_FALSE(Error_Box_Was_Shown());
    // About every 20 ms of a walk of 300 ms or more.
    if (esc_at) {
      EXPECT_EQ(testbed::headless.break_polls, 1);
    } else {
      EXPECT_GE(testbed::headless.break_polls, 5);
    }
  }
  Bytes head = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
  // The chunk header at byte 12 is all zeros, so the fault is found there and the tebibyte behind
  // it need not be walked.
  head.resize(44, 0);
  Write_File("BIG.WAV", head);
  ASSERT_EQ(::truncate("BIG.WAV", off_t(1) << 40), 0);
  testbed::Start_Headless({toolkit::Key_Esc});
  convert::Source_Name = "BIG.WAV";
  convert::Read_Wav_Header();
  EXPECT_TRUE(convert::Open_Failed);
  EXPECT_EQ(Error_Box_Cause(), "A damaged chunk at byte 12.");
}

TEST(Wav_Chunks, AFailingFileStepEndsTheWalk) {
  // The LIST in front keeps the first read from settling the layout, so there are later steps to
  // fail.
  const Bytes file = Riff_File({{"LIST", List_Body}, {"fmt ", Format_Body(2)}, {"data", {}}});
  const Read_Result clean = Read(file);
  ASSERT_TRUE(clean.ok);
  for (long n = 1; n <= clean.steps; ++n) {
    SCOPED_TRACE(n);
    testbed::Reset_Memory_Files();
    testbed::store.files[testbed::Memory_Key("S.WAV")] = file;
    const platform::File_Layer* old = platform::files;
    // Opening is step 1 of the layer, so the reader's own step n is number n + 1.
    platform::files = &testbed::Failing_Files(testbed::Memory_Files(), n + 1);
    platform::File_Handle in = platform::No_File;
    ASSERT_TRUE(platform::files->open_read("S.WAV", in));
    convert::Wav_Header_Record header{};
    convert::Wav_Layout_Record layout{};
    platform::File_Fault step{};
    EXPECT_FALSE(convert::Read_Wav_Chunks(in, header, layout, step));
    // The first step is the read of the 44 bytes, and its failure is taken as a file shorter than
    // that; from the second on a failure is reported as Read_Failed.
    EXPECT_EQ(layout.fault, n == 1 ? Wav_Fault::Too_Short : Wav_Fault::Read_Failed);
    // No step after the failing one.
    EXPECT_EQ(testbed::failing.steps, n + 1);
    platform::files->close(in);
    platform::files = old;
  }
}

}  // namespace
