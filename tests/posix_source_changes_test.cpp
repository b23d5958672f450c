// The POSIX layer's reads of a source: the bytes around the edges of the
// windows it maps, more sources open than it maps at once, and a source
// that another writer cuts, grows or rewrites while it is being read, both
// through the layer's steps and under a whole conversion.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "convert/records.h"
#include "platform/files/files.h"
#include "screens/screen_records.h"
#include "support/converter_runs.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "toolkit/keys.h"

using namespace testing_support;
using platform::File_Handle;
using platform::File_Layer;
using platform::No_File;

namespace {

constexpr size_t MiB = 1024 * 1024;

// Whether the process still maps the file (by its absolute name).
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  return false;
}

// A ramp whose bytes do not repeat with any power-of-two period a window or
// page could have, so a byte from the wrong place shows.
Bytes Odd_Ramp(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + i / 251) & 0xFF);
  return b;
}

TEST(Posix_Source_Reads, ReadsAcrossWindowAndPageEdgesGiveTheFilesBytes) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  const Bytes data = Odd_Ramp(9 * MiB + 13);  // many windows of any size worth having
  Write_File("EDGE.MUS", data);
  File_Handle in = No_File;
  ASSERT_TRUE(fs.open_read("EDGE.MUS", in));
  // Reads that start just before, at and after every MiB and some page
  // edges, in sizes that do and do not divide them, forwards and back.
  std::vector<uint64_t> starts;
  for (uint64_t m = 1; m <= 9; ++m)
    for (int64_t d : {-41, -40, -1, 0, 1, 4095, 4096}) starts.push_back(m * MiB + uint64_t(d));
  starts.push_back(data.size() - 5);
  starts.push_back(data.size());
  for (const size_t n : {size_t(1), size_t(40), size_t(41), size_t(4097), size_t(3 * MiB)}) {
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
      SCOPED_TRACE(testing::Message() << "at " << *it << " size " << n);
      ASSERT_TRUE(fs.seek(in, *it));
      std::vector<uint8_t> buf(n);
      size_t got = 0;
      ASSERT_TRUE(fs.read_up_to(in, buf.data(), n, got));
      ASSERT_EQ(got, *it < data.size() ? std::min<size_t>(n, data.size() - *it) : 0);
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + long(got), data.begin() + long(*it)));
      bool end = true;
      ASSERT_TRUE(fs.at_end(in, end));
      EXPECT_EQ(end, *it + got >= data.size());
    }
  }
  ASSERT_TRUE(fs.close(in));
  EXPECT_FALSE(Mapped(dir.path + "/EDGE.MUS"));
}

TEST(Posix_Source_Reads, ManySourcesOpenAtOnceEachReadTheirOwnBytes) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  const int fds = Open_Fd_Count();
  constexpr int Sources = 20;  // more than the layer maps at once
  std::vector<File_Handle> in(Sources, No_File);
  for (int k = 0; k < Sources; ++k) {
    Write_File("S" + std::to_string(k), Ramp(3 * MiB + size_t(k), uint8_t(k)));
    ASSERT_TRUE(fs.open_read("S" + std::to_string(k), in[size_t(k)]));
  }
  // Interleaved, so every source is mapped or read while the others are.
  for (uint64_t at : {uint64_t(0), uint64_t(MiB - 20), uint64_t(3 * MiB - 40)}) {
    for (int k = 0; k < Sources; ++k) {
      SCOPED_TRACE(k);
      uint8_t block[40];
      size_t got = 0;
      ASSERT_TRUE(fs.seek(in[size_t(k)], at));
      ASSERT_TRUE(fs.read_up_to(in[size_t(k)], block, 40, got));
      ASSERT_EQ(got, 40u);
      for (size_t i = 0; i < 40; ++i) ASSERT_EQ(block[i], uint8_t(k + int(at + i))) << i;
    }
  }
  for (File_Handle h : in) EXPECT_TRUE(fs.close(h));
  EXPECT_EQ(Open_Fd_Count(), fds);
  for (int k = 0; k < Sources; ++k) EXPECT_FALSE(Mapped(dir.path + "/S" + std::to_string(k)));
}

