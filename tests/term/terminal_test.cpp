// kd2conv in a real terminal (tmux): what the user sees, and that every way
// out gives the terminal back as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tmux_session.h"

namespace {

using namespace term_test;

// ANSI numbers of the colours the screens use.
constexpr int Black = 0, Blue = 4, Bright_Yellow = 11, Bright_White = 15;

void Start_At_Menu(Tmux_Session& s, int cols = 80, int rows = 25) {
  ASSERT_TRUE(Start(s, cols, rows, Kd2conv())) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
}

TEST(Terminal, Menu_As_A_User_Sees_It) {
  Tmux_Session s;
  ASSERT_NO_FATAL_FAILURE(Start_At_Menu(s));
  struct Seen {
    int col, row;
    const char* text;
    int fg, bg;
  };
  const Seen want[] = {
      {1, 1, "╔═", Bright_White, Blue},
      {80, 1, "╗", Bright_White, Blue},
      {3, 2, "Ver 1.00", Bright_White, Blue},
      {26, 2, "KORDAVEN II SOUND CONVERTER.", Bright_White, Blue},
      {66, 2, "Dato 06/06/99", Bright_White, Blue},
      {1, 4, "╚", Bright_White, Blue},
      {1, 5, "░░░░", Bright_White, Black},
      {3, 6, "╔═════ Main Menu ════╗", Bright_White, Blue},
      {3, 7, "║", Bright_White, Blue},
      {25, 7, "═╗", Black, Black},
      {5, 8, "F1 : WAV to MEL.", Bright_Yellow, Blue},
      {5, 9, "F2 : MEL to WAV.", Bright_Yellow, Blue},
      {5, 10, "F3 : WAV to MUS.", Bright_Yellow, Blue},
      {5, 11, "F4 : MUS to WAV.", Bright_Yellow, Blue},
      {5, 12, "F5 : Help.", Bright_Yellow, Blue},
      {5, 13, "F6 : About.", Bright_Yellow, Blue},
      {3, 15, "╚════ ESC : Exit ════╝", Bright_White, Blue},
      {5, 16, "╚═", Black, Black},
      {27, 16, "░", Bright_White, Black},
      {33, 6, "╔══════════════ Information ═══════════════╗", Bright_White, Blue},
      {35, 7, "This program will convert to and from", Bright_Yellow, Blue},
      {35, 11, "SDK or IBM OS/2 Redbook SPEC.", Bright_Yellow, Blue},
      {35, 13, "This general means all 16bit WAV files.", Bright_Yellow, Blue},
      {77, 7, "═╗", Black, Black},
      {1, 23, "╔", Bright_White, Blue},
      {80, 25, "╝", Bright_White, Blue},
  };
  const auto cells = Capture_Cells(s);
  ASSERT_GE(cells.size(), 25u) << Capture(s);
  for (const Seen& w : want) {
    const std::string text = w.text;
    int length = 0;
    for (unsigned char c : text) length += (c & 0xC0) != 0x80;
    ASSERT_EQ(Text_At(cells, w.col, w.row, length), text) << "at " << w.col << "," << w.row << Capture(s);
    for (int i = 0; i < length; ++i) {
      const Seen_Cell& cell = cells[w.row - 1][w.col - 1 + i];
      EXPECT_EQ(cell.fg, w.fg) << "foreground at " << w.col + i << "," << w.row;
      EXPECT_EQ(cell.bg, w.bg) << "background at " << w.col + i << "," << w.row;
      EXPECT_FALSE(cell.bold || cell.blink || cell.reverse) << "at " << w.col + i << "," << w.row;
    }
  }
  EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag} #{mouse_button_flag} #{mouse_sgr_flag}"), "1 0 1 1");
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0);
}

