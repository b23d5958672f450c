// The file layers: the steps every layer must honour (run on the POSIX and
// the memory layer alike), the POSIX layer's buffering and descriptors, and
// the failing layer's counting.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "testing/failing_files.h"
#include "platform/files.h"
#include "testing/memory_files.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

using namespace testing_support;
using platform::File_Handle;
using platform::File_Layer;
using platform::No_File;

namespace {

// The two layers under one contract. Files are put in place and read back
// through these hooks, so each case reads the same for both.
struct Layer_Case {
  const char* name;
  const File_Layer& (*layer)();
  void (*put)(const std::string& name, const Bytes& bytes);
  std::optional<Bytes> (*get)(const std::string& name);
  void (*make_dir)(const std::string& name);
};

const Layer_Case Layer_Cases[] = {
    {"posix", platform::Posix_Files, [](const std::string& n, const Bytes& b) { Write_File(n, b); },
     [](const std::string& n) { return Read_File(n); },
     [](const std::string& n) { std::filesystem::create_directory(n); }},
    {"memory", testbed::Memory_Files,
     [](const std::string& n, const Bytes& b) { testbed::store.files[testbed::Memory_Key(n)] = b; },
     [](const std::string& n) -> std::optional<Bytes> {
       auto it = testbed::store.files.find(testbed::Memory_Key(n));
       if (it == testbed::store.files.end()) return std::nullopt;
       return it->second;
     },
     [](const std::string& n) { testbed::store.dirs.insert(testbed::Memory_Key(n)); }},
};

// Each contract case runs once per layer, in a fresh directory and store.
template <typename Body>
void For_Each_Layer(Body body) {
  for (const Layer_Case& c : Layer_Cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    testbed::Reset_Memory_Files();
    body(c, c.layer());
  }
}

TEST(File_Layer_Contract, SmallWritesReadBackInOtherBlockSizesWithTheEndSeenExactly) {
  For_Each_Layer([](const Layer_Case& c, const File_Layer& fs) {
    const Bytes data = Ramp(1000, 7);
    File_Handle out = No_File;
    ASSERT_TRUE(fs.create("OUT.BIN", No_File, out));
    for (size_t at = 0; at < data.size(); at += 40)
      ASSERT_TRUE(fs.write(out, data.data() + at, std::min<size_t>(40, data.size() - at)));
    uint64_t size = 0;
    ASSERT_TRUE(fs.size(out, size));
    EXPECT_EQ(size, 1000u);
    ASSERT_TRUE(fs.close(out));
    EXPECT_EQ(c.get("OUT.BIN"), data);

    File_Handle in = No_File;
    ASSERT_TRUE(fs.open_read("OUT.BIN", in));
    Bytes back;
    bool end = false;
    for (size_t step = 1; ; step = step % 97 + 13) {
      ASSERT_TRUE(fs.at_end(in, end));
      if (end) break;
      uint8_t buf[128];
      size_t got = 0;
      ASSERT_TRUE(fs.read_up_to(in, buf, step, got));
      // A short read happens only at the end.
      EXPECT_EQ(got, std::min(step, data.size() - back.size()));
      back.insert(back.end(), buf, buf + got);
    }
    EXPECT_EQ(back, data);
    uint8_t buf[4];
    size_t got = 99;
    EXPECT_TRUE(fs.read_up_to(in, buf, 4, got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(fs.read_exact(in, buf, 1));
    EXPECT_TRUE(fs.close(in));
  });
}

TEST(File_Layer_Contract, SeekAndOverwriteAfterTheEndReachTheFile) {
  For_Each_Layer([](const Layer_Case& c, const File_Layer& fs) {
    File_Handle out = No_File;
    ASSERT_TRUE(fs.create("W.WAV", No_File, out));
    const Bytes data = Ramp(85);
    ASSERT_TRUE(fs.write(out, data.data(), data.size()));
    ASSERT_TRUE(fs.seek(out, 40));
    ASSERT_TRUE(fs.write(out, "ABCD", 4));
    uint64_t size = 0;
    ASSERT_TRUE(fs.size(out, size));
    EXPECT_EQ(size, 85u);
    ASSERT_TRUE(fs.seek(out, 4));
    ASSERT_TRUE(fs.write(out, "WXYZ", 4));
    ASSERT_TRUE(fs.close(out));
    Bytes expected = data;
    std::copy_n("ABCD", 4, expected.begin() + 40);
    std::copy_n("WXYZ", 4, expected.begin() + 4);
    EXPECT_EQ(c.get("W.WAV"), expected);
  });
}

TEST(File_Layer_Contract, ReadExactOfMoreThanTheFileHoldsFails) {
  For_Each_Layer([](const Layer_Case& c, const File_Layer& fs) {
    c.put("S.WAV", Ramp(43));
    File_Handle in = No_File;
    ASSERT_TRUE(fs.open_read("S.WAV", in));
    uint8_t buf[44];
    EXPECT_FALSE(fs.read_exact(in, buf, 44));
    EXPECT_TRUE(fs.close(in));
  });
}

TEST(File_Layer_Contract, CreateReplacesAnExistingFile) {
  For_Each_Layer([](const Layer_Case& c, const File_Layer& fs) {
    c.put("OLD.MUS", Ramp(500));
    File_Handle out = No_File;
    ASSERT_TRUE(fs.create("OLD.MUS", No_File, out));
    ASSERT_TRUE(fs.write(out, "xy", 2));
    ASSERT_TRUE(fs.close(out));
    EXPECT_EQ(c.get("OLD.MUS"), (Bytes{'x', 'y'}));
  });
}

TEST(File_Layer_Contract, CreateOnADirectoryFailsAndLeavesIt) {
  For_Each_Layer([](const Layer_Case& c, const File_Layer& fs) {
    c.make_dir("D.WAV");
    File_Handle out = 5;
    EXPECT_FALSE(fs.create("D.WAV", No_File, out));
    EXPECT_EQ(out, No_File);
    EXPECT_FALSE(c.get("D.WAV").has_value());
  });
  Temp_Dir dir;
  std::filesystem::create_directory("D.WAV");
  Write_File("D.WAV/inside", Ramp(3));
  File_Handle out = No_File;
  EXPECT_FALSE(platform::Posix_Files().create("D.WAV", No_File, out));
  EXPECT_TRUE(Is_Directory("D.WAV"));
  EXPECT_EQ(List("D.WAV"), std::vector<std::string>{"inside"});
}

TEST(File_Layer_Contract, CreateOfTheSourceItselfFailsAndLeavesItWhole) {
  For_Each_Layer([](const Layer_Case& c, const File_Layer& fs) {
    const Bytes source = Ramp(100);
    c.put("X.WAV", source);
    File_Handle in = No_File;
    ASSERT_TRUE(fs.open_read("X.WAV", in));
    for (const char* same : {"X.WAV", "./X.WAV"}) {
      File_Handle out = 3;
      EXPECT_FALSE(fs.create(same, in, out)) << same;
      EXPECT_EQ(out, No_File);
    }
    // Another name is no problem while the source is open.
    File_Handle other = No_File;
    EXPECT_TRUE(fs.create("Y.WAV", in, other));
    EXPECT_TRUE(fs.close(other));
    EXPECT_TRUE(fs.close(in));
    EXPECT_EQ(c.get("X.WAV"), source);
  });
}

TEST(File_Layer_Contract, MissingFilesAndUnknownHandlesFail) {
  For_Each_Layer([](const Layer_Case&, const File_Layer& fs) {
    File_Handle h = 7;
    EXPECT_FALSE(fs.open_read("NOPE.MUS", h));
    EXPECT_EQ(h, No_File);
    uint8_t buf[4];
    size_t got = 0;
    uint64_t size = 0;
    bool end = false;
    for (File_Handle bad : {No_File, 12345}) {
      EXPECT_FALSE(fs.read_up_to(bad, buf, 4, got));
      EXPECT_FALSE(fs.read_exact(bad, buf, 4));
      EXPECT_FALSE(fs.write(bad, buf, 4));
      EXPECT_FALSE(fs.seek(bad, 0));
      EXPECT_FALSE(fs.size(bad, size));
      EXPECT_FALSE(fs.at_end(bad, end));
      EXPECT_FALSE(fs.close(bad));
    }
  });
}

TEST(Posix_Files, FortyByteCopyAcrossManyBuffersGivesTheSameBytes) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  const Bytes data = Ramp(3 * 1024 * 1024 + 17, 3);  // many times any buffer size worth having
  Write_File("BIG.MUS", data);
  File_Handle in = No_File, out = No_File;
  ASSERT_TRUE(fs.open_read("BIG.MUS", in));
  ASSERT_TRUE(fs.create("BIG.WAV", in, out));
  uint8_t block[40];
  size_t blocks = 0;
  for (bool end = false;;) {
    ASSERT_TRUE(fs.at_end(in, end));
    if (end) break;
    size_t got = 0;
    ASSERT_TRUE(fs.read_up_to(in, block, 40, got));
    // Buffer edges never make a block short: only the last one is.
    if (got != 40) {
      EXPECT_EQ(got, data.size() % 40);
    }
    ASSERT_TRUE(fs.write(out, block, got));
    ++blocks;
  }
  EXPECT_EQ(blocks, (data.size() + 39) / 40);
  ASSERT_TRUE(fs.close(in));
  ASSERT_TRUE(fs.close(out));
  EXPECT_EQ(Read_File("BIG.WAV"), data);
}

TEST(Posix_Files, TransfersLargerThanTheBufferGoStraightThrough) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  const Bytes data = Ramp(2 * 1024 * 1024 + 5, 9);  // larger than the buffer
  File_Handle out = No_File;
  ASSERT_TRUE(fs.create("L.BIN", No_File, out));
  ASSERT_TRUE(fs.write(out, data.data(), 10));
  ASSERT_TRUE(fs.write(out, data.data() + 10, data.size() - 10));
  ASSERT_TRUE(fs.close(out));
  EXPECT_EQ(Read_File("L.BIN"), data);
  File_Handle in = No_File;
  ASSERT_TRUE(fs.open_read("L.BIN", in));
  Bytes back(data.size());
  ASSERT_TRUE(fs.read_exact(in, back.data(), 5));
  ASSERT_TRUE(fs.read_exact(in, back.data() + 5, back.size() - 5));
  EXPECT_EQ(back, data);
  bool end = false;
  ASSERT_TRUE(fs.at_end(in, end));
  EXPECT_TRUE(end);
  ASSERT_TRUE(fs.close(in));
}

// Looks through the process's descriptors for the one open on path.
int Fd_Of(const std::string& path) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) == path) return std::stoi(e.path().filename().string());
  }
  return -1;
}

