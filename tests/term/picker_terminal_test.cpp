// The picker in a real terminal (tmux): into a subdirectory and a file
// chosen there, a directory typed by name, and ESC giving back the menu
// exactly as it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tmux_session.h"

namespace {

using namespace term_test;
namespace fs = std::filesystem;

constexpr int Cyan = 6;


// The highlight has reached the entry at (col, row).
bool Wait_For_Highlight(const Tmux_Session& s, int col, int row, const std::string& text, int bg = Cyan) {
  return Wait_For_Cells(s, col, row, text, bg);
}

TEST(Picker_Terminal, F1IntoASubdirectoryAndAFileChosenThere) {
  Temp_Tree t;
  ASSERT_FALSE(t.root.empty());
  fs::create_directory(t.root + "sub");
  t.File("top.wav");
  // A second of 16-bit mono at 8000 Hz: what the WAV to MEL screen shows of it.
  t.File("sub/deep.wav", Pcm_Wav(1, 8000, std::string(16000, '\x05')));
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
  // The file picked is the one the WAV to MEL screen reads: its panel and
  // its form's rate say so.
  ASSERT_TRUE(Wait_For_Text(s, " WAV to MEL converter ")) << Capture(s);
  for (const char* line : {"Sample rate  : 8000", "Samples      : 16000", "Time         : 1.00 sec",
                           "Sample rate : 8000"})
    EXPECT_TRUE(Wait_For_Text(s, line)) << line << "\n" << Capture(s);
  EXPECT_EQ(Capture(s).find("I/O error!"), std::string::npos) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, " WAV to MEL converter ")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "This general means all 16bit WAV files.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  // ESC on the form writes nothing.
  EXPECT_FALSE(fs::exists(t.root + "deep.MEL"));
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
  ASSERT_TRUE(Wait_For_Text(s, " MUS to WAV converter ")) << Capture(s);
  Send_Keys(s, {"F10"});
  ASSERT_TRUE(Wait_For_Text(s, "Wrote tune.WAV: 52 bytes, 22050 Hz mono, 0.00 sec")) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0);
  // The output here, by the source's name, and nothing new beside the source.
  EXPECT_EQ(Names_In(t.root), (std::vector<std::string>{"sub", "tune.WAV"}));
  EXPECT_EQ(Names_In(t.root + "sub"), std::vector<std::string>{"tune.mus"});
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
  // The mask is kept: ".." and the WAV, not the MEL beside it.
  const auto listed = Capture_Cells(s);
  ASSERT_GE(listed.size(), 8u);
  EXPECT_EQ(Capture(s).find("\xc3\xb6.mel"), std::string::npos) << Capture(s);
  EXPECT_EQ(Text_At(listed, 49, 7, 5), "\xc3\xb6.wav") << Capture(s);
  EXPECT_EQ(Text_At(listed, 34, 8, 42), std::string(42, ' ')) << Capture(s);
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