// Every way out: the exit code, and the terminal exactly as the shell had it.
TEST(Terminal, Every_Way_Out_Gives_The_Terminal_Back) {
  struct Way_Out {
    const char* what;
    const char* key;  // sent to the terminal, or
    int signal;       // sent to the program
    int exit_code;
    const char* left_on_screen;
  };
  const Way_Out ways[] = {
      {"ESC at the menu", "Escape", 0, 0, ""},
      {"Ctrl-C at the menu", "C-c", 0, 255, "^C"},
      {"Ctrl-C in the help page", "C-c", 0, 255, "^C"},
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM, ""},
      {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP, ""},
      {"SIGQUIT", nullptr, SIGQUIT, 128 + SIGQUIT, ""},
      {"SIGINT from outside", nullptr, SIGINT, 128 + SIGINT, ""},
      {"SIGPIPE", nullptr, SIGPIPE, 128 + SIGPIPE, ""},
      {"SIGALRM", nullptr, SIGALRM, 128 + SIGALRM, ""},
      {"SIGUSR1", nullptr, SIGUSR1, 128 + SIGUSR1, ""},
      {"SIGUSR2", nullptr, SIGUSR2, 128 + SIGUSR2, ""},
      {"SIGXCPU", nullptr, SIGXCPU, 128 + SIGXCPU, ""},
  };
  for (const Way_Out& w : ways) {
    SCOPED_TRACE(w.what);
    Tmux_Session s;
    ASSERT_NO_FATAL_FAILURE(Start_At_Menu(s));
    if (std::string(w.what).find("help") != std::string::npos) {
      Send_Keys(s, {"F5"});
      ASSERT_TRUE(Wait_For_Text(s, "ESC : Return")) << Capture(s);
    }
    if (w.key) {
      Send_Keys(s, {w.key});
    } else {
      const int pid = Program_Pid(s);
      ASSERT_GT(pid, 0);
      kill(pid, w.signal);
    }
    EXPECT_EQ(Wait_For_Exit(s), w.exit_code);
    const std::string screen = Capture(s);
    // The shell's screen is back: its marker is there, the menu is not.
    EXPECT_NE(screen.find(Shell_Marker), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Main Menu"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("ESC : Return"), std::string::npos) << screen;
    EXPECT_NE(screen.find(std::string(Shell_Marker) + "|\n" + w.left_on_screen), std::string::npos) << screen;
    EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
    EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag} #{mouse_button_flag} #{mouse_sgr_flag}"), "0 1 0 0");
  }
}

TEST(Terminal, Help_Page_Opens_And_Closes_Back_To_The_Same_Menu) {
  Tmux_Session s;
  ASSERT_NO_FATAL_FAILURE(Start_At_Menu(s));
  const auto before = Capture_Cells(s);
  Send_Keys(s, {"F5"});
  ASSERT_TRUE(Wait_For_Text(s, "ESC : Return")) << Capture(s);
  const std::vector<std::string> help = Capture_Rows(s);
  EXPECT_EQ(Text_At(Capture_Cells(s), 37, 1, 6), " Help ");
  // Keys other than ESC and the two that turn to the keys page (PgDn, F1)
  // leave the help page as it is: once the program has read them, the page
  // is what it was (F2 acted on by the menu would open the picker, the
  // letter its entry box).
  Send_Keys(s, {"F2", "a", "Enter"});
  ASSERT_TRUE(Wait_Until_Keys_Read(s));
  EXPECT_EQ(Capture_Rows(s), help) << Capture(s);
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, "ESC : Return")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  const auto after = Capture_Cells(s);
  ASSERT_EQ(after.size(), before.size());
  for (size_t r = 0; r < before.size(); ++r) {
    ASSERT_EQ(after[r].size(), before[r].size()) << "row " << r + 1;
    for (size_t c = 0; c < before[r].size(); ++c) {
      EXPECT_EQ(after[r][c].glyph, before[r][c].glyph) << "at " << c + 1 << "," << r + 1;
      EXPECT_EQ(after[r][c].fg, before[r][c].fg) << "at " << c + 1 << "," << r + 1;
      EXPECT_EQ(after[r][c].bg, before[r][c].bg) << "at " << c + 1 << "," << r + 1;
    }
  }
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0);
}