TEST(Posix_Files, DescriptorsAreCloseOnExecAndNoneOutlivesItsClose) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  Write_File("A.MUS", Ramp(10));
  const int before = Open_Fd_Count();
  File_Handle in = No_File, out = No_File;
  ASSERT_TRUE(fs.open_read("A.MUS", in));
  ASSERT_TRUE(fs.create("A.WAV", in, out));
  EXPECT_EQ(Open_Fd_Count(), before + 2);
  for (const char* name : {"/A.MUS", "/A.WAV"}) {
    const int fd = Fd_Of(dir.path + name);
    ASSERT_GE(fd, 0) << name;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << name;
  }
  ASSERT_TRUE(fs.close(in));
  ASSERT_TRUE(fs.close(out));
  // Refused opens and creates leave nothing open either.
  ::mkfifo("P.MUS", 0600);
  std::filesystem::create_directory("D.MUS");
  for (const char* name : {"P.MUS", "D.MUS", "NONE.MUS"}) {
    File_Handle h = No_File;
    EXPECT_FALSE(fs.open_read(name, h)) << name;
  }
  File_Handle h = No_File;
  ASSERT_TRUE(fs.open_read("A.MUS", in));
  EXPECT_FALSE(fs.create("A.MUS", in, h));
  EXPECT_FALSE(fs.create("P.MUS", in, h));
  EXPECT_FALSE(fs.create("D.MUS", in, h));
  ASSERT_TRUE(fs.close(in));
  EXPECT_EQ(Open_Fd_Count(), before);
}

