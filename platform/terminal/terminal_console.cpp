// The terminal console. ncurses draws; the keyboard is read straight from
// standard input and decoded by the key parser, so that ESC, Alt-letters and
// mouse reports come out as the PC's codes with no second decoder in between.
//
// Every way out of the full-screen view ends in the same state: mouse
// reporting off, the old window size asked back, attributes and cursor
// normal, the shell's screen back, the terminal modes as found at start and
// nothing left unread that was typed for the program (the shell would take
// it as typed for itself). An end by signal or Ctrl-C first removes the
// unfinished output the exit-cleanup registry names.
// A sound that plays ends with the program. Ctrl-C and a closed terminal are
// met outside any handler, so the device is dropped and closed there. A
// signal's handler cannot do that (alsa-lib is not async-signal-safe); it
// ends the process at once instead, and the kernel closes the device's
// descriptors with it: a card's stream stops on that close, and a sound
// server drops a client whose connection is gone.
// The signal handlers do this with write() and tcsetattr() on strings built
// in advance; all drawing runs with those signals held, so a handler never
// cuts into half a sequence of ours.
//
// While the view is open, standard error goes to /dev/null: the libraries
// beneath the conversions (libsndfile's MP3 decoder among them) write their
// own remarks there, which would land in the middle of the screen. It is
// given back before the view is left, so every line the program itself
// writes on the way out is seen.
#include "platform/terminal/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include <curses.h>

#include "platform/sound/audio.h"
#include "platform/console/cp437.h"
#include "platform/files/exit_cleanup.h"
#include "platform/terminal/key_parser.h"
#include "platform/terminal/terminal_cells.h"
#include "platform/terminal/terminfo.h"