TEST(Terminal, Larger_Terminal_Shows_The_Screen_At_The_Top_Left) {
  Tmux_Session s;
  ASSERT_NO_FATAL_FAILURE(Start_At_Menu(s, 100, 30));
  const auto cells = Capture_Cells(s);
  ASSERT_EQ(cells.size(), 30u) << Capture(s);
  for (const auto& row : cells) ASSERT_EQ(row.size(), 100u) << Capture(s);
  EXPECT_EQ(Text_At(cells, 1, 1, 1), "╔");
  EXPECT_EQ(Text_At(cells, 80, 1, 1), "╗");
  EXPECT_EQ(Text_At(cells, 3, 6, 22), "╔═════ Main Menu ════╗");
  EXPECT_EQ(Text_At(cells, 80, 25, 1), "╝");
  for (int r = 1; r <= 30; ++r)
    for (int c = r <= 25 ? 81 : 1; c <= 100; ++c) EXPECT_EQ(cells[r - 1][c - 1].glyph, " ") << "at " << c << "," << r;
  // Nothing was written beyond the program's 80 x 25.
  const auto written = Capture_Cells(s, true);
  ASSERT_GE(written.size(), 25u);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(written[r - 1].size(), 80u) << "row " << r;
  for (size_t r = 25; r < written.size(); ++r) EXPECT_EQ(written[r].size(), 0u) << "row " << r + 1;
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0);
}

TEST(Terminal, Small_Terminal_Waits_For_A_Large_Enough_One) {
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 70, 20, Kd2conv())) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "kd2conv needs at least 80 x 25; this terminal is 70 x 20.")) << Capture(s);
  // What to do is said on a row of its own.
  EXPECT_NE(Capture(s).find("|\nEnlarge the window to 80 x 25, or press ESC to quit.|\n"), std::string::npos)
      << Capture(s);
  EXPECT_EQ(Capture(s).find("Main Menu"), std::string::npos);
  // A key pressed meanwhile was pressed blind: it is dropped, not acted on
  // once the screen can be seen.
  Send_Keys(s, {"F5"});
  Resize(s, 79, 25);
  ASSERT_TRUE(Wait_For_Text(s, "this terminal is 79 x 25.")) << Capture(s);
  EXPECT_EQ(Capture(s).find("ESC : Return"), std::string::npos);
  Resize(s, 80, 25);
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  // Had the F5 been kept, the help page would have taken this F6.
  Send_Keys(s, {"F6"});
  ASSERT_TRUE(Wait_For_Text(s, "Made by TORVELIN.")) << Capture(s);
  EXPECT_NE(Text_At(Capture_Cells(s), 37, 1, 6), " Help ");
  Send_Keys(s, {"Escape"});
  ASSERT_TRUE(Wait_Until_Gone(s, "Made by TORVELIN.")) << Capture(s);
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  // Shrinking while running brings the line back; growing redraws the whole screen.
  Resize(s, 80, 24);
  ASSERT_TRUE(Wait_For_Text(s, "this terminal is 80 x 24.")) << Capture(s);
  Resize(s, 90, 26);
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  const auto cells = Capture_Cells(s);
  EXPECT_EQ(Text_At(cells, 1, 1, 1), "╔");
  EXPECT_EQ(Text_At(cells, 5, 12, 10), "F5 : Help.");
  EXPECT_EQ(Text_At(cells, 80, 25, 1), "╝");
  Send_Keys(s, {"C-c"});
  EXPECT_EQ(Wait_For_Exit(s), 255);
}

// F4 typed at the too-small line would otherwise open the picker unseen the
// moment the terminal grew; Enter and a letter would reach the menu. (ESC
// there quits: below.)
TEST(Terminal, Keys_Typed_While_Too_Small_Are_Not_Acted_On_Once_Enlarged) {
  for (const char* key : {"F4", "Enter", "q"}) {
    SCOPED_TRACE(key);
    Tmux_Session s;
    ASSERT_TRUE(Start(s, 70, 20, Kd2conv())) << s.error;
    ASSERT_TRUE(Wait_For_Text(s, "this terminal is 70 x 20.")) << Capture(s);
    Send_Keys(s, {key});
    Resize(s, 80, 25);
    ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
    // The menu takes the next key: it is still waiting, at the menu.
    Send_Keys(s, {"F6"});
    ASSERT_TRUE(Wait_For_Text(s, "Made by TORVELIN.")) << Capture(s);
    Send_Keys(s, {"Escape"});
    ASSERT_TRUE(Wait_Until_Gone(s, "Made by TORVELIN.")) << Capture(s);
    Send_Keys(s, {"Escape"});
    EXPECT_EQ(Wait_For_Exit(s), 0);
  }
}

