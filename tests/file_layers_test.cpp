// The file layers: the steps every layer must honour (run on the POSIX and
// the memory layer alike), the POSIX layer's buffering and descriptors, and
// the failing layer's counting.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <functional>
#include <filesystem>
#include <thread>
#include <vector>

#include "testing/failing_files.h"
#include "platform/files/exit_cleanup.h"
#include "platform/files/files.h"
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
    platform::Commit_Report report;
    ASSERT_TRUE(fs.commit(out, report));
    EXPECT_FALSE(report.replaced);
    EXPECT_EQ(report.size, 1000u);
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
    platform::Commit_Report report;
    ASSERT_TRUE(fs.commit(out, report));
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

// A scratch file written at places by many threads at once, each its own
// piece and in no order, holds each piece where it was put; read back at
// places by many threads at once it gives them again; a read past its end
// fails; the room of a piece let go reads as zeros after (where the file
// system gives it back), and the pieces around it are whole.
TEST(File_Layer_Contract, AScratchFileIsWrittenAndReadAtPlacesByManyThreadsAtOnce) {
  For_Each_Layer([](const Layer_Case&, const File_Layer& fs) {
    constexpr size_t Pieces = 12, Piece = 5000;
    File_Handle h = No_File;
    ASSERT_TRUE(fs.scratch(h));
    std::vector<Bytes> pieces;
    for (size_t k = 0; k < Pieces; ++k) pieces.push_back(Ramp(Piece, uint8_t(k * 17 + 1)));
    std::vector<std::thread> threads;
    std::vector<char> written(Pieces, 0), read(Pieces, 0);
    std::vector<Bytes> back(Pieces, Bytes(Piece));
    for (size_t k = 0; k < Pieces; ++k) {
      const size_t at = Pieces - 1 - k;  // the last piece first, past a hole
      threads.emplace_back([&, at] { written[at] = bool(fs.write_at(h, pieces[at].data(), Piece, at * Piece)); });
    }
    for (std::thread& t : threads) t.join();
    threads.clear();
    EXPECT_EQ(written, std::vector<char>(Pieces, 1));
    for (size_t k = 0; k < Pieces; ++k)
      threads.emplace_back([&, k] { read[k] = bool(fs.read_at(h, back[k].data(), Piece, k * Piece)); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(read, std::vector<char>(Pieces, 1));
    EXPECT_EQ(back, pieces);
    uint8_t buf[16];
    const platform::File_Step past = fs.read_at(h, buf, 16, Pieces * Piece - 8);
    EXPECT_FALSE(past);
    EXPECT_EQ(past.fault.refusal, platform::File_Refusal::Short_Read);
    // A page-sized piece well inside, as a file system gives room back.
    const uint64_t from = 4096, length = 4096 * 4;
    const platform::File_Step gone = fs.let_go(h, from, length);
    if (gone) {
      Bytes all(Pieces * Piece);
      ASSERT_TRUE(fs.read_at(h, all.data(), all.size(), 0));
      Bytes want;
      for (const Bytes& p : pieces) want.insert(want.end(), p.begin(), p.end());
      std::fill(want.begin() + long(from), want.begin() + long(from + length), 0);
      EXPECT_EQ(all, want);
    } else {
      EXPECT_EQ(gone.fault.error, EOPNOTSUPP);
    }
    EXPECT_TRUE(fs.close(h));
    EXPECT_FALSE(fs.read_at(h, buf, 1, 0));
    EXPECT_FALSE(fs.write_at(h, buf, 1, 0));
  });
}

TEST(File_Layer_Contract, AnOutputReplacesAnExistingFileOnlyWhenCommitted) {
  For_Each_Layer([](const Layer_Case& c, const File_Layer& fs) {
    c.put("OLD.MUS", Ramp(500));
    File_Handle out = No_File;
    ASSERT_TRUE(fs.create("OLD.MUS", No_File, out));
    ASSERT_TRUE(fs.write(out, "xy", 2));
    EXPECT_EQ(c.get("OLD.MUS"), Ramp(500)) << "replaced before its commit";
    platform::Commit_Report report;
    ASSERT_TRUE(fs.commit(out, report));
    EXPECT_EQ(c.get("OLD.MUS"), (Bytes{'x', 'y'}));
    EXPECT_TRUE(report.replaced);
    EXPECT_EQ(report.size, 2u);
    // The handle is gone with the commit.
    EXPECT_FALSE(fs.commit(out, report));
    EXPECT_FALSE(fs.write(out, "z", 1));
  });
}

TEST(File_Layer_Contract, AnAbandonedOrClosedOutputLeavesTheOldFileAndNoNewOne) {
  for (const bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "closed" : "abandoned");
    For_Each_Layer([by_close](const Layer_Case& c, const File_Layer& fs) {
      c.put("OLD.MUS", Ramp(500));
      for (const char* name : {"OLD.MUS", "NEW.MUS"}) {
        File_Handle out = No_File;
        ASSERT_TRUE(fs.create(name, No_File, out));
        ASSERT_TRUE(fs.write(out, "xy", 2));
        ASSERT_TRUE(by_close ? fs.close(out) : fs.abandon(out)) << name;
        EXPECT_FALSE(fs.abandon(out));
      }
      EXPECT_EQ(c.get("OLD.MUS"), Ramp(500));
      EXPECT_FALSE(c.get("NEW.MUS").has_value());
    });
  }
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
    EXPECT_TRUE(fs.abandon(other));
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
  platform::Commit_Report report;
  ASSERT_TRUE(fs.commit(out, report));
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
  platform::Commit_Report report;
  ASSERT_TRUE(fs.commit(out, report));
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

// (On the layer that names its outputs from the start, so that the
// output's descriptor is found by its name.)
TEST(Posix_Files, DescriptorsAreCloseOnExecAndNoneOutlivesItsClose) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Named_Files();
  Write_File("A.MUS", Ramp(10));
  const int before = Open_Fd_Count();
  File_Handle in = No_File, out = No_File;
  ASSERT_TRUE(fs.open_read("A.MUS", in));
  ASSERT_TRUE(fs.create("A.WAV", in, out));
  EXPECT_EQ(Open_Fd_Count(), before + 2);
  // The output is open under its own name until the commit.
  const std::vector<std::string> names = List(".");
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    const int fd = Fd_Of(dir.path + "/" + name);
    ASSERT_GE(fd, 0) << name;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << name;
  }
  ASSERT_TRUE(fs.close(in));
  platform::Commit_Report report;
  ASSERT_TRUE(fs.commit(out, report));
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
// come out at a step, at the latest at the commit.
TEST(Posix_Files, AFullDiskFailsAWriteOrTheCommitAndNeverPassesUnseen) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  Bytes kept;
  for (size_t total : {size_t(1000), size_t(100'000), size_t(100'001), size_t(300'000)}) {
    SCOPED_TRACE(total);
    struct rlimit lim = old;
    lim.rlim_cur = 99'999;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    File_Handle out = No_File;
    ASSERT_TRUE(fs.create("FULL.WAV", No_File, out));
    const Bytes data = Ramp(total);
    platform::File_Step ok;
    for (size_t at = 0; ok && at < total; at += 40) ok = fs.write(out, data.data() + at, std::min<size_t>(40, total - at));
    platform::Commit_Report report;
    if (ok) {
      ok = fs.commit(out, report);
    } else {
      fs.abandon(out);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(ok.ok, total <= 99'999);
    // Finished, or absent with the file of the last run that fitted kept
    // as it was; the failure's cause is the limit.
    if (ok) {
      kept = data;
    } else {
      EXPECT_EQ(ok.fault.error, EFBIG);
    }
    EXPECT_EQ(List("."), std::vector<std::string>{"FULL.WAV"});
    EXPECT_EQ(Read_File("FULL.WAV"), kept);
  }
  std::signal(SIGXFSZ, old_handler);
}

// The output's own name while it is written: a dot name beside the final
// one, which the picker never lists, with the mode a plain create gives.
// (Where the file system has no O_TMPFILE.) The name carries the maker's
// process id and a tag of its host, so that a later run can tell a name
// left by a run that died.
TEST(Posix_Files, AnOutputIsWrittenUnderADotNameBesideItsFinalNameWithThePlainMode) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Named_Files();
  std::filesystem::create_directory("sub");
  for (const mode_t mask : {mode_t(022), mode_t(077)}) {
    SCOPED_TRACE(mask);
    const mode_t old_mask = ::umask(mask);
    File_Handle out = No_File;
    ASSERT_TRUE(fs.create("sub/X.WAV", No_File, out));
    const std::vector<std::string> names = List("sub");
    ASSERT_EQ(names.size(), 1u);
    const std::string& temp = names[0];
    const std::string head = ".X.WAV.kd2-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(temp.substr(0, head.size()), head);
    ASSERT_EQ(temp.size(), head.size() + 15);
    EXPECT_EQ(temp.find_first_not_of("0123456789abcdef", head.size()), head.size() + 8);
    EXPECT_EQ(temp[head.size() + 8], '-');
    EXPECT_EQ(temp.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                                     head.size() + 9),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(("sub/" + temp).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    ASSERT_TRUE(fs.write(out, "abc", 3));
    platform::Commit_Report report;
    ASSERT_TRUE(fs.commit(out, report));
    ::umask(old_mask);
    EXPECT_EQ(List("sub"), std::vector<std::string>{"X.WAV"});
    ASSERT_EQ(::stat("sub/X.WAV", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(Read_File("sub/X.WAV"), (Bytes{'a', 'b', 'c'}));
    std::filesystem::remove("sub/X.WAV");
  }
}

// A replaced file keeps the permission bits it had, whatever the umask, as
// it would had it been truncated and written in place.
TEST(Posix_Files, AReplacedFileKeepsItsPermissionBits) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  for (const mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0755), mode_t(0620)}) {
    SCOPED_TRACE(mode);
    Write_File("X.WAV", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod("X.WAV", mode), 0);
    const mode_t old_mask = ::umask(077);
    File_Handle out = No_File;
    ASSERT_TRUE(fs.create("X.WAV", No_File, out));
    ASSERT_TRUE(fs.write(out, "new", 3));
    platform::Commit_Report report;
    ASSERT_TRUE(fs.commit(out, report));
    ::umask(old_mask);
    EXPECT_TRUE(report.replaced);
    struct stat st {};
    ASSERT_EQ(::stat("X.WAV", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(Read_File("X.WAV"), (Bytes{'n', 'e', 'w'}));
  }
}

// Until its commit the output is named to the exit-cleanup registry, so an
// end by a signal removes it; the file it would replace stays.
TEST(Posix_Files, AnOutputNotYetCommittedIsRemovedByTheExitCleanup) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Named_Files();
  Write_File("OLD.WAV", Ramp(70));
  File_Handle out = No_File;
  ASSERT_TRUE(fs.create("OLD.WAV", No_File, out));
  ASSERT_TRUE(fs.write(out, "abc", 3));
  EXPECT_EQ(List(".").size(), 2u);
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  EXPECT_EQ(List("."), std::vector<std::string>{"OLD.WAV"});
  EXPECT_EQ(Read_File("OLD.WAV"), Ramp(70));
  EXPECT_TRUE(fs.abandon(out));  // its file already gone
  // A committed output is no longer named.
  ASSERT_TRUE(fs.create("NEW.WAV", No_File, out));
  platform::Commit_Report report;
  ASSERT_TRUE(fs.commit(out, report));
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  EXPECT_EQ(List("."), (std::vector<std::string>{"NEW.WAV", "OLD.WAV"}));
}

// A commit that cannot rename (the final name became a folder meanwhile)
// fails with its cause and removes the output.
TEST(Posix_Files, AFailedCommitRemovesTheOutputAndSaysWhy) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  File_Handle out = No_File;
  ASSERT_TRUE(fs.create("X.WAV", No_File, out));
  ASSERT_TRUE(fs.write(out, "abc", 3));
  std::filesystem::create_directory("X.WAV");
  Write_File("X.WAV/keep", Ramp(2));
  platform::Commit_Report report;
  const platform::File_Step committed = fs.commit(out, report);
  EXPECT_FALSE(committed);
  EXPECT_NE(committed.fault.error, 0);
  EXPECT_EQ(List("."), std::vector<std::string>{"X.WAV"});
  EXPECT_EQ(List("X.WAV"), std::vector<std::string>{"keep"});
  EXPECT_FALSE(fs.abandon(out));
}

// Each refusal records its cause, so the box can say it.
TEST(Posix_Files, EveryFailedStepRecordsItsCause) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  std::filesystem::create_directory("D.WAV");
  Write_File("S.MUS", Ramp(10));
  Write_File("RO.WAV", Ramp(10));
  ASSERT_EQ(::chmod("RO.WAV", 0444), 0);
  ::mkfifo("P.MUS", 0600);
  File_Handle in = No_File;
  ASSERT_TRUE(fs.open_read("S.MUS", in));
  using platform::File_Refusal;
  struct Case {
    const char* what;
    std::function<platform::File_Step()> step;
    int error;
    File_Refusal refusal;
  };
  File_Handle h = No_File;
  uint8_t buf[20];
  const std::string long_name(300, 'n');
  const Case cases[] = {
      {"open a missing file", [&] { return fs.open_read("NONE.MUS", h); }, ENOENT, File_Refusal::None},
      {"open in a missing folder", [&] { return fs.open_read("none/S.MUS", h); }, ENOENT, File_Refusal::None},
      {"open a folder", [&] { return fs.open_read("D.WAV", h); }, EISDIR, File_Refusal::None},
      {"open a FIFO", [&] { return fs.open_read("P.MUS", h); }, ESPIPE, File_Refusal::None},
      {"open a name too long", [&] { return fs.open_read(long_name, h); }, ENAMETOOLONG, File_Refusal::None},
      {"create over a folder", [&] { return fs.create("D.WAV", in, h); }, EISDIR, File_Refusal::None},
      {"create over a read-only file", [&] { return fs.create("RO.WAV", in, h); }, EACCES, File_Refusal::None},
      {"create in a missing folder", [&] { return fs.create("none/X.WAV", in, h); }, ENOENT, File_Refusal::None},
      {"create a name too long", [&] { return fs.create(long_name, in, h); }, ENAMETOOLONG, File_Refusal::None},
      {"create over the source", [&] { return fs.create("./S.MUS", in, h); }, 0, File_Refusal::Same_As_Source},
      {"read more than there is", [&] { return fs.read_exact(in, buf, sizeof buf); }, 0, File_Refusal::Short_Read},
      {"use an unknown handle", [&] { return fs.seek(12345, 0); }, EBADF, File_Refusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::File_Step step = c.step();
    EXPECT_FALSE(step);
    EXPECT_EQ(step.fault.error, c.error);
    EXPECT_EQ(step.fault.refusal, c.refusal);
  }
  ASSERT_TRUE(fs.close(in));
  EXPECT_EQ(List("."), (std::vector<std::string>{"D.WAV", "P.MUS", "RO.WAV", "S.MUS"}));
  EXPECT_EQ(Read_File("RO.WAV"), Ramp(10));
}

// A folder nested deeper than PATH_MAX lists, reads and takes outputs like
// any other.
TEST(Posix_Files, AFolderDeeperThanAPathCanBeListsReadsAndWrites) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  const std::string step(200, 'd');
  for (int k = 0; k < 25; ++k) {
    ASSERT_EQ(::mkdir(step.c_str(), 0777), 0);
    ASSERT_EQ(::chdir(step.c_str()), 0);
  }
  Write_File("S.MUS", Ramp(100));
  std::string cwd;
  ASSERT_TRUE(fs.current_dir(cwd));
  ASSERT_GT(cwd.size(), size_t(PATH_MAX));
  std::vector<platform::Dir_Entry> entries;
  ASSERT_TRUE(fs.list_dir(cwd, entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"..", "S.MUS"}));
  File_Handle in = No_File, out = No_File;
  ASSERT_TRUE(fs.open_read(cwd + "S.MUS", in));
  ASSERT_TRUE(fs.create("S.WAV", in, out));
  uint8_t buf[100];
  ASSERT_TRUE(fs.read_exact(in, buf, sizeof buf));
  ASSERT_TRUE(fs.write(out, buf, sizeof buf));
  ASSERT_TRUE(fs.close(in));
  platform::Commit_Report report;
  ASSERT_TRUE(fs.commit(out, report));
  EXPECT_EQ(Read_File("S.WAV"), Ramp(100));
  // Taken down a level at a time: no whole name of the tree reaches it.
  EXPECT_EQ(::unlink("S.MUS"), 0);
  EXPECT_EQ(::unlink("S.WAV"), 0);
  for (int k = 0; k < 25; ++k) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(step.c_str()), 0);
  }
}

