// Decoding an archive's file entries on a second thread while the calling thread writes them out.
// The worker runs ExtractEntryData for each file entry in archive order and passes the decoded
// bytes on in slots of up to kSlotSize bytes: small entries share a slot, a large one spans several.
// The calling thread takes the entries back in the same order, so what it writes, and when it
// raises its events or looks after its window, is as if it had decoded them itself. The worker
// touches nothing but the archive source, the entry list and the slots; it holds no state of the
// program and calls none of its hooks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "install/slot_pipe_win.h"
#include "install/zip_extract.h"
#include "install/zip_reader.h"

namespace onesetup {

class DecodeAhead final : private zip::EntrySink {
 public:
  static constexpr size_t kSlotSize = SlotPipe::kSlotSize;

  // Both must outlive this object. Once Start succeeded only the worker reads the source.
  DecodeAhead(zip::ByteSource& source, const std::vector<zip::ZipEntry>& entries);
  // Stops the worker wherever it is and waits for it to end.
  ~DecodeAhead() override;
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // Starts the worker. False when the system gives no memory for the slots, no thread or no
  // semaphore: nothing runs then, nothing is held, and the caller decodes the entries itself.
  bool Start();

  // Hands the next file entry's decoded bytes to `sink` (pieces of up to kSlotSize bytes) and gives
  // the entry's result: the decoding's, or kWriteFailed as soon as the sink refuses a piece. After
  // kReadFailed the calling thread's last error is the one the worker's read left.
  zip::ZipError Deliver(zip::EntrySink& sink);

 private:
  static constexpr uint32_t kPartsPerSlot = 256;
  static_assert(kPartsPerSlot >= 1);
  // A decoded piece goes whole into one slot: a piece that would overrun the slot being filled
  // starts the next one, which it then fits.
  static_assert(zip::kPieceSize <= kSlotSize);
  // A part's size counts bytes of one slot.
  static_assert(kSlotSize <= UINT32_MAX);

  // A run of one entry's bytes in a slot; the entry's last part carries its result.
  struct Part {
    uint32_t size = 0;
    bool last = false;
    zip::ZipError result = zip::ZipError::kOk;
    DWORD systemError = 0;
  };
  // The parts of one slot's bytes.
  struct SlotParts {
    Part parts[kPartsPerSlot];
    uint32_t partCount = 0;
  };

  static unsigned __stdcall RunWorker(void* self);
  void DecodeAll();
  // The worker's side: the pieces of the entry being decoded go into the slot being filled.
  bool Write(const char* data, size_t size) override;
  bool BeginPart();
  bool TakeFreeSlot();
  void PassFilledSlot();

  zip::ByteSource& source_;
  const std::vector<zip::ZipEntry>& entries_;
  SlotParts slotParts_[SlotPipe::kSlots];

  // The worker's position: the slot being filled (-1: none) and its bytes so far.
  int filling_ = -1;
  size_t filled_ = 0;

  // The caller's position: the slot being written out (-1: none), its next part and their bytes.
  int reading_ = -1;
  uint32_t readPart_ = 0;
  size_t readOffset_ = 0;

  // Last: destroyed first, it stops the worker before anything the worker touches goes.
  SlotPipe pipe_;
};

}  // namespace onesetup
