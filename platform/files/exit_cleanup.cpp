#include "platform/files/exit_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// One place of the registry. A signal handler may read it at any moment:
// the name is written only while the place is not Named, and the state's
// stores order the name's bytes before it.
enum State : int { Free, Taken, Named };
struct Place {
  std::atomic<int> state{Free};
  int dir = AT_FDCWD;  // the folder path is taken from
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

// The place of Remove_On_Exit, then the tickets' places: more than any run
// converts at once (the command line allows at most 256 side by side).
constexpr int Ticket_Places = 264;
Place places[1 + Ticket_Places];
std::atomic<bool> closed{false};

bool Fill(Place& p, int dir, const char* path) {
  const size_t n = std::strlen(path);
  if (n == 0 || n >= sizeof p.path) return false;
  p.dir = dir;
  std::memcpy(p.path, path, n + 1);
  p.state.store(Named, std::memory_order_release);
  return true;
}

}  // namespace

const std::vector<int>& Ending_Signals() {
  static const std::vector<int> list = [] {
    std::vector<int> v = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                          SIGPROF, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
                          SIGSTKFLT,
#endif
    };
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) v.push_back(sig);
    return v;
  }();
  return list;
}

const sigset_t& Ending_Signal_Set() {
  static const sigset_t set = [] {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : Ending_Signals()) sigaddset(&s, sig);
    return s;
  }();
  return set;
}

All_Signals_Held::All_Signals_Held() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
}

All_Signals_Held::~All_Signals_Held() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

Async_Signals_Held::Async_Signals_Held() {
  sigset_t blocked;
  sigfillset(&blocked);
  for (int signo : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&blocked, signo);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
}

Async_Signals_Held::~Async_Signals_Held() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

bool Remove_On_Exit(const char* path) {
  Place& own = places[0];
  own.state.store(Free, std::memory_order_seq_cst);
  return Fill(own, AT_FDCWD, path);
}

void Keep_On_Exit() { places[0].state.store(Free, std::memory_order_seq_cst); }

Exit_Ticket Take_Exit_Ticket() {
  for (int t = 1; t <= Ticket_Places; ++t) {
    int expected = Free;
    if (!places[t].state.compare_exchange_strong(expected, Taken, std::memory_order_seq_cst)) continue;
    // Closed since it was taken: the closing end may have looked at the
    // place already, so nothing is to be made under it.
    if (closed.load(std::memory_order_seq_cst)) {
      places[t].state.store(Free, std::memory_order_seq_cst);
      return No_Ticket;
    }
    return t;
  }
  return No_Ticket;
}

bool Name_Exit_File(Exit_Ticket t, const char* path) { return Name_Exit_File(t, AT_FDCWD, path); }

bool Name_Exit_File(Exit_Ticket t, int dir, const char* name) {
  if (t < 1 || t > Ticket_Places) return false;
  if (Fill(places[t], dir, name)) return true;
  places[t].state.store(Taken, std::memory_order_release);
  return false;
}

void Return_Exit_Ticket(Exit_Ticket t) {
  if (t < 1 || t > Ticket_Places) return;
  places[t].state.store(Free, std::memory_order_seq_cst);
}

bool Run_Exit_Cleanup() {
  const int saved = errno;
  bool all_gone = true;
  for (Place& p : places) {
    int expected = Named;
    // Taken back from Named before the unlink, so that the name is removed
    // once, and a ticket's owner that gives it back meanwhile loses nothing.
    if (!p.state.compare_exchange_strong(expected, Taken, std::memory_order_acq_rel)) continue;
    const bool gone = unlinkat(p.dir, p.path, 0) == 0 || errno == ENOENT;
    all_gone = all_gone && gone;
    int taken = Taken;
    p.state.compare_exchange_strong(taken, Free, std::memory_order_acq_rel);
  }
  errno = saved;
  return all_gone;
}

void Close_Exit_Registry() {
  closed.store(true, std::memory_order_seq_cst);
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    bool making = false;
    for (int t = 1; t <= Ticket_Places; ++t) making = making || places[t].state.load(std::memory_order_seq_cst) == Taken;
    if (!making) return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long waited_ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited_ms >= 200) return;
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

bool Exit_Registry_Closed() { return closed.load(std::memory_order_seq_cst); }

}  // namespace platform
