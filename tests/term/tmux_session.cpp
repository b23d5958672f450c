/*
 * Runs a command in a tmux pane of its own and lets a test type at it, resize it and read back its
 * screen, exit code and terminal settings. Start writes a config and launches a shell that leaves
 * its results as files in the session directory; the waiting functions poll those files or fresh
 * captures of the pane. Each action is a separate tmux process started through Run and aimed at
 * the session's private server. Sending keys or resizing does not wait for the program to react,
 * so a test must wait for a visible effect before it reads the screen. Builders for temporary
 * files and WAV data follow at the end.
 */
#include "tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Handed to posix_spawnp so that tmux inherits the test's environment; POSIX leaves its
// declaration to the program.
extern char** environ;

namespace term_test {

// Echoed by the shell before the command starts, so seeing it in a capture means that the shell's
// own screen is up and not the alternate one.
const char* const Shell_Marker = "kd2-shell-marker";

namespace {

// Runs argv (no shell) and returns its standard output; status gets the exit
// status. A command that leaves a daemon behind (new-session starts the
// server) must not capture: the daemon would hold the pipe open.
std::string Run(const std::vector<std::string>& argv, int* status = nullptr, bool capture = true) {
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; only the copy made on its
  // standard output stays open there.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // The pointers refer into argv, which outlives the spawn; the cast is there only because the
  // interface takes char*.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our write end must be closed before reading, or read would never report the end of the output.
  close(out[1]);
  std::string text;
  if (rc == 0 && capture) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  }
  close(out[0]);
  // This is waitpid's raw value, not the bare exit code: 0 means a normal exit with 0, while exit
  // code 1 gives 256. It stays -1 when the spawn fails. The wait comes after the reading, as a
  // child blocked on a full pipe would never end.
  int st = -1;
  if (rc == 0) waitpid(pid, &st, 0);
  if (status) *status = st;
  return text;
}

// -L names a server socket for this session alone, so the user's own tmux is left untouched; -f
// replaces the user's config, and -u has tmux use UTF-8.
std::vector<std::string> Tmux(const Tmux_Session& s, std::initializer_list<std::string> args) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", s.server, "-f", s.dir + "/tmux.conf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Tests before it looks at the clock, so done runs at least once even with a timeout of 0, and
// once more after the sleep that passes the deadline.
template <typename Done>
bool Poll_Until(int timeout_ms, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Applies one SGR sequence's parameters to a cell's colours.
void Apply_Sgr(const std::string& params, Seen_Cell& pen) {
  std::vector<int> v;
  std::stringstream in(params);
  std::string field;
  while (std::getline(in, field, ';')) v.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
  // A bare ESC [ m has no parameters and means reset, the same as 0.
  if (v.empty()) v.push_back(0);
  for (size_t i = 0; i < v.size(); ++i) {
    const int p = v[i];
    if (p == 0) {
      pen = Seen_Cell{};
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 5) {
      pen.blink = true;
    } else if (p == 7) {
      pen.reverse = true;
    } else if (p == 22) {
      pen.bold = false;
    } else if (p == 25) {
      pen.blink = false;
    } else if (p == 27) {
      pen.reverse = false;
    } else if (p >= 30 && p <= 37) {
      pen.fg = p - 30;
    } else if (p == 39) {
      pen.fg = -1;
    } else if (p >= 40 && p <= 47) {
      pen.bg = p - 40;
    } else if (p == 49) {
      pen.bg = -1;
    } else if (p >= 90 && p <= 97) {
      // Bright colours follow the eight plain ones: 93 becomes 11.
      pen.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      pen.bg = p - 100 + 8;
    } else if ((p == 38 || p == 48) && i + 2 < v.size() && v[i + 1] == 5) {
      (p == 38 ? pen.fg : pen.bg) = v[i + 2];
      // Steps over the 5 and the colour number. Otherwise 38;5;11 would go on to read the 5 as
      // blink.
      i += 2;
    }
  }
}

}  // namespace

// The server goes first, because the shell in its pane writes its files into dir.
Tmux_Session::~Tmux_Session() {
  if (!server.empty()) Run(Tmux(*this, {"kill-server"}));
  if (!dir.empty()) Run({"rm", "-rf", dir});
}

// Returns a command line for a shell. The empty LC_ALL lets LANG take effect, and extra_env comes
// after the fixed settings, so it can override them.
std::string Kd2conv(const std::string& extra_env) {
  return "env ASAN_OPTIONS=detect_leaks=0 LANG=C.UTF-8 LC_ALL= " + extra_env + (extra_env.empty() ? "" : " ") +
         KD2CONV_PATH;
}

// True means only that tmux has created the session; the program may not have drawn anything yet.
bool Start(Tmux_Session& s, int cols, int rows, const std::string& command, const std::string& cwd) {
  static std::atomic<int> counter{0};
  char dir_template[] = "/tmp/kd2-term-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    s.error = "cannot make a session directory";
    return false;
  }
  s.dir = dir_template;
  // The process id keeps test processes running side by side apart, and the counter does so for
  // sessions within one process.
  s.server = "kd2-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // The command is placed inside sh -c '...', which a single quote would end early.
  if (command.find('\'') != std::string::npos) {
    s.error = "the command must not hold a single quote";
    return false;
  }
  {
    std::ofstream conf(s.dir + "/tmux.conf");
    // With escape-time 0, tmux passes ESC on at once instead of waiting to see whether a longer
    // key sequence follows. Without the status line, the pane gets all the rows asked for.
    conf << "set -g escape-time 0\n"
            "set -g default-terminal tmux-256color\n"
            "set -g status off\n"
            "set -g history-limit 0\n";
  }
  const std::string& d = s.dir;
  // The inner sh writes its own process id and then execs the command, so that id becomes the
  // program's. Each file is written under a temporary name and moved, so a poller never sees it
  // half written. stty.after is made last and marks the end of everything, and the final sleep
  // keeps the pane alive for captures.
  const std::string shell = "stty -g > " + d + "/stty.before; echo " + Shell_Marker + "; sh -c 'echo $$ > " + d +
                            "/pid.tmp && mv " + d + "/pid.tmp " + d + "/pid && exec " + command + "'; echo $? > " + d +
                            "/exit.tmp; mv " + d + "/exit.tmp " + d + "/exit; stty -g > " + d + "/stty.tmp; mv " + d +
                            "/stty.tmp " + d + "/stty.after; exec sleep 600";
  int status = 0;
  Run(Tmux(s, {"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-c",
               cwd.empty() ? d : cwd, shell}),
      &status, false);
  if (status != 0) {
    s.error = "tmux new-session failed";
    return false;
  }
  return true;
}

