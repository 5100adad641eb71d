// Decoding a solid archive's .xz stream on a second thread while the calling thread writes the
// entries out. The worker decodes the stream into slots of kSlotSize bytes, one after the other;
// the calling thread takes them in the same order as runs of decoded bytes (zip::DecodedStream).
// The worker touches nothing but the archive source, its decoder and the slots; it holds no state
// of the program and calls none of its hooks. Memory and the thread come through the same system
// requests as DecodeAhead's (SetDecodeAheadSystem), so a test can refuse them.
#pragma once

#include <windows.h>

#include <atomic>
#include <string_view>

#include "install/xz_stream.h"
#include "install/zip_reader.h"
#include "platform/handles_win.h"

namespace onesetup {

class SolidPipe final : public zip::DecodedStream {
 public:
  static constexpr size_t kSlotSize = 1024 * 1024;

  // `source` must outlive this object. Once Start succeeded only the worker reads it.
  explicit SolidPipe(zip::ByteSource& source);
  // Stops the worker wherever it is and waits for it to end.
  ~SolidPipe() override;
  SolidPipe(const SolidPipe&) = delete;
  SolidPipe& operator=(const SolidPipe&) = delete;

  // Starts the worker. False when the system gives no memory for the slots, no thread or no
  // semaphore: nothing runs then, nothing is held, and the caller decodes the stream itself.
  bool Start();

  // The next slot's bytes; the slot before goes back to the worker. After kReadFailed the calling
  // thread's last error is the one the worker's read left.
  zip::ZipError Next(std::string_view& run) override;

 private:
  static constexpr int kSlots = 4;
  // The worker fills one slot while the caller writes out another.
  static_assert(kSlots >= 2);

  struct Slot {
    char* data = nullptr;
    size_t size = 0;
    bool last = false;  // the stream ended or failed with this slot
    zip::ZipError result = zip::ZipError::kOk;
    DWORD systemError = 0;
  };

  bool AllocateSlots();
  void ReleaseSlots();
  static unsigned __stdcall RunWorker(void* self);
  void DecodeAll();

  zip::XzDecoder decoder_;
  Slot slots_[kSlots];
  platform::SemaphoreHandle freeSlots_;    // slots the worker may fill
  platform::SemaphoreHandle filledSlots_;  // slots the caller may take
  platform::ThreadHandle worker_;
  std::atomic<bool> stopping_{false};

  int fillIndex_ = 0;     // the worker's next slot
  int readIndex_ = 0;     // the caller's next slot
  bool holding_ = false;  // the caller holds the slot before readIndex_
  bool finished_ = false;
  zip::ZipError finalResult_ = zip::ZipError::kOk;
};

}  // namespace onesetup