// A signal's end removes the temporary file of an output in a folder
// deeper than a path can be too: through the folder's descriptor, as no
// whole name reaches it.
TEST(Posix_Files, TheExitCleanupRemovesAnOutputInAFolderDeeperThanAPathCanBe) {
  Temp_Dir dir;
  const std::string step(200, 'd');
  for (int k = 0; k < 25; ++k) {
    ASSERT_EQ(::mkdir(step.c_str(), 0777), 0);
    ASSERT_EQ(::chdir(step.c_str()), 0);
  }
  std::string cwd;
  ASSERT_TRUE(platform::Posix_Files().current_dir(cwd));
  ASSERT_GT(cwd.size(), size_t(PATH_MAX));
  for (int k = 0; k < 25; ++k) ASSERT_EQ(::chdir(".."), 0);
  const File_Layer& fs = platform::Posix_Named_Files();
  File_Handle out = No_File;
  ASSERT_TRUE(fs.create(cwd + "X.WAV", No_File, out));
  ASSERT_TRUE(fs.write(out, "abc", 3));
  std::vector<platform::Dir_Entry> entries;
  ASSERT_TRUE(fs.list_dir(cwd, entries));
  ASSERT_EQ(entries.size(), 2u);  // ".." and the temporary file
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  entries.clear();
  ASSERT_TRUE(fs.list_dir(cwd, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "..");
  EXPECT_TRUE(fs.abandon(out));
  for (int k = 0; k < 25; ++k) ASSERT_EQ(::chdir(step.c_str()), 0);
  for (int k = 0; k < 25; ++k) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(step.c_str()), 0);
  }
}

