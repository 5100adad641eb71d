#include "install/solid_pipe_win.h"

namespace onesetup {

SolidPipe::SolidPipe(zip::ByteSource& source) : decoder_(source) {}

SolidPipe::~SolidPipe() = default;

bool SolidPipe::Start() { return pipe_.Start(RunWorker, this); }

unsigned __stdcall SolidPipe::RunWorker(void* self) {
  static_cast<SolidPipe*>(self)->DecodeAll();
  return 0;
}

// Every slot but the last is filled whole; the worker ends with the slot where the stream ended
// or failed.
void SolidPipe::DecodeAll() {
  for (;;) {
    int slot = pipe_.TakeFree();
    if (slot < 0) return;
    SlotRun& run = runs_[slot];
    run.result = decoder_.Read(pipe_.Data(slot), kSlotSize, run.size);
    run.systemError = run.result == zip::ZipError::kReadFailed ? GetLastError() : 0;
    run.last = run.result != zip::ZipError::kOk || run.size < kSlotSize;
    pipe_.PassFilled();
    if (run.last) return;
  }
}

zip::ZipError SolidPipe::Next(std::string_view& run) {
  run = std::string_view();
  if (holding_) {
    // The caller is done with the slot it held.
    holding_ = false;
    pipe_.GiveBack();
  }
  if (finished_) return finalResult_;
  int slot = pipe_.TakeFilled();
  const SlotRun& filled = runs_[slot];
  holding_ = true;
  finished_ = filled.last;
  finalResult_ = filled.result;
  if (filled.result == zip::ZipError::kReadFailed) SetLastError(filled.systemError);
  run = std::string_view(pipe_.Data(slot), filled.size);
  return filled.result;
}

}  // namespace onesetup