TEST(Posix_Files, SameFileGuardGoesByIdentityNotByName) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  const Bytes source = Ramp(64);
  std::filesystem::create_directory("sub");
  Write_File("sub/Y.MUS", source);
  ASSERT_EQ(::link("sub/Y.MUS", "Y.WAV"), 0);
  ASSERT_EQ(::symlink("sub/Y.MUS", "Z.WAV"), 0);
  File_Handle in = No_File;
  ASSERT_TRUE(fs.open_read("sub/Y.MUS", in));
  for (const std::string& name : std::vector<std::string>{"Y.WAV", "Z.WAV", dir.path + "/sub/Y.MUS", "sub/../sub/Y.MUS"}) {
    File_Handle out = No_File;
    EXPECT_FALSE(fs.create(name, in, out)) << name;
  }
  ASSERT_TRUE(fs.close(in));
  EXPECT_EQ(Read_File("sub/Y.MUS"), source);
}

// A file size limit makes the disk "full" for this process: the write that
// crosses it fails, and with the buffer in between the failure must still
// come out at a step, at the latest at the close.
TEST(Posix_Files, AFullDiskFailsAWriteOrTheCloseAndNeverPassesUnseen) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  for (size_t total : {size_t(1000), size_t(100'000), size_t(100'001), size_t(300'000)}) {
    SCOPED_TRACE(total);
    struct rlimit lim = old;
    lim.rlim_cur = 99'999;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    File_Handle out = No_File;
    ASSERT_TRUE(fs.create("FULL.WAV", No_File, out));
    const Bytes data = Ramp(total);
    bool ok = true;
    for (size_t at = 0; ok && at < total; at += 40) ok = fs.write(out, data.data() + at, std::min<size_t>(40, total - at));
    if (!fs.close(out)) ok = false;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(ok, total <= 99'999);
    const auto on_disk = Read_File("FULL.WAV");
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_LE(on_disk->size(), 99'999u);
    EXPECT_TRUE(std::equal(on_disk->begin(), on_disk->end(), data.begin()));
  }
  std::signal(SIGXFSZ, old_handler);
}

TEST(Failing_Files, FailsExactlyTheArmedStepAndCountsEveryStep) {
  testbed::Reset_Memory_Files();
  testbed::store.files["S.MUS"] = Ramp(5);
  const auto run = [](long fail_at) {
    const File_Layer& fs = testbed::Failing_Files(testbed::Memory_Files(), fail_at);
    File_Handle in = No_File, out = No_File;
    uint8_t buf[8];
    size_t got = 0;
    bool end = false;
    uint64_t size = 0;
    std::vector<bool> results;
    results.push_back(fs.open_read("S.MUS", in));
    results.push_back(fs.create("T.WAV", in, out));
    results.push_back(fs.at_end(in, end));
    results.push_back(fs.read_up_to(in, buf, 8, got));
    results.push_back(fs.read_exact(in, buf, 0));
    results.push_back(fs.write(out, buf, got));
    results.push_back(fs.seek(out, 0));
    results.push_back(fs.size(out, size));
    results.push_back(fs.close(in));
    results.push_back(fs.close(out));
    return results;
  };
  const std::vector<bool> clean = run(0);
  EXPECT_EQ(clean, std::vector<bool>(10, true));
  EXPECT_EQ(testbed::failing.steps, 10);
  EXPECT_TRUE(testbed::failing.open.empty());
  const std::vector<std::string> names = {"open_read", "create", "at_end", "read_up_to", "read_exact",
                                          "write", "seek", "size", "close", "close"};
  EXPECT_EQ(testbed::failing.trace, names);
  for (long n = 3; n <= 10; ++n) {
    SCOPED_TRACE(n);
    std::vector<bool> expected(10, true);
    expected[size_t(n - 1)] = false;
    EXPECT_EQ(run(n), expected);
    EXPECT_EQ(testbed::failing.trace[size_t(n - 1)], names[size_t(n - 1)] + "!");
    // A failing close still lets go of its handle.
    EXPECT_TRUE(testbed::failing.open.empty());
    EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
  }
  // A failing open or create opens nothing.
  testbed::store.files.erase("T.WAV");
  run(1);
  EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
  testbed::store.files.erase("T.WAV");
  run(2);
  EXPECT_FALSE(testbed::store.files.count("T.WAV"));
  EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
}

}  // namespace
