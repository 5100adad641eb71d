// Decoding a solid archive's .xz stream on a second thread while the calling thread writes the
// entries out. The worker decodes the stream into slots of kSlotSize bytes, one after the other;
// the calling thread takes them in the same order as runs of decoded bytes (zip::DecodedStream).
// The worker touches nothing but the archive source, its decoder and the slots; it holds no state
// of the program and calls none of its hooks. The slots, the thread and the stop are a SlotPipe's,
// as DecodeAhead's are, so a test refuses memory or the thread to both alike (SetDecodeAheadSystem).
#pragma once

#include <windows.h>

#include <string_view>

#include "install/slot_pipe_win.h"
#include "install/xz_stream.h"
#include "install/zip_reader.h"

namespace onesetup {

class SolidPipe final : public zip::DecodedStream {
 public:
  static constexpr size_t kSlotSize = SlotPipe::kSlotSize;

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
  // What a slot holds besides its bytes.
  struct SlotRun {
    size_t size = 0;
    bool last = false;  // the stream ended or failed with this slot
    zip::ZipError result = zip::ZipError::kOk;
    DWORD systemError = 0;
  };

  static unsigned __stdcall RunWorker(void* self);
  void DecodeAll();

  zip::XzDecoder decoder_;
  SlotRun runs_[SlotPipe::kSlots];

  bool holding_ = false;  // the caller holds the slot it took last
  bool finished_ = false;
  zip::ZipError finalResult_ = zip::ZipError::kOk;

  // Last: destroyed first, it stops the worker before anything the worker touches goes.
  SlotPipe pipe_;
};

}  // namespace onesetup
