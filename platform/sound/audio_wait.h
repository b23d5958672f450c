// The wait of a player that has no console: `kd2conv play` on the command
// line. It waits on the player's descriptors and on Ctrl-C.
#pragma once
#include <string_view>

#include "platform/console/console.h"

namespace platform {

// Calls watch back as the console's key wait would, until done() is true
// (true) or Ctrl-C is pressed (false, at once). SIGINT is caught only for
// the wait; its old handling comes back after.
bool Wait_Playing(const Watch& watch, bool (*done)());

// Whether standard error is a terminal, where a progress line may go.
bool Stderr_Is_Terminal();
// Writes text to standard error as it is; false when it could not.
bool Write_Stderr(std::string_view text);

}  // namespace platform
