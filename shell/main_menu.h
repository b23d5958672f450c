// The program's run: start-up, the main menu and its key loop, shut-down.
#pragma once
#include <cstdint>

namespace shell {

// The last key read by the main loop.
extern uint8_t Menu_Key;

// Draws the two menu boxes over the start-up frame.
void Main_Menu();
// Reads keys and runs their actions until ESC.
void Main_Loop();
// The whole run on the console in use, from Screen_Open to Screen_Close;
// returns the exit code (0).
int Run_Program();

}  // namespace shell
