// The console in use before any other is put in place. Code that runs with
// no console chosen (a test that sets none, a benchmark) then neither crashes
// on a null pointer nor waits for a key forever: every screen that waits for
// ESC is left at its first key read.
#include "platform/console/console.h"
#include "platform/console/key_codes.h"

namespace platform {

namespace {

int Start_Mode() { return Mode_None; }
void Set_Mode(int) {}
void Present(const Grid&) {}
int Read_Key(const Grid&) { return key_code::Esc; }
std::string Typed_Text() { return std::string(); }
void Wait_Us(const Grid&, long) {}
bool Poll_Break(const Grid&) { return false; }
void Beep() {}
void Clear() {}
void Set_Watch(const Watch*) {}
long long Now_Us() { return 0; }

const Console null_console = {Start_Mode, Set_Mode,   Present, Read_Key, Typed_Text, Wait_Us,
                              Poll_Break, Beep,       Clear,   Set_Watch, Now_Us};

}  // namespace

const Console& Null_Console() { return null_console; }

const Console* console = &null_console;

}  // namespace platform