// Where the file system has O_TMPFILE, an output has no name at all until
// its commit: nothing is in the folder, nothing is for the exit cleanup to
// remove, and an abandoned output leaves nothing. The commit links it onto
// a free final name, or replaces a taken one (keeping its mode).
TEST(Posix_Files, AnOutputMadeWithoutANameGetsItOnlyAtItsCommit) {
  Temp_Dir dir;
  const File_Layer& fs = platform::Posix_Files();
  File_Handle out = No_File;
  ASSERT_TRUE(fs.create("NEW.WAV", No_File, out));
  if (!List(".").empty()) {
    fs.abandon(out);
    GTEST_SKIP() << "this file system has no O_TMPFILE: " << ::testing::PrintToString(List("."));
  }
  ASSERT_TRUE(fs.write(out, "new", 3));
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  EXPECT_TRUE(List(".").empty());
  platform::Commit_Report report;
  ASSERT_TRUE(fs.commit(out, report));
  EXPECT_FALSE(report.replaced);
  EXPECT_EQ(report.size, 3u);
  EXPECT_EQ(List("."), std::vector<std::string>{"NEW.WAV"});
  EXPECT_EQ(Read_File("NEW.WAV"), (Bytes{'n', 'e', 'w'}));

  Write_File("OLD.WAV", Ramp(70));
  ASSERT_EQ(::chmod("OLD.WAV", 0640), 0);
  ASSERT_TRUE(fs.create("OLD.WAV", No_File, out));
  ASSERT_TRUE(fs.write(out, "abc", 3));
  EXPECT_EQ(List("."), (std::vector<std::string>{"NEW.WAV", "OLD.WAV"}));
  ASSERT_TRUE(fs.commit(out, report));
  EXPECT_TRUE(report.replaced);
  EXPECT_EQ(List("."), (std::vector<std::string>{"NEW.WAV", "OLD.WAV"}));
  EXPECT_EQ(Read_File("OLD.WAV"), (Bytes{'a', 'b', 'c'}));
  struct stat st {};
  ASSERT_EQ(::stat("OLD.WAV", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_TRUE(fs.create("GONE.WAV", No_File, out));
  ASSERT_TRUE(fs.write(out, "abc", 3));
  EXPECT_TRUE(fs.abandon(out));
  EXPECT_EQ(List("."), (std::vector<std::string>{"NEW.WAV", "OLD.WAV"}));
  EXPECT_EQ(platform::Posix_Open_Handles(), 0);
}

// A temporary name that a run which died left (its process is gone, on
// this host) is removed by the next create of the same output, and the
// commit reports it. One of a live process, of another host, of another
// output or of another user stays.
TEST(Posix_Files, ATemporaryFileOfARunThatDiedGoesAtTheNextCreateOfItsOutput) {
  for (const File_Layer* layer : {&platform::Posix_Files(), &platform::Posix_Named_Files()}) {
    Temp_Dir dir;
    const File_Layer& fs = *layer;
    // The name a run makes now, of this process: its host tag and form
    // (in a folder of its own: the create reads its output's folder).
    std::filesystem::create_directory("probe");
    File_Handle out = No_File;
    ASSERT_TRUE(platform::Posix_Named_Files().create("probe/X.WAV", No_File, out));
    const std::vector<std::string> made = List("probe");
    ASSERT_EQ(made.size(), 1u);
    ASSERT_TRUE(platform::Posix_Named_Files().abandon(out));
    const std::string own = made[0];
    const std::string mine = ".X.WAV.kd2-" + std::to_string(::getpid()) + "-";
    ASSERT_EQ(own.rfind(mine, 0), 0u);
    const std::string host_and_suffix = own.substr(mine.size());  // "HHHHHHHH-XXXXXX"
    // A process that has ended: a child reaped.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const std::string dead = ".X.WAV.kd2-" + std::to_string(child) + "-" + host_and_suffix;
    const std::string live = own;
    const std::string other_host = ".X.WAV.kd2-" + std::to_string(child) + "-00000000-ABCDEF";
    const std::string other_output = ".Y.WAV.kd2-" + std::to_string(child) + "-" + host_and_suffix;
    const std::string other_user = ".X.WAV.kd2-" + std::to_string(child + 1 == ::getpid() ? child + 2 : child + 1) +
                                   "-" + host_and_suffix;
    for (const std::string& name : {dead, live, other_host, other_output, other_user}) Write_File(name, Ramp(10));
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(other_user.c_str(), 12345, 12345), 0);
    }
    ASSERT_TRUE(fs.create("X.WAV", No_File, out));
    EXPECT_FALSE(Read_File(dead).has_value()) << "the dead run's file is still there";
    for (const std::string& name : {live, other_host, other_output}) EXPECT_TRUE(Read_File(name).has_value()) << name;
    if (root) {
      EXPECT_TRUE(Read_File(other_user).has_value());
    }
    ASSERT_TRUE(fs.write(out, "abc", 3));
    platform::Commit_Report report;
    ASSERT_TRUE(fs.commit(out, report));
    std::vector<std::string> removed = report.leftovers_removed;
    if (!root) {
      // Another user's cannot be made without root: this process's pid + 1
      // is then just another dead maker.
      removed.erase(std::remove(removed.begin(), removed.end(), other_user), removed.end());
    }
    EXPECT_EQ(removed, std::vector<std::string>{dead});
  }
}