// Keys typed while the program ends were typed at its screen: the shell that
// reads the terminal next must not get them. The shell here is a reader of
// everything typed, left in leaked.
TEST(Terminal, Keys_Typed_During_The_Closing_Wipe_Do_Not_Reach_The_Shell) {
  Tmux_Session s;
  const std::string then_read = "code=\\$?; saved=\\$(stty -g); stty -icanon min 0 time 5; head -c 100 > leaked; "
                                "stty \\$saved; exit \\$code";
  ASSERT_TRUE(Start(s, 80, 25, "sh -c \"" + Kd2conv() + "; " + then_read + "\"")) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  Send_Keys(s, {"Escape"});
  // The wipe's first phase: the top left corner blanked, the alternate
  // screen still up (the shell's own screen has its marker there).
  ASSERT_TRUE(Wait_For([&] {
    const std::vector<std::string> rows = Capture_Rows(s);
    return !rows.empty() && rows[0].rfind(" ", 0) == 0 && Pane_Format(s, "#{alternate_on}") == "1";
  })) << Capture(s);
  Send_Text(s, "echo leak");
  Send_Keys(s, {"Enter", "F5"});
  // Still the wipe's screen once tmux has taken the keys: they were typed
  // at the program, which drops what is typed until it has left its view.
  ASSERT_EQ(Pane_Format(s, "#{alternate_on}"), "1") << "the wipe ended before the keys came" << Capture(s);
  EXPECT_EQ(Wait_For_Exit(s), 0);
  EXPECT_EQ(Session_File(s, "leaked"), "");
  EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
}

TEST(Terminal, Ctrl_C_Ends_The_Program_While_It_Waits_For_Size) {
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 60, 20, Kd2conv())) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "this terminal is 60 x 20.")) << Capture(s);
  Send_Keys(s, {"C-c"});
  EXPECT_EQ(Wait_For_Exit(s), 255);
  EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
  EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag}"), "0 1");
}

// Without a UTF-8 locale the frames are drawn with the terminal's own line
// drawing and every other glyph is plain ASCII.
TEST(Terminal, Line_Drawing_Without_Unicode) {
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 25, "env ASAN_OPTIONS=detect_leaks=0 LANG=C LC_ALL=C " KD2CONV_PATH)) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
  const auto cells = Capture_Cells(s);
  ASSERT_GE(cells.size(), 25u);
  struct Want {
    int col, row;
    const char* glyph;
    bool line_drawing;
  };
  const Want wants[] = {
      {1, 1, "l", true}, {2, 1, "q", true}, {80, 1, "k", true}, {1, 2, "x", true}, {3, 2, "V", false},
      {1, 5, "h", true}, {9, 6, " ", false}, {10, 6, "M", false}, {80, 25, "j", true}, {5, 8, "F", false},
  };
  for (const Want& w : wants) {
    const Seen_Cell& cell = cells[w.row - 1][w.col - 1];
    EXPECT_EQ(cell.glyph, w.glyph) << "at " << w.col << "," << w.row;
    EXPECT_EQ(cell.line_drawing, w.line_drawing) << "at " << w.col << "," << w.row;
  }
  for (const auto& row : cells)
    for (const Seen_Cell& cell : row) ASSERT_EQ(cell.glyph.size(), 1u) << Capture(s);
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0);
}

// Where the program cannot run it says why on one line and draws nothing.
TEST(Terminal, Refuses_What_Is_Not_A_Usable_Terminal) {
  struct Refusal {
    const char* what;
    std::string command;
    const char* message;
    int status = 1;
  };
  // Without a terminal only a command can be meant: a usage error.
  const char* const no_terminal = "kd2conv: the full-screen program needs a terminal; without one, give a command";
  const Refusal refusals[] = {
      {"output not a terminal", Kd2conv() + " > out.txt", no_terminal, 2},
      {"input not a terminal", Kd2conv() + " < /dev/null", no_terminal, 2},
      {"TERM unset", "env -u TERM " + Kd2conv(), "kd2conv: TERM is not set"},
      {"TERM unknown", Kd2conv("TERM=no-such-terminal"), "kd2conv: TERM=\"no-such-terminal\" is not a terminal"},
      {"TERM without cursor addressing", Kd2conv("TERM=dumb"), "kd2conv: TERM=\"dumb\" names a terminal that cannot"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    Tmux_Session s;
    ASSERT_TRUE(Start(s, 100, 25, r.command)) << s.error;
    EXPECT_EQ(Wait_For_Exit(s), r.status);
    const std::string screen = Capture(s);
    EXPECT_NE(screen.find(std::string(Shell_Marker) + "|\n" + r.message), std::string::npos) << screen;
    EXPECT_EQ(Pane_Format(s, "#{alternate_on}"), "0");
    EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
    EXPECT_EQ(Session_File(s, "out.txt"), "");
  }
}

}  // namespace

