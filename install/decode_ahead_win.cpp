#include "install/decode_ahead_win.h"

#include <cstring>

namespace onesetup {

DecodeAhead::DecodeAhead(zip::ByteSource& source, const std::vector<zip::ZipEntry>& entries)
    : source_(source), entries_(entries) {}

DecodeAhead::~DecodeAhead() = default;

bool DecodeAhead::Start() { return pipe_.Start(RunWorker, this); }

unsigned __stdcall DecodeAhead::RunWorker(void* self) {
  static_cast<DecodeAhead*>(self)->DecodeAll();
  return 0;
}

void DecodeAhead::DecodeAll() {
  for (const zip::ZipEntry& entry : entries_) {
    if (zip::IsFolderEntry(entry)) continue;
    if (!BeginPart()) return;
    zip::ZipError result = zip::ExtractEntryData(source_, entry, *this);
    DWORD systemError = result == zip::ZipError::kReadFailed ? GetLastError() : 0;
    // A refused piece means the caller is stopping, and the slots may no longer be passed on.
    if (pipe_.Stopping()) return;
    SlotParts& slot = slotParts_[filling_];
    Part& part = slot.parts[slot.partCount - 1];
    part.last = true;
    part.result = result;
    part.systemError = systemError;
    // The caller stops at a failed entry: decoding further would be wasted.
    if (result != zip::ZipError::kOk) break;
  }
  if (filling_ >= 0) PassFilledSlot();
}

// Opens the next part in the slot being filled, taking a new slot when there is none or the
// current one has no part left. False when the caller is stopping.
bool DecodeAhead::BeginPart() {
  if (filling_ >= 0 && slotParts_[filling_].partCount == kPartsPerSlot) PassFilledSlot();
  if (filling_ < 0 && !TakeFreeSlot()) return false;
  SlotParts& slot = slotParts_[filling_];
  slot.parts[slot.partCount++] = Part{};
  return true;
}

bool DecodeAhead::Write(const char* data, size_t size) {
  if (filled_ + size > kSlotSize) {
    // The entry goes on in a part of its own in the next slot.
    PassFilledSlot();
    if (!BeginPart()) return false;
  }
  std::memcpy(pipe_.Data(filling_) + filled_, data, size);
  filled_ += size;
  SlotParts& slot = slotParts_[filling_];
  slot.parts[slot.partCount - 1].size += static_cast<uint32_t>(size);
  return true;
}

bool DecodeAhead::TakeFreeSlot() {
  int slot = pipe_.TakeFree();
  if (slot < 0) return false;
  filling_ = slot;
  slotParts_[slot].partCount = 0;
  filled_ = 0;
  return true;
}

void DecodeAhead::PassFilledSlot() {
  filling_ = -1;
  pipe_.PassFilled();
}

zip::ZipError DecodeAhead::Deliver(zip::EntrySink& sink) {
  for (;;) {
    if (reading_ < 0) {
      reading_ = pipe_.TakeFilled();
      readPart_ = 0;
      readOffset_ = 0;
    }
    const SlotParts& slot = slotParts_[reading_];
    const Part part = slot.parts[readPart_++];
    const char* data = pipe_.Data(reading_) + readOffset_;
    readOffset_ += part.size;
    // The bytes are written before their slot goes back to the worker.
    if (part.size > 0 && !sink.Write(data, part.size)) return zip::ZipError::kWriteFailed;
    if (readPart_ == slot.partCount) {
      reading_ = -1;
      pipe_.GiveBack();
    }
    if (part.last) {
      if (part.result == zip::ZipError::kReadFailed) SetLastError(part.systemError);
      return part.result;
    }
  }
}

}  // namespace onesetup