// While a run holds its output folders, each folder is opened once for
// every output made in it, under the path the outputs name it by; the last
// hold's end lets go of them all. A later run that starts in another
// current directory finds the folder its path names there, not the one
// an earlier run held.
TEST(Posix_Files, AHeldFolderIsOpenedOnceForItsOutputsAndLetGoWithTheLastHold) {
  for (const File_Layer* layer : {&platform::Posix_Files(), &platform::Posix_Named_Files()}) {
    Temp_Dir dir;
    const File_Layer& fs = *layer;
    for (const char* folder : {"one", "one/out", "two", "two/out"}) std::filesystem::create_directory(folder);
    ASSERT_EQ(::chdir("one"), 0);
    const int before = Open_Fd_Count();
    const auto make = [&](const std::string& path, const std::string& bytes) {
      File_Handle out = No_File;
      ASSERT_TRUE(fs.create(path, No_File, out)) << path;
      ASSERT_TRUE(fs.write(out, bytes.data(), bytes.size()));
      platform::Commit_Report report;
      ASSERT_TRUE(fs.commit(out, report)) << path;
      EXPECT_EQ(report.size, bytes.size());
    };
    {
      const platform::Output_Folders_Held run;
      make("out/A.WAV", "a");
      EXPECT_EQ(Open_Fd_Count(), before + 1);
      {
        const platform::Output_Folders_Held inner;
        make("out/B.WAV", "bb");
        make("out/C.WAV", "ccc");
        EXPECT_EQ(Open_Fd_Count(), before + 1);
        make("../two/out/D.WAV", "d");
        EXPECT_EQ(Open_Fd_Count(), before + 2);
      }
      // The inner hold's end keeps what the outer one still holds.
      make("out/E.WAV", "e");
      EXPECT_EQ(Open_Fd_Count(), before + 2);
      // A file of the folder's name is no folder to hold.
      File_Handle out = No_File;
      EXPECT_FALSE(fs.create("out/A.WAV/F.WAV", No_File, out));
      EXPECT_EQ(Open_Fd_Count(), before + 2);
    }
    EXPECT_EQ(Open_Fd_Count(), before);
    EXPECT_EQ(List("out"), (std::vector<std::string>{"A.WAV", "B.WAV", "C.WAV", "E.WAV"}));
    EXPECT_EQ(List("../two/out"), (std::vector<std::string>{"D.WAV"}));
    ASSERT_EQ(::chdir("../two"), 0);
    {
      const platform::Output_Folders_Held run;
      make("out/G.WAV", "g");
    }
    EXPECT_EQ(List("out"), (std::vector<std::string>{"D.WAV", "G.WAV"}));
    EXPECT_EQ(List("../one/out"), (std::vector<std::string>{"A.WAV", "B.WAV", "C.WAV", "E.WAV"}));
    EXPECT_EQ(Open_Fd_Count(), before);
    EXPECT_EQ(platform::Posix_Open_Handles(), 0);
  }
}

