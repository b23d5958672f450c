// The picker in a real terminal (tmux): into a subdirectory and a file
// chosen there, a directory typed by name, and ESC giving back the menu
// exactly as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tmux_session.h"

namespace {

using namespace term_test;
namespace fs = std::filesystem;

constexpr int Cyan = 6;

// The highlight has reached the entry at (col, row).
bool Wait_For_Highlight(const Tmux_Session& s, int col, int row, const std::string& text, int bg = Cyan) {
  return Wait_For_Cells(s, col, row, text, bg);
}

// Polls the screen until it shows one of the texts; returns that one, or ""
// at the deadline.
std::string Wait_For_One_Of(const Tmux_Session& s, std::initializer_list<std::string> texts) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string screen = Capture(s);
    for (const std::string& t : texts)
      if (screen.find(t) != std::string::npos) return t;
    std::this_thread::yield();
  }
  return std::string();
}

TEST(Picker_Terminal, F1IntoASubdirectoryAndAFileChosenThere) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  fs::create_directory(t.root + "sub");
  t.File("top.wav");
  t.File("sub/deep.wav");
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);

  Send_Keys(s, {"F1"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.WAV")) << Capture(s);
  Send_Keys(s, {"M-n"});
  ASSERT_TRUE(Wait_For_Text(s, " by name ")) << Capture(s);
  Send_Keys(s, {"Right"});
  ASSERT_TRUE(Wait_For_Highlight(s, 49, 7, "sub/")) << Capture(s);
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "sub/*.WAV")) << Capture(s);
  Send_Keys(s, {"Right"});
  ASSERT_TRUE(Wait_For_Highlight(s, 49, 7, "deep.wav")) << Capture(s);
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_Until_Gone(s, "sub/*.WAV")) << Capture(s);
  // The empty source fails the converter's pre-read with the I/O error box;
  // until that converter exists the menu comes straight back.
  const std::string seen = Wait_For_One_Of(s, {"I/O error!", "This general means all 16bit WAV files."});
  ASSERT_FALSE(seen.empty()) << Capture(s);
  if (seen == "I/O error!") {
    Send_Keys(s, {"Escape"});
    ASSERT_TRUE(Wait_Until_Gone(s, "I/O error!")) << Capture(s);
  }
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
}

TEST(Picker_Terminal, F4ReadsTheMusThereAndWritesTheWavHere) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  fs::create_directory(t.root + "sub");
  t.File("sub/tune.mus", std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8));
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F4"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.MUS")) << Capture(s);
  // Only ".." and "sub/" are listed: the second entry is sub/.
  Send_Keys(s, {"Right"});
  ASSERT_TRUE(Wait_For_Highlight(s, 49, 7, "sub/")) << Capture(s);
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "sub/*.MUS")) << Capture(s);
  Send_Keys(s, {"Right"});
  ASSERT_TRUE(Wait_For_Highlight(s, 49, 7, "tune.mus")) << Capture(s);
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_For_Text(s, "F10")) << Capture(s);
  Send_Keys(s, {"F10"});
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0);
  int wavs_here = 0;
  for (const auto& e : fs::directory_iterator(t.root))
    if (e.path().extension() == ".WAV") ++wavs_here;
  EXPECT_EQ(wavs_here, 1);
  EXPECT_FALSE(fs::exists(t.root + "sub/tune.WAV"));
  EXPECT_FALSE(fs::exists(t.root + "sub/TUNE.WAV"));
}

// Letters beyond ASCII typed in a UTF-8 terminal reach the entry box as
// themselves: the first one opens it, and the name of a directory typed
// there lists that directory with the mask in use.
TEST(Picker_Terminal, ADirectoryNameTypedWithLettersBeyondAsciiListsIt) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  fs::create_directory(t.root + "\xc3\x85s\xc3\xa9");  // Åsé
  t.File("\xc3\x85s\xc3\xa9/\xc3\xb6.wav");          // ö.wav
  t.File("\xc3\x85s\xc3\xa9/\xc3\xb6.mel");
  t.File("top.wav");
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"F1"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "*.WAV")) << Capture(s);
  Send_Text(s, "\xc3\x85");
  ASSERT_TRUE(Wait_For_Text(s, "Enter filename (or Esc)")) << Capture(s);
  Send_Text(s, "s\xc3\xa9");
  ASSERT_TRUE(Wait_For_Text(s, " \xc3\x85s\xc3\xa9 ")) << Capture(s);
  Send_Keys(s, {"Enter"});
  ASSERT_TRUE(Wait_For_Text(s, t.root + "\xc3\x85s\xc3\xa9/*.WAV")) << Capture(s);
  EXPECT_EQ(Capture(s).find("\xc3\xb6.mel"), std::string::npos) << Capture(s);
  Send_Keys(s, {"Right"});
  ASSERT_TRUE(Wait_For_Highlight(s, 49, 7, "\xc3\xb6.wav")) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_For_Text(s, "This general means all 16bit WAV files.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
}

TEST(Picker_Terminal, EscFromThePickerGivesBackTheIdenticalMenu) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  t.File("a.wav");
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, Kd2conv(), t.root)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  const auto menu = Capture_Cells(s);
  for (const char* key : {"F1", "F2", "F3", "F4"}) {
    SCOPED_TRACE(key);
    Send_Keys(s, {key});
    ASSERT_TRUE(Wait_For_Text(s, t.root + "*.")) << Capture(s);
    Send_Keys(s, {"Escape"});
    ASSERT_TRUE(Wait_Until_Gone(s, t.root + "*.")) << Capture(s);
    ASSERT_TRUE(Wait_For_Text(s, "This general means all 16bit WAV files.")) << Capture(s);
    const auto back = Capture_Cells(s);
    ASSERT_EQ(back.size(), menu.size());
    for (size_t r = 0; r < menu.size(); ++r)
      for (size_t c = 0; c < menu[r].size() && c < back[r].size(); ++c) {
        const Seen_Cell &a = menu[r][c], &b = back[r][c];
        EXPECT_TRUE(a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink &&
                    a.reverse == b.reverse)
            << "cell " << c + 1 << "," << r + 1 << ": " << a.glyph << " became " << b.glyph << "\n"
            << Capture(s);
      }
  }
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0);
}

}  // namespace
