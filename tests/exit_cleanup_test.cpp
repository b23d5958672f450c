// The exit-cleanup registry on its own: what it removes and what it leaves.
// That every way out of the program runs it is tests/term/exit_cleanup_test.
#include "platform/files/exit_cleanup.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <string>

#include "support/temp_dir.h"

namespace {

using namespace testing_support;

bool Exists(const std::string& name) { return Read_File(name).has_value(); }

TEST(Exit_Cleanup, Removes_Only_The_Last_File_Named_And_Only_Once) {
  Temp_Dir dir;
  Write_File("A.TMP", {1});
  Write_File("B.TMP", {2});
  ASSERT_TRUE(platform::Remove_On_Exit("A.TMP"));
  ASSERT_TRUE(platform::Remove_On_Exit("B.TMP"));
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  EXPECT_TRUE(Exists("A.TMP"));
  EXPECT_FALSE(Exists("B.TMP"));
  // Forgotten once removed: a file made under that name again stays.
  Write_File("B.TMP", {3});
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  EXPECT_TRUE(Exists("B.TMP"));
}

TEST(Exit_Cleanup, A_Kept_File_Stays) {
  Temp_Dir dir;
  Write_File("DONE.WAV", {1});
  ASSERT_TRUE(platform::Remove_On_Exit("DONE.WAV"));
  platform::Keep_On_Exit();
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  EXPECT_TRUE(Exists("DONE.WAV"));
}

TEST(Exit_Cleanup, Reports_A_File_It_Could_Not_Remove) {
  Temp_Dir dir;
  // Already gone is as good as removed.
  ASSERT_TRUE(platform::Remove_On_Exit("GONE.TMP"));
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  // A directory is not removed by unlink, whoever runs the test.
  ASSERT_TRUE(Is_Directory(dir.path));
  ASSERT_TRUE(platform::Remove_On_Exit(dir.path.c_str()));
  EXPECT_FALSE(platform::Run_Exit_Cleanup());
  EXPECT_TRUE(Is_Directory(dir.path));
}

TEST(Exit_Cleanup, Refuses_A_Name_That_Cannot_Be_A_Path) {
  Temp_Dir dir;
  Write_File("OLD.TMP", {1});
  ASSERT_TRUE(platform::Remove_On_Exit("OLD.TMP"));
  const std::string too_long(PATH_MAX, 'x');
  EXPECT_FALSE(platform::Remove_On_Exit(too_long.c_str()));
  EXPECT_FALSE(platform::Remove_On_Exit(""));
  // A refused name leaves nothing named, not the one before.
  EXPECT_TRUE(platform::Run_Exit_Cleanup());
  EXPECT_TRUE(Exists("OLD.TMP"));
}

}  // namespace
