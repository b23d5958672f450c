// A file that must not outlive an interrupted run: the output a conversion
// is writing under a name of its own until it is complete. Every way the
// program is ended before that (Ctrl-C, a signal, the terminal gone)
// removes it before the terminal is given back, so no half-written file is
// left where a finished one would be expected.
//
// Conversions running side by side each name their output under a ticket
// of its own; a caller that only ever has one such file names it with
// Remove_On_Exit, which keeps one name of its own apart from the tickets.
#pragma once
#include <signal.h>

#include <vector>

namespace platform {

// Every signal whose default action ends the process and that comes from
// outside it: Ctrl-C and Ctrl-\, kill's and the shell's, the timers', the
// CPU limit, the real-time signals. Not the faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS), which say the program itself went
// wrong, nor SIGXFSZ, which a program that checks its writes ignores so that
// a write past `ulimit -f` fails as "File too large", nor SIGKILL.
const std::vector<int>& Ending_Signals();
// The same as a set, for sigaction's mask and sigprocmask.
const sigset_t& Ending_Signal_Set();

// Every signal held for as long as this lives, in the calling thread: the
// steps between making a file and naming it for removal run so, and a
// signal that comes meanwhile is taken after them.
struct All_Signals_Held {
  sigset_t old;
  All_Signals_Held();
  ~All_Signals_Held();
  All_Signals_Held(const All_Signals_Held&) = delete;
  All_Signals_Held& operator=(const All_Signals_Held&) = delete;
};

// Every asynchronous signal held for as long as this lives, in the calling
// thread; the faults a thread raises of itself (SIGBUS, SIGSEGV, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS, SIGABRT) are left as they were. Threads started
// meanwhile inherit the mask, so a signal that ends the run reaches the
// thread that started them, or one of the caller's own, never a worker.
struct Async_Signals_Held {
  sigset_t old;
  Async_Signals_Held();
  ~Async_Signals_Held();
  Async_Signals_Held(const Async_Signals_Held&) = delete;
  Async_Signals_Held& operator=(const Async_Signals_Held&) = delete;
};

// Names the file to remove at such an end; replaces the one named before.
// False, with nothing named, for an empty path or one longer than a path
// can be.
bool Remove_On_Exit(const char* path);
// Forgets the named file: it is complete, or gone.
void Keep_On_Exit();

// A place in the registry for one output of many.
using Exit_Ticket = int;
constexpr Exit_Ticket No_Ticket = -1;
// Takes a ticket for a file about to be made, before it is made, so that an
// end that comes while it is being made waits for it to be named. No_Ticket
// when every place is taken (the file is then removed on every end but a
// signal's) or when the registry is closed (the run is ending: make no
// file).
Exit_Ticket Take_Exit_Ticket();
// Names the ticket's file, once it is made; false, leaving the ticket
// naming nothing, for an empty path or one too long. No_Ticket does nothing.
bool Name_Exit_File(Exit_Ticket t, const char* path);
// The same for a name in the folder open as dir (or AT_FDCWD), which stays
// open until the ticket is given back: a file in a folder deeper than a
// path can be is removed through it.
bool Name_Exit_File(Exit_Ticket t, int dir, const char* name);
// Gives the ticket back: its file is complete, gone, or was never made.
void Return_Exit_Ticket(Exit_Ticket t);

// Removes every named file and forgets it. False when one is still there
// (a file already gone counts as removed). Safe in a signal handler: it
// does nothing but unlinkat() and lock-free atomic steps.
bool Run_Exit_Cleanup();
// Takes no ticket from now on, and waits (at most a fifth of a second) for
// the files being made under tickets already taken to be named, so that the
// Run_Exit_Cleanup after it finds every one. For an end with conversions
// under way on other threads; safe in a signal handler.
void Close_Exit_Registry();
// Whether the registry was closed.
bool Exit_Registry_Closed();

}  // namespace platform
