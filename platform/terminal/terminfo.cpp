/*
 * Asks the terminfo database about the terminal. The type check stands on its own: it loads the
 * entry for TERM, reads a few capabilities and lets the entry go again. The two lookups below it
 * read whichever terminal is current when they are called, so one must be set up after the check
 * and before them. Capability strings pass one common test for missing values before use.
 */
#include "platform/terminal/terminfo.h"

#include <unistd.h>

#include <cstdlib>

#include <curses.h>
#include <term.h>

namespace platform {

namespace {

// tigetstr gives null for a string the terminal lacks and (char*)-1 for a name that is no string
// capability; both must be ruled out before the first byte is read.
bool Present(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1) && *s != '\0'; }

// TERM as it may be shown on the user's terminal: control bytes would act.
std::string Printable(const char* s) {
  std::string out;
  for (; *s && out.size() < 60; ++s) out += (*s >= 32 && *s < 127) ? *s : '?';
  return out;
}

// tputs hands its callback a character and nothing else, so the target string goes through this
// pointer. It is set only while tputs runs in Terminal_String, which therefore must not run twice
// at once.
std::string* collecting = nullptr;

int Collect(int c) {
  *collecting += char(c);
  return c;
}

}  // namespace

bool Check_Terminal_Type(std::string& why) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    why = "TERM is not set; it must name the terminal in use (for example TERM=xterm)";
    return false;
  }
  const std::string name = Printable(term);
  int err = 0;
  // With a place for err given, setupterm returns on failure; with null it would print a message
  // and end the process.
  if (setupterm(term, STDOUT_FILENO, &err) != OK) {
    why = err == -1 ? "no terminfo database was found to look up TERM=\"" + name + "\""
                    : "TERM=\"" + name + "\" is not a terminal type known to this system";
    return false;
  }
  // These calls read the entry just loaded, so they must come before del_curterm. hc marks a
  // printing terminal, gn a generic type.
  const bool usable = Present(tigetstr("cup")) && !tigetflag("hc") && !tigetflag("gn");
  del_curterm(cur_term);
  if (!usable) {
    why = "TERM=\"" + name + "\" names a terminal that cannot place its cursor; a full-screen terminal is needed";
    return false;
  }
  return true;
}

std::vector<Terminal_Sequence> Terminal_Key_Strings() {
  using namespace key_code;
  struct Cap {
    const char* name;
    int code;
  };
  // Shifted function keys count on after the twelve plain ones: Shift-F7 is 12 + 7, so kf19.
  static constexpr Cap Caps[] = {
      {"kf1", F1},       {"kf2", F1 + 1},    {"kf3", F1 + 2},  {"kf4", F1 + 3},  {"kf5", F1 + 4},
      {"kf6", F1 + 5},   {"kf7", F1 + 6},    {"kf8", F1 + 7},  {"kf9", F1 + 8},  {"kf10", F1 + 9},
      {"khome", Home},   {"kend", End},      {"kpp", PgUp},    {"knp", PgDn},    {"kich1", Ins},
      {"kdch1", Del},    {"kcuu1", Up},      {"kcud1", Down},  {"kcub1", Left},  {"kcuf1", Right},
      {"kcbt", Shift_Tab}, {"kf19", Shift_F7}, {"kf20", Shift_F8},
  };
  std::vector<Terminal_Sequence> out;
  for (const Cap& c : Caps) {
    const char* s = tigetstr(c.name);
    // Only escape sequences: a key string of one plain byte (a Backspace of
    // ^H, say) would take that byte from every other use.
    if (Present(s) && s[0] == '\033' && s[1] != '\0') out.push_back({s, c.code});
  }
  return out;
}

std::string Terminal_String(const char* capability) {
  const char* s = tigetstr(capability);
  if (!Present(s)) return {};
  std::string out;
  collecting = &out;
  tputs(s, 1, Collect);
  collecting = nullptr;
  return out;
}

}  // namespace platform