// The size a commit reports is the output's size on disk, whatever way its
// bytes went: buffered, straight through, a header written back over its
// start, a block after bytes held back.
TEST(Posix_Files, ACommitReportsTheSizeItsWritesMade) {
  struct Write_Step {
    uint64_t at;
    size_t bytes;
  };
  const std::vector<std::vector<Write_Step>> cases = {
      {},
      {{0, 1}},
      {{0, 44}, {44, 200000}, {40, 4}, {4, 4}},
      {{0, 70000}},
      {{0, 10}, {10, 70000}},
      {{0, 300}, {100, 20}},
      {{0, 65536}, {65536, 65536}, {0, 44}},
  };
  for (const File_Layer* layer : {&platform::Posix_Files(), &platform::Posix_Named_Files()}) {
    for (size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE("case " + std::to_string(k));
      Temp_Dir dir;
      const File_Layer& fs = *layer;
      File_Handle out = No_File;
      ASSERT_TRUE(fs.create("OUT.WAV", No_File, out));
      for (const Write_Step& w : cases[k]) {
        const Bytes bytes = Ramp(w.bytes, uint8_t(w.at));
        ASSERT_TRUE(fs.seek(out, w.at));
        ASSERT_TRUE(fs.write(out, bytes.data(), bytes.size()));
      }
      platform::Commit_Report report;
      ASSERT_TRUE(fs.commit(out, report));
      struct stat st {};
      ASSERT_EQ(::stat("OUT.WAV", &st), 0);
      EXPECT_EQ(report.size, uint64_t(st.st_size));
    }
  }
}

