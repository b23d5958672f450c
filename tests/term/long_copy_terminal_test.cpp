// A conversion of gigabytes in a real terminal (tmux): Ctrl-C ends it at
// once, ESC stops it and the program goes on, the wait box shows how far it
// has got, a stop and continue redraws the wait box at once, and a write past
// the file size limit is a failed file step, not the end of the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tmux_session.h"

namespace {

using namespace term_test;
namespace fs = std::filesystem;

// Sparse, so it costs no disk; at the test build's speed its copy takes
// well over ten seconds.
constexpr uint64_t Big_Source = 3ull << 30;

// F4, the source chosen in the picker (".." and the one file), F10.
void Convert_The_Only_Mus(const Tmux_Session& s, const std::string& root) {
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F4"});
  ASSERT_TRUE(Wait_For_Text(s, root + "*.MUS")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  Send_Keys(s, {"F10"});
}

void Start_Big_Copy(const Temp_Tree& t, Tmux_Session& s, const std::string& command = Kd2conv()) {
  ASSERT_FALSE(t.root.empty());
  t.File("BIG.MUS");
  ASSERT_EQ(truncate((t.root + "BIG.MUS").c_str(), off_t(Big_Source)), 0);
  ASSERT_TRUE(Start(s, 80, 25, command, t.root)) << s.error;
  ASSERT_NO_FATAL_FAILURE(Convert_The_Only_Mus(s, t.root));
  ASSERT_TRUE(Wait_For_Text(s, "I am working on it")) << Capture(s);
}

// Ends the program with Ctrl-C in the middle of the copy and checks the way out.
void Ctrl_C_Mid_Copy(const Temp_Tree& t, const Tmux_Session& s) {
  Send_Keys(s, {"C-c"});
  EXPECT_EQ(Wait_For_Exit(s), 255) << Capture(s);
  EXPECT_NE(Capture(s).find("|\n^C|\n"), std::string::npos) << Capture(s);
  EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
  EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag} #{mouse_button_flag}"), "0 1 0");
  // It stopped in the middle: no output under its name, and none under
  // the name it was being written under.
  EXPECT_EQ(Names_In(t.root), std::vector<std::string>{"BIG.MUS"});
}

TEST(Long_Copy_Terminal, Ctrl_C_Stops_The_Copy_At_Once) {
  Temp_Tree t;
  Tmux_Session s;
  ASSERT_NO_FATAL_FAILURE(Start_Big_Copy(t, s));
  // Keys other than Ctrl-C and ESC meanwhile are dropped, F-keys among
  // them, whose sequences begin with an ESC.
  Send_Keys(s, {"F4", "Enter", "Up"});
  ASSERT_NO_FATAL_FAILURE(Ctrl_C_Mid_Copy(t, s));
}

// ESC stops the copy as Ctrl-C does, but the program goes on: the menu is
// back with the line that says so, the file that had the output's name keeps
// its bytes and no file of the copy is left. Ctrl-C then still ends it with
// 255.
TEST(Long_Copy_Terminal, Esc_Stops_The_Copy_And_Keeps_The_Old_Output) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  const std::string old_bytes = "the WAV that was here before";
  t.File("BIG.WAV", old_bytes);
  Tmux_Session s;
  ASSERT_NO_FATAL_FAILURE(Start_Big_Copy(t, s));
  // After a moment the box shows how far the copy has got, of the 3 GiB.
  ASSERT_TRUE(Wait_For_Text(s, " of 3072 MiB")) << Capture(s);
  EXPECT_NE(Capture(s).find("ESC : Stop"), std::string::npos) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_For_Text(s, "Stopped: nothing written, BIG.WAV kept")) << Capture(s);
  EXPECT_EQ(Capture(s).find("I am working on it"), std::string::npos) << Capture(s);
  EXPECT_NE(Capture(s).find("F6 : About."), std::string::npos) << Capture(s);
  std::ifstream in(t.root + "BIG.WAV", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_bytes);
  EXPECT_EQ(Names_In(t.root), (std::vector<std::string>{"BIG.MUS", "BIG.WAV"}));
  // Without a file of that name before, the line says no more than that.
  fs::remove(t.root + "BIG.WAV");
  Send_Keys(s, {"F4"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.MUS")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  Send_Keys(s, {"F10"});
  ASSERT_TRUE(Wait_For_Text(s, "I am working on it")) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_For_Text(s, "Stopped: nothing written")) << Capture(s);
  EXPECT_EQ(Capture(s).find("kept"), std::string::npos) << Capture(s);
  EXPECT_EQ(Names_In(t.root), std::vector<std::string>{"BIG.MUS"});
  // The next conversion runs as ever, and Ctrl-C during it still ends the
  // program.
  Send_Keys(s, {"F4"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.MUS")) << Capture(s);
  Send_Keys(s, {"Right", "Enter"});
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  Send_Keys(s, {"F10"});
  ASSERT_TRUE(Wait_For_Text(s, "I am working on it")) << Capture(s);
  ASSERT_NO_FATAL_FAILURE(Ctrl_C_Mid_Copy(t, s));
}

// Keys but ESC and Ctrl-C typed while a copy runs are dropped, F-keys too,
// whose sequences begin with an ESC: the copy goes on to its end, and the
// menu after it is the one a copy without them leaves, taking the next key
// as its own (an F4 kept would open the picker there, an ESC read out of
// an F-key's sequence would have stopped the copy).
TEST(Long_Copy_Terminal, Other_Keys_During_A_Copy_Change_Nothing) {
  // Long enough to type into at any build's speed, short enough to finish.
  constexpr uint64_t Source = 512ull << 20;
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  t.File("BIG.MUS");
  ASSERT_EQ(truncate((t.root + "BIG.MUS").c_str(), off_t(Source)), 0);
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  const std::vector<std::string> menu = Capture_Rows(s);
  ASSERT_NO_FATAL_FAILURE(Convert_The_Only_Mus(s, t.root));
  ASSERT_TRUE(Wait_For_Text(s, "Please wait !")) << Capture(s);
  Send_Keys(s, {"F4", "Enter", "Up", "F10"});
  // Whether the keys reached the terminal while the copy still ran.
  const bool during = Capture(s).find("Please wait !") != std::string::npos;
  ASSERT_TRUE(Wait_Until_Gone(s, "Please wait !", 4 * Generous_Ms)) << Capture(s);
  // The copy went on to its end and said so.
  const std::string line = "Wrote BIG.WAV: " + std::to_string(Source + 44) + " bytes, 22050 Hz mono, ";
  ASSERT_TRUE(Wait_For_Text(s, line)) << line << "\n" << Capture(s);
  ASSERT_TRUE(during) << "the copy ended before the keys came: nothing was tried";
  EXPECT_EQ(fs::file_size(t.root + "BIG.WAV"), Source + 44);
  EXPECT_EQ(Names_In(t.root), (std::vector<std::string>{"BIG.MUS", "BIG.WAV"}));
  ASSERT_TRUE(Wait_Until_Keys_Read(s));
  const std::vector<std::string> after = Capture_Rows(s);
  ASSERT_EQ(after.size(), menu.size());
  for (size_t r = 0; r < menu.size(); ++r) {
    if (r != 23) {
      EXPECT_EQ(after[r], menu[r]) << "row " << r + 1 << "\n" << Capture(s);
    }
  }
  EXPECT_EQ(Session_File(s, "exit"), "");
  Send_Keys(s, {"F6"});
  ASSERT_TRUE(Wait_For_Text(s, "Made by TORVELIN.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, "Made by TORVELIN.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
}

TEST(Long_Copy_Terminal, A_Stop_And_Continue_Redraws_The_Wait_Box_At_Once) {
  Temp_Tree t;
  Tmux_Session s;
  // A shell with job control, as the user has: the program runs as its
  // foreground job, and Enter at the stopped shell brings it back with fg.
  ASSERT_NO_FATAL_FAILURE(Start_Big_Copy(t, s, "sh -c \"set -m; " + Kd2conv() + "; read x; fg\""));
  const int pid = Child_Of(Program_Pid(s));
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  // The shell's screen while it is stopped.
  ASSERT_TRUE(Stopped(pid));
  ASSERT_TRUE(Wait_For_Text(s, Shell_Marker)) << Capture(s);
  ASSERT_EQ(Pane_Format(s, "#{alternate_on}"), "0");
  Send_Keys(s, {"Enter"});
  // Back in the view, which was cleared on the way in: only a redraw during
  // the copy can show the wait box (after it, the menu is drawn).
  ASSERT_TRUE(Wait_For_Text(s, "I am working on it.......")) << Capture(s);
  ASSERT_NO_FATAL_FAILURE(Ctrl_C_Mid_Copy(t, s));
}

// Under `ulimit -f` a write past the limit fails as a file step, named in
// the I/O error box; nothing of the output is left, and the user goes on.
TEST(Long_Copy_Terminal, A_Write_Past_The_File_Size_Limit_Shows_The_Io_Error_Box) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  t.File("SONG.MUS", std::string(64 * 1024, '\x11'));
  Tmux_Session s;
  // 8 blocks of 512 bytes.
  ASSERT_TRUE(Start(s, 80, 25, "sh -c \"ulimit -f 8; exec " + Kd2conv() + "\"", t.root)) << s.error;
  ASSERT_NO_FATAL_FAILURE(Convert_The_Only_Mus(s, t.root));
  ASSERT_TRUE(Wait_For_Text(s, "I/O error!")) << Capture(s);
  EXPECT_NE(Capture(s).find("File too large."), std::string::npos) << Capture(s);
  EXPECT_EQ(Pane_Format(s, "#{alternate_on}"), "1");
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, "I/O error!")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  EXPECT_EQ(Names_In(t.root), std::vector<std::string>{"SONG.MUS"});
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0);
  EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
  EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag}"), "0 1");
}

}  // namespace