// What another writer does to the source once the reader has reached `at`.
struct Change_Case {
  const char* name;
  uint64_t at;          // the reader's position when the change is made
  uint64_t new_size;    // the source's size after it (the same for a rewrite)
  bool rewrite;         // bytes rewritten in place instead of a new size
  bool must_fail;       // a step must fail before the end is reported
};

// Sizes in the middle of pages and windows, at their edges, before and
// after the reader, for a source of Change_Size bytes.
constexpr uint64_t Change_Size = 6 * MiB + 100;
const Change_Case Change_Cases[] = {
    {"cut to nothing", MiB + 40, 0, false, true},
    {"cut to the reader's page edge", 1 * MiB + 4096 + 40, 1 * MiB + 4096, false, true},
    {"cut inside the reader's page", 1 * MiB + 40, 1 * MiB + 20, false, true},
    {"cut just ahead of the reader", 1 * MiB + 40, 1 * MiB + 80, false, true},
    {"cut at the reader, mid-page", 1 * MiB + 120, 1 * MiB + 120, false, true},
    // No page of the window goes missing here: the zeros of the cut page
    // are all the reader would see, had it not looked at the size again.
    {"cut in the last page of the window, behind the reader", 6 * MiB - 100, 6 * MiB - 20, false, true},
    {"cut far ahead, past the window", 40, 5 * MiB + 7, false, false},
    {"cut near the end, ahead of the window", 5 * MiB, 6 * MiB + 60, false, false},
    {"grown", 3 * MiB, 7 * MiB + 3, false, false},
    {"rewritten ahead", MiB, Change_Size, true, false},
};

TEST(Posix_Source_Changes, ASourceChangedUnderTheReaderNeverCrashesAndNeverPassesWrongBytes) {
  const File_Layer& fs = platform::Posix_Files();
  for (const Change_Case& c : Change_Cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    const Bytes data = Odd_Ramp(Change_Size);
    Write_File("CH.MUS", data);
    const int fds = Open_Fd_Count();
    File_Handle in = No_File;
    ASSERT_TRUE(fs.open_read("CH.MUS", in));
    // The file as the reader may legitimately see it after the change:
    // bytes not yet read may be the new ones.
    Bytes after = data;
    Bytes back;
    bool changed = false, failed = false, end = false;
    while (!failed) {
      if (!changed && back.size() >= c.at) {
        const int w = ::open("CH.MUS", O_WRONLY);
        ASSERT_GE(w, 0);
        if (c.rewrite) {
          const Bytes fresh = Ramp(2 * MiB, 99);
          ASSERT_EQ(::pwrite(w, fresh.data(), fresh.size(), off_t(3 * MiB)), ssize_t(fresh.size()));
          std::copy(fresh.begin(), fresh.end(), after.begin() + long(3 * MiB));
        } else {
          const Bytes more = Ramp(size_t(c.new_size > data.size() ? c.new_size - data.size() : 0), 5);
          ASSERT_EQ(::ftruncate(w, off_t(std::min(c.new_size, data.size()))), 0);
          if (!more.empty()) {
            ASSERT_EQ(::pwrite(w, more.data(), more.size(), off_t(data.size())), ssize_t(more.size()));
          }
          after.resize(size_t(c.new_size));
          std::copy(more.begin(), more.end(), after.begin() + long(data.size()));
        }
        ::close(w);
        changed = true;
      }
      if (!fs.at_end(in, end)) {
        failed = true;
        break;
      }
      if (end) break;
      uint8_t block[40];
      size_t got = 0;
      if (!fs.read_up_to(in, block, 40, got)) {
        failed = true;
        break;
      }
      back.insert(back.end(), block, block + got);
    }
    if (c.must_fail) {
      EXPECT_TRUE(failed);
      // Once failed, the source stays failed.
      uint8_t block[40];
      size_t got = 0;
      EXPECT_FALSE(fs.read_up_to(in, block, 40, got));
    } else {
      EXPECT_FALSE(failed);
      EXPECT_TRUE(end);
      // What was read is the file as it was up to the change, and as it is
      // after it: nothing made up, nothing left out.
      EXPECT_EQ(back.size(), after.size());
      EXPECT_TRUE(std::equal(back.begin(), back.begin() + long(std::min<size_t>(c.at, back.size())), data.begin()));
      if (!c.rewrite) {
        EXPECT_TRUE(back == after);
      } else {
        // A rewrite ahead of the reader is seen where no window held it yet;
        // either way, each byte is the old or the new one.
        for (size_t i = 0; i < back.size(); ++i)
          if (back[i] != data[i] && back[i] != after[i]) {
            ADD_FAILURE() << "byte " << i << " is neither";
            break;
          }
      }
    }
    fs.close(in);
    EXPECT_EQ(Open_Fd_Count(), fds);
    EXPECT_FALSE(Mapped(dir.path + "/CH.MUS"));
  }
}