std::vector<std::string> Capture_Rows(const Tmux_Session& s) {
  std::vector<std::string> rows;
  std::stringstream in(Run(Tmux(s, {"capture-pane", "-p", "-N"})));
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

// Trailing blanks are cut and each row ends in "|" and a newline, with a newline before the first.
// A test can thus match a whole row by searching for a newline, the text, "|" and a newline.
std::string Capture(const Tmux_Session& s) {
  std::string out = "\n";
  for (std::string row : Capture_Rows(s)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "|\n";
  }
  return out;
}

std::vector<std::vector<Seen_Cell>> Capture_Cells(const Tmux_Session& s, bool written_only) {
  const std::string text = Run(written_only ? Tmux(s, {"capture-pane", "-p", "-e"})
                                            : Tmux(s, {"capture-pane", "-p", "-e", "-N"}));
  std::vector<std::vector<Seen_Cell>> rows(1);
  // The pen lives outside the rows, since a colour set in one row holds in the next until it is
  // changed.
  Seen_Cell pen;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      // Only sequences ending in m change the pen; others are skipped whole.
      if (j < text.size() && text[j] == 'm') Apply_Sgr(text.substr(i + 2, j - i - 2), pen);
      i = j + 1;
    } else if (c == 0x0E || c == 0x0F) {
      // Shift out and in: tmux's marks around alternate-character-set cells.
      pen.line_drawing = c == 0x0E;
      ++i;
    } else if (c == '\n') {
      // tmux sends only changes, across row ends too.
      rows.emplace_back();
      ++i;
    } else {
      // The lead byte gives the length of the UTF-8 character: the three bytes of "╔" start with
      // E2, so they make one cell.
      size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      Seen_Cell cell = pen;
      cell.glyph = text.substr(i, len);
      rows.back().push_back(cell);
      i += len;
    }
  }
  // The newline after the last row has opened one row too many.
  if (!text.empty() && text.back() == '\n') rows.pop_back();
  return rows;
}

// Columns and rows count from 1. What lies outside the row is cut off: 4 cells from column 79 of
// 80 give 2 glyphs, and a row that does not exist gives an empty string.
std::string Text_At(const std::vector<std::vector<Seen_Cell>>& cells, int col, int row, int length) {
  std::string out;
  if (row < 1 || size_t(row) > cells.size()) return out;
  const auto& r = cells[size_t(row - 1)];
  for (int c = col; c < col + length && c >= 1 && size_t(c) <= r.size(); ++c) out += r[size_t(c - 1)].glyph;
  return out;
}

void Send_Keys(const Tmux_Session& s, std::initializer_list<std::string> keys) {
  for (const std::string& k : keys) Run(Tmux(s, {"send-keys", k}));
}

// -l types the text literally, so a word like Enter is sent as letters and not as the key.
void Send_Text(const Tmux_Session& s, const std::string& text) { Run(Tmux(s, {"send-keys", "-l", text})); }