namespace platform {

namespace {

// ---- Read by the signal handlers; changed only while the signals are held.

volatile sig_atomic_t g_full_screen = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_redraw = 0;  // the terminal was handed back during a stop
termios g_shell_modes;               // the terminal as found at start
termios g_program_modes;             // the full-screen view's modes
char g_leave[512];
size_t g_leave_len = 0;
char g_enter[512];
size_t g_enter_len = 0;
int g_wake[2] = {-1, -1};  // the self-pipe: a signal makes poll() return
int g_null_fd = -1;        // /dev/null, standard error while the view is open
int g_stderr_fd = -1;      // the standard error the program was started with
volatile sig_atomic_t g_stderr_quiet = 0;


void Write_All(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Both only switch descriptors, so the signal handlers may call them.
void Quiet_Stderr() {
  if (g_stderr_quiet || g_null_fd < 0 || g_stderr_fd < 0) return;
  if (dup2(g_null_fd, STDERR_FILENO) >= 0) g_stderr_quiet = 1;
}

void Restore_Stderr() {
  if (!g_stderr_quiet) return;
  dup2(g_stderr_fd, STDERR_FILENO);
  g_stderr_quiet = 0;
}

void Hand_Back_Now() {
  if (!g_full_screen) return;
  Restore_Stderr();
  Write_All(STDOUT_FILENO, g_leave, g_leave_len);
  tcsetattr(STDOUT_FILENO, TCSANOW, &g_shell_modes);
  tcflush(STDIN_FILENO, TCIFLUSH);
}

const char Cleanup_Failed[] = "kd2conv: the unfinished output file could not be removed\n";

// After the terminal is back, so that the line can be read.
void Tell_Cleanup_Failed() { Write_All(STDERR_FILENO, Cleanup_Failed, sizeof Cleanup_Failed - 1); }

void Wake() {
  const char c = 'w';
  [[maybe_unused]] ssize_t r = write(g_wake[1], &c, 1);  // a full pipe is awake already
}

void On_Ending_Signal(int sig) {
  const bool cleaned = Run_Exit_Cleanup();
  Hand_Back_Now();
  if (!cleaned) Tell_Cleanup_Failed();
  _exit(128 + sig);
}

void On_Resize(int) {
  const int e = errno;
  g_resized = 1;
  Wake();
  errno = e;
}

// A stop from outside (kill -TSTP; Ctrl-Z itself is an ordinary key in raw
// mode): the user's shell gets the terminal as it was, and the view comes
// back whole on continue.
void On_Stop(int) {
  const int e = errno;
  Hand_Back_Now();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  struct sigaction mine {};
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Running again.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  if (g_full_screen) {
    tcsetattr(STDOUT_FILENO, TCSANOW, &g_program_modes);
    Write_All(STDOUT_FILENO, g_enter, g_enter_len);
    Quiet_Stderr();
    g_redraw = 1;
    g_resized = 1;
    Wake();
  }
  errno = e;
}

const sigset_t& Held_Signals() {
  static const sigset_t set = [] {
    // Every signal whose default would end the process with the terminal
    // left in the program's modes.
    sigset_t s = Ending_Signal_Set();
    sigaddset(&s, SIGTSTP);
    sigaddset(&s, SIGWINCH);
    return s;
  }();
  return set;
}

// Holds the signals whose handlers write to the terminal for as long as it lives.
struct Signals_Held {
  sigset_t old;
  Signals_Held() { sigprocmask(SIG_BLOCK, &Held_Signals(), &old); }
  ~Signals_Held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
  Signals_Held(const Signals_Held&) = delete;
  Signals_Held& operator=(const Signals_Held&) = delete;
};

void Catch(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_mask = Held_Signals();
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void Copy_Out(const std::string& s, char* to, size_t& len, size_t cap) {
  len = std::min(s.size(), cap);
  std::memcpy(to, s.data(), len);
}

// ---- The console's own state.

const char Mouse_On[] = "\033[?1000h\033[?1002h\033[?1006h";
const char Mouse_Off[] = "\033[?1006l\033[?1002l\033[?1000l";

struct Terminal_State {
  bool started = false;
  SCREEN* screen = nullptr;
  bool full_screen = false;
  bool utf8 = false;
  int colours = 0;
  int rows = 0;
  int cols = 0;
  bool too_small = false;
  bool size_asked = false;  // the window-size request went out
  int old_rows = 0;
  int old_cols = 0;
  Grid front;                // what the terminal shows, when front_valid
  bool front_valid = false;
  int shown_cursor = -1;     // the cursor shape last set; -1 unknown
  Key_Parser parser;
  Key_Parser blind;          // reads what is typed blind, for its ESC alone
  std::string text;          // the character of the last Text code read
  std::string typed;         // bytes read and not yet given to the parser
  size_t typed_used = 0;
  short pair_of[256] = {};   // colour pair per (fg + 16 bg), 0 = none yet
  int pairs_made = 0;
  wchar_t wide_glyph[256] = {};
  chtype plain_glyph[256] = {};
  // Our own sequences for the terminal (mouse on, the size request). They
  // go out straight after a refresh, when ncurses has nothing buffered that
  // they could overtake.
  std::string after_refresh;
  const Watch* watch = nullptr;  // what runs beside the key wait
  long long last_read_ns = 0;    // when standard input last gave bytes
};

Terminal_State T;

void Measure() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    T.rows = ws.ws_row;
    T.cols = ws.ws_col;
  } else {
    T.rows = LINES;
    T.cols = COLS;
  }
  T.too_small = T.rows < Screen_Rows || T.cols < Screen_Cols;
}

void Make_Glyphs() {
  for (int code = 0; code < 256; ++code) {
    const Plain_Glyph plain = Plain_Glyph_For(uint8_t(code));
    T.plain_glyph[code] = plain.acs != 0 ? NCURSES_ACS(plain.acs) : chtype(uint8_t(plain.ascii));
    const char32_t u = Cp437_To_Unicode(uint8_t(code));
    // A glyph the locale would not draw one cell wide would shift the rest
    // of its row; it gets its plain stand-in instead.
    T.wide_glyph[code] = wcwidth(wchar_t(u)) == 1 ? wchar_t(u) : wchar_t(uint8_t(plain.ascii));
  }
}

short Pair_For(const Cell_Colours& c) {
  if (T.colours == 0) return 0;
  const int key = c.fg + 16 * c.bg;
  if (T.pair_of[key] != 0) return T.pair_of[key];
  // Pairs are made as colours are first used; the program uses a few dozen
  // at most, well under the 63 of the smallest colour terminal.
  if (T.pairs_made + 1 >= std::min(COLOR_PAIRS, 256)) return 0;
  const short pair = short(++T.pairs_made);
  init_pair(pair, short(c.fg), short(c.bg));
  T.pair_of[key] = pair;
  return pair;
}

void Put_Cell(int row, int col, Cell cell) {
  const Cell_Colours c = Colours_For(cell.attr, T.colours);
  attr_t attrs = A_NORMAL;
  if (c.bold) attrs |= A_BOLD;
  if (c.blink) attrs |= A_BLINK;
  if (c.reverse) attrs |= A_REVERSE;
  const short pair = Pair_For(c);
  if (T.utf8) {
    const wchar_t text[2] = {T.wide_glyph[cell.ch], L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row, col, &cc);
  } else {
    mvwaddch(stdscr, row, col, T.plain_glyph[cell.ch] | attrs | COLOR_PAIR(pair));
  }
}

void Set_Cursor(int shape) {
  if (T.shown_cursor == -1) {
    // ncurses skips a curs_set that matches what it last sent; after a stop
    // the terminal's cursor is no longer what ncurses believes.
    curs_set(shape == 0 ? 1 : 0);
  }
  if (shape != T.shown_cursor) {
    if (curs_set(shape) == ERR && shape == Cursor_Block) curs_set(Cursor_Underline);
    T.shown_cursor = shape;
  }
}

void Take_Signals() {
  if (T.screen == nullptr) return;  // the switch to the view measures afresh
  if (g_redraw) {
    g_redraw = 0;
    T.front_valid = false;
    T.shown_cursor = -1;
  }
  if (g_resized) {
    g_resized = 0;
    Measure();
    resizeterm(T.rows, T.cols);
    T.front_valid = false;
  }
}

void Refresh() {
  wrefresh(stdscr);
  if (!T.after_refresh.empty()) {
    Write_All(STDOUT_FILENO, T.after_refresh.data(), T.after_refresh.size());
    T.after_refresh.clear();
  }
}

// Writes text from row on, broken at blanks to fit the terminal's width (a
// word longer than a row is cut); returns the row after it.
int Write_Wrapped(int row, const std::string& text) {
  size_t at = 0;
  while (at < text.size() && row < T.rows) {
    size_t end = at + size_t(T.cols);
    if (end >= text.size()) {
      end = text.size();
    } else {
      const size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > at) end = blank;
    }
    mvwaddnstr(stdscr, row, 0, text.c_str() + at, int(end - at));
    if (int(end - at) < T.cols) wclrtoeol(stdscr);
    at = text.find_first_not_of(' ', end);
    if (at == std::string::npos) at = text.size();
    ++row;
  }
  return row;
}

void Show_Too_Small() {
  char size_line[160];
  std::snprintf(size_line, sizeof size_line, "kd2conv needs at least %d x %d; this terminal is %d x %d.",
                Screen_Cols, Screen_Rows, T.cols, T.rows);
  if (!T.front_valid) {
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  Write_Wrapped(Write_Wrapped(0, size_line), "Enlarge the window to 80 x 25, or press ESC to quit.");
  Set_Cursor(Cursor_Hidden);
  leaveok(stdscr, TRUE);
  Refresh();
  // The grid must be drawn whole once the terminal is large enough.
  T.front_valid = false;
}

void Show(const Grid& grid) {
  Signals_Held held;
  Take_Signals();
  if (!T.full_screen) return;
  if (T.too_small) {
    Show_Too_Small();
    return;
  }
  const bool whole = !T.front_valid;
  if (whole) {
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  for (int r = 0; r < Screen_Rows; ++r)
    for (int c = 0; c < Screen_Cols; ++c)
      if (whole || grid.cells[r][c] != T.front.cells[r][c]) Put_Cell(r, c, grid.cells[r][c]);
  const int shape = grid.cursor_shape <= Cursor_Block ? grid.cursor_shape : Cursor_Underline;
  Set_Cursor(shape);
  leaveok(stdscr, shape == Cursor_Hidden);
  wmove(stdscr, std::clamp(grid.cursor_row, 1, Screen_Rows) - 1, std::clamp(grid.cursor_col, 1, Screen_Cols) - 1);
  Refresh();
  T.front = grid;
  T.front_valid = true;
}

// The view's last picture goes before the terminal's own screen comes back.
// A terminal that was resized while the view was open may otherwise carry
// rows of it onto the shell's screen as it swaps the two back (tmux does, when
// the view was not blanked first by the closing wipe): blank rows carry
// nothing. Without an alternate screen the view is the shell's screen, which
// the program has drawn over already, and it is left as the view had it.
std::string Blank_View() {
  if (Terminal_String("rmcup").empty()) return "";
  return Terminal_String("sgr0") + Terminal_String("clear");
}

void Build_Leave_And_Enter() {
  std::string leave = Blank_View() + Mouse_Off;
  if (T.size_asked) leave += "\033[8;" + std::to_string(T.old_rows) + ";" + std::to_string(T.old_cols) + "t";
  leave += Terminal_String("sgr0") + Terminal_String("op") + Terminal_String("cnorm") + Terminal_String("rmcup");
  Copy_Out(leave, g_leave, g_leave_len, sizeof g_leave);
  const std::string enter = Terminal_String("smcup") + Mouse_On;
  Copy_Out(enter, g_enter, g_enter_len, sizeof g_enter);
}

void Make_Screen() {
  T.screen = newterm(nullptr, stdout, stdin);
  if (T.screen == nullptr) {
    std::fprintf(stderr, "kd2conv: ncurses could not start the terminal named by TERM\n");
    std::exit(1);
  }
  set_term(T.screen);
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  typeahead(-1);  // never let ncurses read standard input: the keys are ours
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  if (has_colors() && start_color() == OK) T.colours = COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
  Make_Glyphs();
  T.parser.utf8 = T.utf8;
  T.parser.terminal_keys = Terminal_Key_Strings();
  T.blind.utf8 = T.utf8;
  T.blind.terminal_keys = T.parser.terminal_keys;
}

void Enter_Full_Screen() {
  Signals_Held held;
  if (T.full_screen) {
    T.front_valid = false;
    return;
  }
  if (T.screen == nullptr) Make_Screen();
  // After endwin the next refresh takes the terminal back into the view.
  reset_prog_mode();
  tcgetattr(STDOUT_FILENO, &g_program_modes);
  Measure();
  resizeterm(T.rows, T.cols);
  if (T.too_small) {
    // Most terminals open at 80 x 24; xterm-like ones follow this request.
    T.size_asked = true;
    T.old_rows = T.rows;
    T.old_cols = T.cols;
    T.after_refresh = "\033[8;" + std::to_string(std::max(T.rows, Screen_Rows)) + ";" +
                      std::to_string(std::max(T.cols, Screen_Cols)) + "t";
  }
  T.after_refresh += Mouse_On;
  Build_Leave_And_Enter();
  T.full_screen = true;
  T.front_valid = false;
  T.shown_cursor = -1;
  g_full_screen = 1;
  std::fflush(stderr);
  Quiet_Stderr();
}

void Leave_Full_Screen() {
  Signals_Held held;
  if (!T.full_screen) return;
  // What a library left in stdio's buffer was written while the view was
  // open and goes where that was written.
  std::fflush(stderr);
  Restore_Stderr();
  // ncurses' buffer is empty since the last refresh.
  std::string undo = Blank_View() + Mouse_Off;
  if (T.size_asked) undo += "\033[8;" + std::to_string(T.old_rows) + ";" + std::to_string(T.old_cols) + "t";
  Write_All(STDOUT_FILENO, undo.data(), undo.size());
  T.after_refresh.clear();
  T.size_asked = false;
  curs_set(1);
  endwin();
  tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_shell_modes);
  // Keys typed while the view closed (during the closing wipe) were meant
  // for the program, not for the shell; so were those read and not taken.
  tcflush(STDIN_FILENO, TCIFLUSH);
  T.typed.clear();
  T.typed_used = 0;
  T.parser.keys.clear();
  T.parser.texts.clear();
  T.text.clear();
  Drop_Pending(T.parser);
  T.full_screen = false;
  g_full_screen = 0;
}

// Ends the program from a key read or a look at the keyboard: the sound
// and the unfinished output go first, then the terminal is given back, and
// line (if any) is written on the shell's screen.
[[noreturn]] void End_From_Keyboard(int code, const char* line) {
  audio->close();
  const bool cleaned = Run_Exit_Cleanup();
  Leave_Full_Screen();
  if (line) Write_All(STDOUT_FILENO, line, std::strlen(line));
  if (!cleaned) Tell_Cleanup_Failed();
  std::exit(code);
}

[[noreturn]] void End_On_Ctrl_C() { End_From_Keyboard(255, "^C\n"); }

// ESC while the terminal is too small for the view: the user wants out and
// has seen nothing of the program to close, so no closing wipe either.
[[noreturn]] void End_On_Esc_Too_Small() { End_From_Keyboard(0, nullptr); }

// Standard input is gone (the terminal closed): nobody is left to press a key.
[[noreturn]] void End_On_Hang_Up() {
  audio->close();
  const bool cleaned = Run_Exit_Cleanup();
  Leave_Full_Screen();
  if (!cleaned) Tell_Cleanup_Failed();
  std::exit(128 + SIGHUP);
}

void Drain_Wake() {
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

// Whether bytes typed blind hold the ESC key itself, not as the first byte
// of another key's sequence. A lone ESC that ends what arrived is taken as
// the key at once: a terminal sends a key's sequence in one piece.
bool Holds_Esc(const char* bytes, size_t n) {
  Key_Parser& p = T.blind;
  p.keys.clear();
  p.texts.clear();
  Drop_Pending(p);
  for (size_t k = 0; k < n; ++k) Feed_Byte(p, static_cast<unsigned char>(bytes[k]));
  Feed_Timeout(p);
  const bool esc = std::find(p.keys.begin(), p.keys.end(), int(key_code::Esc)) != p.keys.end();
  p.keys.clear();
  p.texts.clear();
  return esc;
}

// Bytes typed where the user could not see what they would act on (the
// too-small line, the wait box) are dropped, never replayed later: only
// Ctrl-C is acted on, and ESC is told to the caller. What was typed before,
// while the screen was seen, stays queued; a sequence it began is cut by
// the drop and goes with it.
bool Drop_Blind(const char* bytes, size_t n) {
  if (std::memchr(bytes, key_code::Ctrl_C, n) != nullptr) End_On_Ctrl_C();
  const bool esc = Holds_Esc(bytes, n);
  for (; T.typed_used < T.typed.size(); ++T.typed_used)
    Feed_Byte(T.parser, static_cast<unsigned char>(T.typed[T.typed_used]));
  T.typed.clear();
  T.typed_used = 0;
  Drop_Pending(T.parser);
  return esc;
}

long long Now_Ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Reads what standard input has, keeping it as typed or, blind, dropping
// it (esc then tells whether the ESC key was among it); false when standard
// input has ended. While the terminal is too small ESC ends the program.
bool Read_Typed(bool blind, bool* esc = nullptr) {
  char buf[4096];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    T.last_read_ns = Now_Ns();
    if (blind) {
      const bool typed_esc = Drop_Blind(buf, size_t(n));
      if (typed_esc && T.too_small) End_On_Esc_Too_Small();
      if (esc) *esc = typed_esc;
    } else
      T.typed.append(buf, size_t(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

int Start_Mode() { return Mode_Shell; }

void Set_Mode(int mode) {
  if (mode == Mode_Text_80x25)
    Enter_Full_Screen();
  else
    Leave_Full_Screen();
}

void Present(const Grid& grid) { Show(grid); }

int Read_Key(const Grid& grid) {
  Show(grid);
  // Text that the last key wait did not ask for is not kept for the next.
  T.text.clear();
  for (;;) {
    if (!T.too_small) {
      if (!T.parser.keys.empty()) {
        const int code = T.parser.keys.front();
        T.parser.keys.pop_front();
        if (code == key_code::Ctrl_C) End_On_Ctrl_C();
        if (code == key_code::Text && !T.parser.texts.empty()) {
          T.text = std::move(T.parser.texts.front());
          T.parser.texts.pop_front();
        }
        return code;
      }
      if (T.typed_used < T.typed.size()) {
        Feed_Byte(T.parser, static_cast<unsigned char>(T.typed[T.typed_used++]));
        if (T.typed_used == T.typed.size()) {
          T.typed.clear();
          T.typed_used = 0;
        }
        continue;
      }
    }
    pollfd fds[2 + Max_Watch_Descriptors] = {{STDIN_FILENO, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    // The lone-ESC wait runs from the last byte read, so that wake-ups of
    // the watch neither cut it short nor stretch it.
    int timeout = -1;
    if (!T.too_small && Awaits_More(T.parser)) {
      const long long left_ms = Esc_Timeout_Ms - (Now_Ns() - T.last_read_ns) / 1000000LL;
      if (left_ms <= 0) {
        Feed_Timeout(T.parser);
        continue;
      }
      timeout = int(left_ms);
    }
    // The watch is asked afresh each time round: its call back may end it.
    const Watch* const watch = T.watch;
    int watch_timeout = -1;
    const int watched = watch ? std::clamp(watch->descriptors(fds + 2, Max_Watch_Descriptors, watch_timeout), 0,
                                           Max_Watch_Descriptors)
                              : 0;
    if (watch_timeout >= 0 && (timeout < 0 || watch_timeout < timeout)) timeout = watch_timeout;
    const int r = poll(fds, nfds_t(2 + watched), timeout);
    if (r < 0) continue;  // a signal; the self-pipe says which
    if (watch) {
      bool due = watch_timeout >= 0 && r == 0;
      for (int k = 0; k < watched; ++k) due = due || fds[2 + k].revents != 0;
      if (due) {
        watch->ready(fds + 2, watched);
        Show(grid);
      }
    }
    if (r == 0) continue;  // the ESC wait is judged at the top
    // Keys first, judged by the size the user saw when typing them: bytes
    // that came before a resize to a large enough terminal were typed blind.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
      if (!Read_Typed(T.too_small)) End_On_Hang_Up();
    if (fds[1].revents & POLLIN) {
      Drain_Wake();
      Show(grid);
    }
  }
}

// One poll() that does not wait; the copy calls this about once per MiB.
bool Poll_Break(const Grid& grid) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
  if (poll(fds, 2, 0) <= 0) return false;
  bool esc = false;
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
    if (!Read_Typed(true, &esc)) End_On_Hang_Up();
  if (fds[1].revents & POLLIN) {
    Drain_Wake();
    Show(grid);
  }
  return esc;
}

long long Now_Us() { return Now_Ns() / 1000; }

std::string Typed_Text() { return std::exchange(T.text, std::string()); }

void Wait_Us(const Grid& grid, long us) {
  Show(grid);
  const long long end = Now_Ns() + us * 1000LL;
  for (;;) {
    const long long left = end - Now_Ns();
    if (left <= 0) return;
    const timespec ts{time_t(left / 1000000000LL), long(left % 1000000000LL)};
    pollfd wake{g_wake[0], POLLIN, 0};
    if (ppoll(&wake, 1, &ts, nullptr) > 0) {
      Drain_Wake();
      Show(grid);  // a resize during a wait redraws at once
    }
  }
}

void Beep() {
  Signals_Held held;
  if (T.full_screen)
    beep();
  else
    Write_All(STDOUT_FILENO, "\a", 1);
}

void Clear() {
  Signals_Held held;
  if (!T.full_screen) return;
  werase(stdscr);
  clearok(curscr, TRUE);
  Refresh();
  T.front_valid = false;
}

void Set_Watch(const Watch* w) { T.watch = w; }

const Console terminal_console = {Start_Mode, Set_Mode, Present, Read_Key,  Typed_Text, Wait_Us,
                                  Poll_Break, Beep,     Clear,   Set_Watch, Now_Us};

}  // namespace

bool Terminal_Start(std::string& why) {
  if (T.started) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    why = "needs a terminal: standard input and standard output must both be one";
    return false;
  }
  if (!Check_Terminal_Type(why)) return false;
  if (tcgetattr(STDOUT_FILENO, &g_shell_modes) != 0) {
    why = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    why = std::string("cannot set up signal handling: ") + std::strerror(errno);
    return false;
  }
  // Without /dev/null or a second descriptor, standard error stays as it is.
  g_stderr_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (g_stderr_fd >= 0) g_null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Only the character type: numbers keep the C locale's full stop.
  std::setlocale(LC_CTYPE, "");
  T.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Installed before ncurses starts, which then leaves these signals alone.
  for (int sig : Ending_Signals()) Catch(sig, On_Ending_Signal);
  // A write past the file size limit (ulimit -f) then fails as a file step
  // and shows the I/O error box, instead of killing the program unrestored.
  signal(SIGXFSZ, SIG_IGN);
  Catch(SIGTSTP, On_Stop);
  Catch(SIGWINCH, On_Resize);
  T.started = true;
  return true;
}

const Console& Terminal_Console() { return terminal_console; }

}  // namespace platform