// A process of a user with no rights names its unnamed outputs too, even
// after the same process linked one as root: by the descriptor where the
// kernel lets any process link a file it made, else through /proc.
TEST(Posix_Files, AnUnnamedOutputIsNamedWhereItsDescriptorCannotBeLinked) {
  Temp_Dir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  const File_Layer& fs = platform::Posix_Files();
  // Once by this process (as root, by the descriptor).
  File_Handle out = No_File;
  ASSERT_TRUE(fs.create("FIRST.WAV", No_File, out));
  ASSERT_TRUE(fs.write(out, "1", 1));
  platform::Commit_Report report;
  ASSERT_TRUE(fs.commit(out, report));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As a user of no rights, where the test runs as root.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    // A folder of temporary files the user cannot reach is no test of it.
    if (::access(".", W_OK | X_OK) != 0) _exit(77);
    File_Handle h = No_File;
    if (!fs.create("SECOND.WAV", No_File, h)) _exit(4);
    if (!fs.write(h, "22", 2)) _exit(5);
    platform::Commit_Report made;
    if (!fs.commit(h, made) || made.size != 2) _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the unprivileged user cannot reach " << dir.path;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read_File("SECOND.WAV"), (Bytes{'2', '2'}));
  EXPECT_EQ(List("."), (std::vector<std::string>{"FIRST.WAV", "SECOND.WAV"}));
}