namespace {

// The rows of a screen without their trailing blanks, and without the empty
// rows at its end.
std::vector<std::string> Trimmed(std::vector<std::string> rows) {
  for (std::string& row : rows)
    while (!row.empty() && row.back() == ' ') row.pop_back();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace

// At 80 x 24, the size most terminal programs open at (tmux does not follow
// the size request): ESC quits at once, with exit code 0, the terminal as it
// was and nothing of the program on the shell's screen.
TEST(Terminal, Esc_Quits_While_The_Terminal_Is_Too_Small) {
  Tmux_Session s;
  ASSERT_TRUE(Start(s, 80, 24, Kd2conv())) << s.error;
  ASSERT_TRUE(Wait_For_Text(s, "this terminal is 80 x 24.")) << Capture(s);
  EXPECT_NE(Capture(s).find("|\nEnlarge the window to 80 x 25, or press ESC to quit.|\n"), std::string::npos)
      << Capture(s);
  // A key's own sequence that begins with ESC is no ESC: dropped as before.
  Send_Keys(s, {"F4", "Up"});
  Send_Keys(s, {"Escape"});
  EXPECT_EQ(Wait_For_Exit(s), 0) << Capture(s);
  EXPECT_EQ(Session_File(s, "stty.after"), Session_File(s, "stty.before"));
  EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag} #{mouse_button_flag} #{mouse_sgr_flag}"), "0 1 0 0");
  const std::vector<std::string> rows = Trimmed(Capture_Rows(s));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), Shell_Marker) << Capture(s);
}

// After a resize, the shell's screen comes back exactly as it was before the
// start, whatever ends the program: its rows where they were and not one of
// the program's with them (only Ctrl-C's own "^C" line).
TEST(Terminal, A_Resize_Then_An_End_Leaves_The_Shell_Screen_As_It_Was) {
  struct End {
    const char* what;
    const char* key;
    int signal;
    int exit_code;
    const char* left_on_screen;
  };
  const End ends[] = {
      {"Ctrl-C", "C-c", 0, 255, "^C"},
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM, nullptr},
      {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP, nullptr},
  };
  for (const End& e : ends) {
    SCOPED_TRACE(e.what);
    Tmux_Session s;
    // The program waits for Enter to start, so the shell's screen can be
    // read before it.
    ASSERT_TRUE(Start(s, 80, 25, "sh -c \"read x; exec " + Kd2conv() + "\"")) << s.error;
    ASSERT_TRUE(Wait_For_Text(s, Shell_Marker)) << Capture(s);
    const std::vector<std::string> before = Trimmed(Capture_Rows(s));
    Send_Keys(s, {"Enter"});
    ASSERT_TRUE(Wait_For_Text(s, "F6 : About.")) << Capture(s);
    Send_Keys(s, {"F4"});
    ASSERT_TRUE(Wait_For_Text(s, "*.MUS")) << Capture(s);
    Resize(s, 100, 30);
    // A key read after the resize: the program has taken it in.
    Send_Keys(s, {"F1"});
    ASSERT_TRUE(Wait_For_Text(s, "Alt-B   the parent directory")) << Capture(s);
    if (e.key) {
      Send_Keys(s, {e.key});
    } else {
      const int pid = Program_Pid(s);
      ASSERT_GT(pid, 0);
      kill(pid, e.signal);
    }
    EXPECT_EQ(Wait_For_Exit(s), e.exit_code);
    std::vector<std::string> after = Trimmed(Capture_Rows(s));
    // The row that Enter was typed on stays (empty), and Ctrl-C's line
    // comes on the row after it, where the cursor was.
    std::vector<std::string> expected = before;
    if (e.left_on_screen) {
      expected.push_back("");
      expected.push_back(e.left_on_screen);
    }
    EXPECT_EQ(after, expected) << Capture(s);
    EXPECT_EQ(Pane_Format(s, "#{alternate_on} #{cursor_flag}"), "0 1");
  }
}
