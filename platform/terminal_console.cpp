#include "platform/terminal_console.h"

namespace platform {

// Placeholder until the ncursesw console lands.
bool Terminal_Start(std::string& why) {
  why = "the terminal console is not built yet";
  return false;
}

const Console& Terminal_Console() {
  static const Console none{};
  return none;
}

}  // namespace platform
