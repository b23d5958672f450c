// A window of a source file mapped read-only, and the guard that keeps a
// source cut short under the mapping from killing the program.
//
// A mapped file that another process shortens faults (SIGBUS) where its
// pages are gone. The guard's handler puts a page of zeros in place of the
// missing one and marks the window, so the copy runs to its end and the
// read that made it learns from Window_Faulted that its bytes are not to be
// used; nothing else sees those zeros. Bus errors that are no missing page
// of a window go on to whatever handled them before.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

// The size of every window. Its pages are mapped in one go, and they count
// in the process's resident memory while mapped, so the window is what a
// conversion's peak memory grows by. Only the small reads (headers, the
// chunk walk, the decoder's reads) come from it; the copies' blocks go by
// pread. 256 KiB holds any header and chunk walk worth having and keeps a
// WAV source's conversion at 5 MiB of peak memory where 2 MiB gave 7 MiB.
constexpr size_t Window_Size = 256 * 1024;

// The guard's record of one mapping.
struct Window_Slot;

// The fault mark of a window that maps nothing: never set.
extern const std::atomic<bool> Never_Faulted;

struct Mapped_Window {
  // Set once a page of the mapping went missing. Read on every copy out of
  // the window, so it comes first.
  const std::atomic<bool>* fault = &Never_Faulted;
  const uint8_t* bytes = nullptr;  // Window_Size bytes of the file from `from` on; null when none
  uint64_t from = 0;               // a page edge
  Window_Slot* slot = nullptr;
};

// Maps Window_Size bytes of fd from the page holding pos on; pages past the
// file's end are mapped too, and must not be read. The window must map
// nothing yet. False, with nothing mapped, when the guard cannot be put in
// place, every slot is taken (a conversion maps one source at a time) or the
// file cannot be mapped.
bool Map_Window(Mapped_Window& w, int fd, uint64_t pos);

// Lets go of the mapping, if there is one.
void Unmap_Window(Mapped_Window& w);

// Whether a page went missing under the copy just made out of the window;
// its bytes count only if not. The fence keeps the compiler from taking the
// test before the copy.
inline bool Window_Faulted(const Mapped_Window& w) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return w.fault->load(std::memory_order_relaxed);
}

}  // namespace platform
