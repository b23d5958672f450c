// A file that must not outlive an interrupted run: the output a conversion
// is writing under a name of its own until it is complete. Every way the
// program is ended before that (Ctrl-C, a signal, the terminal gone)
// removes it before the terminal is given back, so no half-written file is
// left where a finished one would be expected.
#pragma once

namespace platform {

// Names the file to remove at such an end; replaces the one named before.
// False, with nothing named, for an empty path or one longer than a path
// can be.
bool Remove_On_Exit(const char* path);
// Forgets the named file: it is complete, or gone.
void Keep_On_Exit();
// Removes the named file, if any, and forgets it. False when it is still
// there (a file already gone counts as removed). Safe in a signal handler:
// it does nothing but unlink() and plain stores.
bool Run_Exit_Cleanup();

}  // namespace platform
