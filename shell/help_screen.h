#pragma once

namespace shell {

// The full-screen help page; waits for ESC and puts the screen back.
void Help_Screen();

}  // namespace shell
