#pragma once

namespace shell {

// The About box; waits for ESC and puts the screen back.
void About_Screen();

}  // namespace shell
