// The hand-over between a decoding worker and the thread that writes out what it decoded: a
// ring of kSlots memory slots of kSlotSize bytes, two semaphores that count the free and the
// filled slots, the worker thread and the stop. Both sides take the slots in the same round
// order, so the caller reads them in the order the worker filled them. What a slot holds besides
// its bytes (sizes, results) the users keep in their own arrays, indexed by the slot's number.
//
// A user declares its SlotPipe after everything its worker touches: the pipe's destructor stops
// the worker and waits for it, and members are destroyed in the reverse order of declaration.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "platform/handles_win.h"

namespace onesetup {

// What a decoder asks of the system when it starts: memory for its slots and a thread. A test
// replaces them to make either request fail.
struct DecodeAheadSystem {
  char* (*allocate)(size_t size);  // null when there is none
  void (*release)(char* block);
  HANDLE (*startThread)(unsigned(__stdcall* run)(void*), void* argument);  // null when there is none
};
// Replaces the system's requests (nothing: a nothrow allocation and _beginthreadex). Null restores them.
void SetDecodeAheadSystem(const DecodeAheadSystem* system);
// The requests in force, for every decoder that runs on a second thread.
const DecodeAheadSystem& CurrentDecodeAheadSystem();

class SlotPipe final {
 public:
  static constexpr size_t kSlotSize = 1024 * 1024;
  static constexpr int kSlots = 4;
  // The worker fills one slot while the caller writes out another.
  static_assert(kSlots >= 2);

  SlotPipe() = default;
  // Stops the worker wherever it is and waits for it to end; then releases the slots.
  ~SlotPipe();
  SlotPipe(const SlotPipe&) = delete;
  SlotPipe& operator=(const SlotPipe&) = delete;

  // Makes the semaphores and the slots and starts `run(argument)` on the worker thread. False when
  // the system gives no semaphore, no memory for the slots or no thread: nothing runs then, nothing
  // is held, and the caller decodes by itself.
  bool Start(unsigned(__stdcall* run)(void*), void* argument);

  char* Data(int slot) const { return data_[slot]; }

  // The worker's side. TakeFree waits for a free slot and gives its number, or -1 once the caller
  // is stopping (the worker then ends without passing anything on); PassFilled hands the slot it
  // took last to the caller.
  int TakeFree();
  void PassFilled();
  // True once the destructor began to stop the worker.
  bool Stopping() const { return stopping_.load(); }

  // The caller's side. TakeFilled waits (through WaitForWorker, which raises a worker's fatal
  // error here) for the next filled slot and gives its number; GiveBack returns the oldest slot
  // it took to the worker.
  int TakeFilled();
  void GiveBack();

 private:
  bool AllocateSlots();
  void ReleaseSlots();

  char* data_[kSlots] = {};
  platform::SemaphoreHandle freeSlots_;    // slots the worker may fill
  platform::SemaphoreHandle filledSlots_;  // slots the caller may take
  platform::ThreadHandle worker_;
  std::atomic<bool> stopping_{false};
  int fillIndex_ = 0;  // the worker's next slot
  int readIndex_ = 0;  // the caller's next slot
};

}  // namespace onesetup