// Bus errors that are not a missing page of a mapped source still reach
// whatever handled them before.
int other_bus_errors = 0;
void Count_Bus_Error(int) { ++other_bus_errors; }

TEST(Posix_Source_Changes, ABusErrorNotOfAWindowGoesToTheHandlerThatWasThere) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  struct sigaction counting {}, before {};
  counting.sa_handler = Count_Bus_Error;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(::sigaction(SIGBUS, &counting, &before), 0);
  Write_File("B.MUS", Ramp(100));
  File_Handle in = No_File;
  ASSERT_TRUE(fs.open_read("B.MUS", in));
  uint8_t block[40];
  size_t got = 0;
  ASSERT_TRUE(fs.read_up_to(in, block, 40, got));
  other_bus_errors = 0;
  ::raise(SIGBUS);
  EXPECT_EQ(other_bus_errors, 1);
  EXPECT_TRUE(fs.close(in));
  ASSERT_EQ(::sigaction(SIGBUS, &before, nullptr), 0);
}

// The POSIX layer with one change: the source is cut to `cut_to` bytes by
// another descriptor when the output has taken `after_writes` writes.
struct Cutting {
  static inline File_Layer layer;
  static inline std::string source;
  static inline uint64_t cut_to = 0;
  static inline long after_writes = 0;
  static inline long writes = 0;
  static platform::File_Step Write(File_Handle h, const void* buf, size_t n) {
    if (++writes == after_writes) {
      const int w = ::open(source.c_str(), O_WRONLY);
      if (w >= 0) {
        if (::ftruncate(w, off_t(cut_to)) != 0) ADD_FAILURE() << "ftruncate";
        ::close(w);
      }
    }
    return platform::Posix_Files().write(h, buf, n);
  }
  Cutting(const std::string& name, uint64_t to, long after) {
    layer = platform::Posix_Files();
    layer.write = Write;
    source = name;
    cut_to = to;
    after_writes = after;
    writes = 0;
    platform::files = &layer;
  }
  ~Cutting() { platform::files = &platform::Posix_Files(); }
};

TEST(Posix_Source_Changes, AConversionWhoseSourceIsCutShortFailsWithTheErrorBox) {
  struct Cut_Case {
    const char* name;
    Converter converter;
    std::string source;
    Bytes bytes;
    uint64_t cut_to;
    long after_writes;  // counting the header write of a WAV output
  };
  const Bytes samples = Odd_Ramp(4 * MiB + 22);
  const Cut_Case cases[] = {
      // The header and two blocks written: the reader is 44 bytes short of
      // 2 MiB.
      {"MUS to WAV, cut behind the reader", Converter::Mus_To_Wav, "CUT.MUS", samples, 2 * MiB - 1000, 3},
      {"MUS to WAV, cut to nothing", Converter::Mus_To_Wav, "CUT.MUS", samples, 0, 2},
      // Two blocks written: the reader is at 2 MiB + 44, the cut in its
      // next block.
      {"WAV to MUS, cut at a page edge", Converter::Wav_To_Mus, "CUT.WAV", Wav_File({}, samples), 3 * MiB, 2},
  };
  for (const Cut_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    Write_File(c.source, c.bytes);
    const int fds = Open_Fd_Count();
    {
      Cutting cutting(c.source, c.cut_to, c.after_writes);
      Run_Converter(c.converter, c.source, {toolkit::Key_F10, toolkit::Key_Esc});
    }
    EXPECT_TRUE(convert::Open_Failed);
    EXPECT_TRUE(Error_Box_Was_Shown());
    EXPECT_EQ(platform::Posix_Open_Handles(), 0);
    EXPECT_EQ(Open_Fd_Count(), fds);
    EXPECT_FALSE(Mapped(dir.path + "/" + c.source));
  }
}

}  // namespace