void Resize(const Tmux_Session& s, int cols, int rows) {
  Run(Tmux(s, {"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)}));
}

std::string Pane_Format(const Tmux_Session& s, const std::string& format) {
  std::string out = Run(Tmux(s, {"display-message", "-p", format}));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool Wait_For(const std::function<bool()>& done, int timeout_ms) { return Poll_Until(timeout_ms, done); }

bool Wait_For_Text(const Tmux_Session& s, const std::string& text, int timeout_ms) {
  return Poll_Until(timeout_ms, [&] { return Capture(s).find(text) != std::string::npos; });
}

// Also succeeds at once if the text has not appeared yet, so wait for it to show first.
bool Wait_Until_Gone(const Tmux_Session& s, const std::string& text, int timeout_ms) {
  return Poll_Until(timeout_ms, [&] { return Capture(s).find(text) == std::string::npos; });
}

// A file that does not exist reads as an empty string.
std::string Session_File(const Tmux_Session& s, const std::string& name) {
  std::ifstream in(s.dir + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Program_Pid(const Tmux_Session& s, int timeout_ms) {
  if (!Poll_Until(timeout_ms, [&] { return Exists(s.dir + "/pid"); })) return -1;
  return std::atoi(Session_File(s, "pid").c_str());
}

// Waits for stty.after and not for exit, so that all session files are complete when it returns.
// -1 means timeout and cannot be mistaken for an exit code, which is 0 to 255.
int Wait_For_Exit(const Tmux_Session& s, int timeout_ms) {
  if (!Poll_Until(timeout_ms, [&] { return Exists(s.dir + "/stty.after"); })) return -1;
  return std::atoi(Session_File(s, "exit").c_str());
}

int Child_Of(int pid) {
  int child = -1;
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  // The list is empty while there is no child, so the read fails and is tried again; the first
  // child listed is taken.
  Poll_Until(Generous_Ms, [&] { return bool(std::ifstream(path) >> child); });
  return child;
}

bool Stopped(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  return Poll_Until(Generous_Ms, [&] {
    std::string stat;
    std::getline(std::ifstream(path), stat);
    // pid (name) state ...: the state follows the name's closing parenthesis.
    const size_t close = stat.rfind(')');
    // In "42 (kd2conv) T 1" the last parenthesis is at 11 and the state at 13. Searching from the
    // end copes with parentheses in the name.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
  });
}

bool Wait_Until_Keys_Read(const Tmux_Session& s, int timeout_ms) {
  const int pid = Program_Pid(s, timeout_ms);
  if (pid <= 0) return false;
  const std::string tty = Pane_Format(s, "#{pane_tty}");
  // O_NOCTTY keeps the pane's terminal from becoming the test's controlling terminal.
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
  const bool read = Poll_Until(timeout_ms, [&] {
    int queued = -1;
    // FIONREAD counts the waiting bytes without taking them. The queue is checked before the
    // state: a program seen asleep first could still wake for a key and be busy with it when the
    // queue is found empty.
    if (ioctl(fd, FIONREAD, &queued) != 0 || queued != 0) return false;
    std::string stat;
    std::getline(std::ifstream(stat_path), stat);
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
  });
  ::close(fd);
  return read;
}

std::vector<std::string> Names_In(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // The directory iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Pcm_Wav(int channels, uint32_t rate, const std::string& data) {
  const auto le = [](uint32_t v, int bytes) {
    std::string b;
    for (int k = 0; k < bytes; ++k) b += char(v >> (8 * k));
    return b;
  };
  // Bytes per frame, at two per sample: stereo at 44100 Hz gives 4, and so a byte rate of 176400.
  const uint32_t align = uint32_t(channels) * 2;
  return "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(uint32_t(channels), 2) +
         le(rate, 4) + le(rate * align, 4) + le(align, 2) + le(16, 2) + "data" + le(uint32_t(data.size()), 4) + data;
}

Temp_Tree::Temp_Tree() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kd2-term-XXXXXX").string();
  // canonical resolves symbolic links in the path. The closing slash lets File append names
  // directly, and root stays empty if no directory could be made, which tests check.
  if (mkdtemp(tmpl.data())) root = std::filesystem::canonical(tmpl).string() + "/";
}

Temp_Tree::~Temp_Tree() {
  // The error_code overload reports failure without throwing, as a destructor must not throw.
  std::error_code ec;
  if (!root.empty()) std::filesystem::remove_all(root, ec);
}

void Temp_Tree::File(const std::string& path, const std::string& bytes) const {
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // File returns. It makes no directories: the parent in path must exist.
  std::ofstream(root + path, std::ios::binary) << bytes;
}

bool Wait_For_Cells(const Tmux_Session& s, int col, int row, const std::string& text, int bg, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int length = 0;
  // Counts characters by skipping UTF-8 continuation bytes: "╔═" is 6 bytes but 2 cells.
  for (unsigned char c : text) length += (c & 0xC0) != 0x80;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto cells = Capture_Cells(s);
    // The text is compared first; for a text that is not empty, a match proves that the cell whose
    // background is read exists. Only that first cell's background is checked.
    if (cells.size() >= size_t(row) && Text_At(cells, col, row, length) == text &&
        cells[row - 1][col - 1].bg == bg)
      return true;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace term_test
