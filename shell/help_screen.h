#pragma once

namespace shell {

// The full-screen help page; PgDn or F1 turns to the keys page
// (keys_page.h), PgUp there back; ESC on either puts the screen back.
void Help_Screen();
// The help page itself, over the whole screen.
void Draw_Help_Page();

}  // namespace shell