TEST(Failing_Files, FailsExactlyTheArmedStepAndCountsEveryStep) {
  testbed::Reset_Memory_Files();
  testbed::store.files["S.MUS"] = Ramp(5);
  // The cause the failed step gave.
  platform::File_Fault failed_fault{};
  const auto run = [&](long fail_at, int error) {
    const File_Layer& fs = testbed::Failing_Files(testbed::Memory_Files(), fail_at, error);
    std::vector<bool> results;
    const auto keep = [&](const platform::File_Step& step) {
      if (!step) failed_fault = step.fault;
      results.push_back(step.ok);
    };
    File_Handle in = No_File, out = No_File, dropped = No_File;
    uint8_t buf[8];
    size_t got = 0;
    bool end = false;
    uint64_t size = 0;
    platform::Commit_Report report;
    keep(fs.open_read("S.MUS", in));
    keep(fs.create("T.WAV", in, out));
    keep(fs.create("U.WAV", in, dropped));
    keep(fs.at_end(in, end));
    keep(fs.read_up_to(in, buf, 8, got));
    keep(fs.read_exact(in, buf, 0));
    keep(fs.write(out, buf, got));
    keep(fs.seek(out, 0));
    keep(fs.reserve(out, 5));
    keep(fs.size(out, size));
    keep(fs.close(in));
    keep(fs.abandon(dropped));
    keep(fs.commit(out, report));
    return results;
  };
  const std::vector<bool> clean = run(0, 0);
  EXPECT_EQ(clean, std::vector<bool>(13, true));
  EXPECT_EQ(testbed::failing.steps, 13);
  EXPECT_TRUE(testbed::failing.open.empty());
  const std::vector<std::string> names = {"open_read", "create", "create",  "at_end", "read_up_to",
                                          "read_exact", "write", "seek",    "reserve", "size",
                                          "close",      "abandon", "commit"};
  EXPECT_EQ(testbed::failing.trace, names);
  EXPECT_EQ(testbed::store.files["T.WAV"], Ramp(5));
  EXPECT_FALSE(testbed::store.files.count("U.WAV"));
  for (long n = 4; n <= 13; ++n) {
    for (const int error : {0, EIO}) {
      SCOPED_TRACE(testing::Message() << "step " << n << " errno " << error);
      testbed::store.files.erase("T.WAV");
      std::vector<bool> expected(13, true);
      expected[size_t(n - 1)] = false;
      EXPECT_EQ(run(n, error), expected);
      EXPECT_EQ(testbed::failing.trace[size_t(n - 1)], names[size_t(n - 1)] + "!");
      // The cause is the one asked for, or none.
      EXPECT_EQ(failed_fault.error, error);
      EXPECT_EQ(failed_fault.refusal, platform::File_Refusal::None);
      // A failing close, abandon or commit still lets go of its handle; a
      // failing commit abandons its output.
      EXPECT_TRUE(testbed::failing.open.empty());
      EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
      EXPECT_EQ(testbed::store.files.count("T.WAV"), n == 13 ? 0u : 1u);
      EXPECT_FALSE(testbed::store.files.count("U.WAV"));
    }
  }
  // A failing open or create opens nothing.
  testbed::store.files.erase("T.WAV");
  run(1, 0);
  EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
  testbed::store.files.erase("T.WAV");
  run(2, 0);
  EXPECT_FALSE(testbed::store.files.count("T.WAV"));
  EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
}

}  // namespace

