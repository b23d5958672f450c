#include "platform/files/mapped_window.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>

namespace platform {

const std::atomic<bool> Never_Faulted{false};

// One mapped window, in a fixed table the signal handler can read: its
// address range and whether a page of it went missing.
struct Window_Slot {
  std::atomic<bool> taken{false};  // claimed by a window, mapped or about to be
  std::atomic<uintptr_t> base{0};  // 0: nothing mapped
  std::atomic<size_t> span{0};
  std::atomic<bool> faulted{false};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

namespace {

// A conversion maps one source at a time, and a run converts at most a few
// dozen side by side; a source that finds every slot taken is read
// through pread instead.
constexpr size_t Max_Windows = 64;
Window_Slot slots[Max_Windows];

// The handler's setting up, by whichever thread maps a window first.
std::mutex guard_lock;
struct sigaction previous_bus_action {};
// Read once, before the handler can run: sysconf is no call for a handler.
std::atomic<uintptr_t> page_size{0};

void On_Bus_Error(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t page = page_size.load(std::memory_order_relaxed);
  if (info->si_code > 0) {
    for (Window_Slot& s : slots) {
      const uintptr_t base = s.base.load(std::memory_order_relaxed);
      if (base == 0 || at - base >= s.span.load(std::memory_order_relaxed)) continue;
      // Zeros where the page was let the copy finish; the read that made
      // it then reports the failure and its bytes are never used.
      void* zeros = ::mmap(reinterpret_cast<void*>(at & ~(page - 1)), page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
      if (zeros == MAP_FAILED) break;
      s.faulted.store(true, std::memory_order_relaxed);
      return;
    }
  }
  // Not a fault of ours: it goes where it would have gone without us.
  if ((previous_bus_action.sa_flags & SA_SIGINFO) && previous_bus_action.sa_sigaction) {
    previous_bus_action.sa_sigaction(sig, info, context);
    return;
  }
  if (!(previous_bus_action.sa_flags & SA_SIGINFO) && previous_bus_action.sa_handler != SIG_DFL &&
      previous_bus_action.sa_handler != SIG_IGN) {
    previous_bus_action.sa_handler(sig);
    return;
  }
  // Blocked while in here, the raised signal is taken, with its default
  // action, as the handler returns.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The handler is put in place before a window is first mapped, and again if
// someone replaced it since; whatever was there before is kept to pass other
// faults on to.
bool Guard_Bus_Errors() {
  const std::lock_guard<std::mutex> held(guard_lock);
  struct sigaction now {};
  if (::sigaction(SIGBUS, nullptr, &now) != 0) return false;
  if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == On_Bus_Error) return true;
  page_size.store(uintptr_t(::sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
  struct sigaction mine {};
  mine.sa_sigaction = On_Bus_Error;
  mine.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&mine.sa_mask);
  if (::sigaction(SIGBUS, &mine, &previous_bus_action) != 0) return false;
  return true;
}

}  // namespace

bool Map_Window(Mapped_Window& w, int fd, uint64_t pos) {
  if (!Guard_Bus_Errors()) return false;
  Window_Slot* slot = nullptr;
  for (Window_Slot& s : slots)
    if (!s.taken.exchange(true, std::memory_order_acquire)) {
      slot = &s;
      break;
    }
  if (!slot) return false;
  const uint64_t from = pos & ~uint64_t(page_size.load(std::memory_order_relaxed) - 1);
  void* map = ::mmap(nullptr, Window_Size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, off_t(from));
  if (map == MAP_FAILED) {
    slot->taken.store(false, std::memory_order_release);
    return false;
  }
  slot->faulted.store(false, std::memory_order_relaxed);
  slot->span.store(Window_Size, std::memory_order_relaxed);
  slot->base.store(reinterpret_cast<uintptr_t>(map), std::memory_order_release);
  w.fault = &slot->faulted;
  w.bytes = static_cast<const uint8_t*>(map);
  w.from = from;
  w.slot = slot;
  return true;
}

// The mapping goes, and only then its slot, so that no fault in the range
// can find the slot free while the pages are still there.
void Unmap_Window(Mapped_Window& w) {
  w.fault = &Never_Faulted;
  if (w.bytes) ::munmap(const_cast<uint8_t*>(w.bytes), Window_Size);
  w.bytes = nullptr;
  if (w.slot) {
    w.slot->faulted.store(false, std::memory_order_relaxed);
    w.slot->span.store(0, std::memory_order_relaxed);
    w.slot->base.store(0, std::memory_order_release);
    w.slot->taken.store(false, std::memory_order_release);
  }
  w.slot = nullptr;
}

}  // namespace platform
