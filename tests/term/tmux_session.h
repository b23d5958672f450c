// Drives a program in a real terminal: a tmux server of its own per session.
//
//   term_test::Tmux_Session s;
//   ASSERT_TRUE(term_test::Start(s, 80, 25, term_test::Kd2conv())) << s.error;
//   ASSERT_TRUE(term_test::Wait_For_Text(s, "Main Menu")) << term_test::Capture(s);
//   term_test::Send_Keys(s, {"F5"});
//   ...
//   EXPECT_EQ(term_test::Wait_For_Exit(s), 0);
//
// Each session starts its own server (tmux -L with a name unique to the
// process and the session, no user configuration, escape-time 0, no status
// line), so tests may run side by side. The destructor kills that server and
// nothing else. Every wait polls the screen or a file until a deadline; none
// sleeps a fixed time.
//
// The shell in the window runs, in the given directory:
//   stty -g > DIR/stty.before; echo Shell_Marker;
//   sh -c 'echo $$ > DIR/pid; exec COMMAND'; echo $? > DIR/exit;
//   stty -g > DIR/stty.after; exec sleep 600
// so a test can read the program's pid and exit code, compare the terminal
// settings before and after, and see that the shell's screen is back. DIR is
// a fresh directory of the session's own (Session_Dir); the shell stays
// alive after the program ends so the screen it left can still be read.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace term_test {

// Printed by the shell just before the program starts.
extern const char* const Shell_Marker;

// How long a wait may take before it counts as a fault: far longer than any
// step takes on a loaded machine, so that only a fault reaches it.
constexpr int Generous_Ms = 30000;

struct Tmux_Session {
  std::string server;  // the -L socket name
  std::string dir;     // where the shell leaves pid, exit and stty files
  std::string error;   // why Start failed
  Tmux_Session() = default;
  Tmux_Session(const Tmux_Session&) = delete;
  Tmux_Session& operator=(const Tmux_Session&) = delete;
  ~Tmux_Session();
};

// The program under test with the environment every run needs: a UTF-8
// locale, and no leak report at exit (ncurses keeps its memory until the
// process ends; a report would change the exit code under ASan).
std::string Kd2conv(const std::string& extra_env = "");

// Starts the server with one cols x rows window running command (a shell
// command without single quotes) in cwd ("" for the session directory).
bool Start(Tmux_Session& s, int cols, int rows, const std::string& command, const std::string& cwd = "");

// The screen as text, one string per row, trailing blanks kept.
std::vector<std::string> Capture_Rows(const Tmux_Session& s);
// The screen as one text, each row without its trailing blanks and ended by
// "|\n": for searching and for failure messages.
std::string Capture(const Tmux_Session& s);

// One cell as tmux holds it. Colours are terminal colour numbers, -1 the
// terminal's default.
struct Seen_Cell {
  std::string glyph;  // UTF-8
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool line_drawing = false;  // glyph is a letter of the alternate character set
};
// The screen with colours: [row][col], both from 0. Rows hold every column
// (the blanks at their ends carry no colour information then), or, with
// written_only, end at their last cell that was written and not cleared.
std::vector<std::vector<Seen_Cell>> Capture_Cells(const Tmux_Session& s, bool written_only = false);
// The cells from (col, row), both from 1, for length cells, as UTF-8.
std::string Text_At(const std::vector<std::vector<Seen_Cell>>& cells, int col, int row, int length);

// Keys by tmux's names ("F5", "Escape", "C-c", "Enter", "a").
void Send_Keys(const Tmux_Session& s, std::initializer_list<std::string> keys);
// Bytes exactly as given (send-keys -l).
void Send_Text(const Tmux_Session& s, const std::string& text);
// The window becomes cols x rows; the program gets SIGWINCH.
void Resize(const Tmux_Session& s, int cols, int rows);
// A tmux format about the pane: "#{alternate_on}", "#{cursor_flag}",
// "#{mouse_sgr_flag}"...
std::string Pane_Format(const Tmux_Session& s, const std::string& format);

// Polls done() every few milliseconds until it holds, for at most timeout_ms.
bool Wait_For(const std::function<bool()>& done, int timeout_ms = Generous_Ms);
// Waits until the screen shows text (or no longer shows it).
bool Wait_For_Text(const Tmux_Session& s, const std::string& text, int timeout_ms = Generous_Ms);
bool Wait_Until_Gone(const Tmux_Session& s, const std::string& text, int timeout_ms = Generous_Ms);
// The program's pid once the shell has written it; -1 on timeout.
int Program_Pid(const Tmux_Session& s, int timeout_ms = Generous_Ms);
// The program's exit code once the shell has written it; -1 on timeout.
int Wait_For_Exit(const Tmux_Session& s, int timeout_ms = Generous_Ms);
// Contents of a file in the session directory ("" if missing); the stty
// files exist once Wait_For_Exit has returned.
std::string Session_File(const Tmux_Session& s, const std::string& name);

// Waits until the program has taken every key typed so far and sleeps
// waiting for the next: the terminal's input queue is empty and the process
// is asleep. What the keys did is then on the screen, or on its way to tmux.
bool Wait_Until_Keys_Read(const Tmux_Session& s, int timeout_ms = Generous_Ms);

// The only child of a process (the program under a job-control shell),
// once it has one; -1 after Generous_Ms.
int Child_Of(int pid);
// Whether the process is stopped, within Generous_Ms.
bool Stopped(int pid);

// A fresh directory for the program to start in (and its sources to lie
// in), removed with everything in it at the end.
struct Temp_Tree {
  std::string root;  // absolute, ending in "/"; empty when it could not be made
  Temp_Tree();
  Temp_Tree(const Temp_Tree&) = delete;
  Temp_Tree& operator=(const Temp_Tree&) = delete;
  ~Temp_Tree();
  // Writes the file root + path with these bytes.
  void File(const std::string& path, const std::string& bytes = "") const;
};

// The names in a folder, sorted; dot names too.
std::vector<std::string> Names_In(const std::string& dir);

// A canonical 44-byte header of a 16-bit PCM WAV, then data.
std::string Pcm_Wav(int channels, uint32_t rate, const std::string& data);

// Polls the screen until the cells from (col, row) show text (UTF-8) on the
// background colour bg, as a highlight or an active field does.
bool Wait_For_Cells(const Tmux_Session& s, int col, int row, const std::string& text, int bg,
                    int timeout_ms = Generous_Ms);

}  // namespace term_test