// The steps at places of a scratch file count and fail as every other: a
// write at a place, a read at a place and a let go, each failing in turn
// with its cause and doing nothing; the bytes written are counted.
TEST(Failing_Files, CountsAndFailsTheStepsAtPlacesOfAScratchFile) {
  testbed::Reset_Memory_Files();
  const auto run = [&](long fail_at) {
    const File_Layer& fs = testbed::Failing_Files(testbed::Memory_Files(), fail_at, ENOSPC);
    File_Handle h = No_File;
    std::vector<platform::File_Step> steps;
    uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
    steps.push_back(fs.scratch(h));
    steps.push_back(fs.write_at(h, buf, 6, 10));
    steps.push_back(fs.read_at(h, buf, 4, 12));
    steps.push_back(fs.let_go(h, 0, 16));
    steps.push_back(fs.close(h));
    return std::make_pair(steps, std::vector<uint8_t>(buf, buf + 4));
  };
  const auto clean = run(0);
  for (const platform::File_Step& s : clean.first) EXPECT_TRUE(s);
  EXPECT_EQ(clean.second, (std::vector<uint8_t>{3, 4, 5, 6}));
  EXPECT_EQ(testbed::failing.trace, (std::vector<std::string>{"scratch", "write_at", "read_at", "let_go", "close"}));
  EXPECT_EQ(testbed::failing.written, 6u);
  for (long n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const auto failed = run(n);
    // A failed write writes nothing: the read after it finds the file short.
    for (size_t k = 0; k < failed.first.size(); ++k)
      EXPECT_EQ(bool(failed.first[k]), long(k) + 1 != n && !(n == 2 && k == 2));
    EXPECT_EQ(failed.first[size_t(n - 1)].fault.error, ENOSPC);
    EXPECT_EQ(testbed::failing.trace[size_t(n - 1)].back(), '!');
    if (n == 2) {
      EXPECT_EQ(testbed::failing.written, 0u);
      EXPECT_EQ(failed.first[2].fault.refusal, platform::File_Refusal::Short_Read);
    }
    // A failed read leaves the buffer as it was.
    if (n == 3) {
      EXPECT_EQ(failed.second, (std::vector<uint8_t>{1, 2, 3, 4}));
    }
    EXPECT_EQ(testbed::Open_Memory_Handles(), 0);
  }
}
