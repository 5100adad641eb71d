#include "install/solid_extract_win.h"

#include <memory>
#include <optional>

#include "install/extract_files_win.h"
#include "install/extract_paths.h"
#include "install/solid_pipe_win.h"
#include "install/solid_reader.h"
#include "install/xz_stream.h"

namespace onesetup {
namespace {

// A long entry raises a progress event after every MiB of it.
constexpr uint64_t kBytesPerEvent = 1024 * 1024;

// The progress events of a solid archive: the share of its decoded bytes read so far.
class SolidProgress {
 public:
  SolidProgress(const ZipComponent& component, const zip::SolidArchiveReader& reader, uint64_t total)
      : component_(component), reader_(reader), total_(total) {}
  void Raise() {
    nextEvent_ = reader_.position() + kBytesPerEvent;
    if (component_.extractionProgress) component_.extractionProgress(DecodedPercent(reader_.position(), total_));
  }
  // Within an entry: an event once another MiB has been read.
  void Follow() {
    if (reader_.position() >= nextEvent_) Raise();
  }

 private:
  const ZipComponent& component_;
  const zip::SolidArchiveReader& reader_;
  uint64_t total_;
  uint64_t nextEvent_ = kBytesPerEvent;
};

// Passes an entry's runs on to the file and follows them with progress events.
class ProgressSink final : public zip::EntrySink {
 public:
  ProgressSink(zip::EntrySink& file, SolidProgress& progress) : file_(file), progress_(progress) {}
  bool Write(const char* data, size_t size) override {
    if (!file_.Write(data, size)) return false;
    progress_.Follow();
    return true;
  }

 private:
  zip::EntrySink& file_;
  SolidProgress& progress_;
};

// The current entry's bytes, straight from the decoded stream.
class SolidEntryBytes final : public EntryBytes {
 public:
  SolidEntryBytes(zip::SolidArchiveReader& reader, SolidProgress& progress) : reader_(reader), progress_(progress) {}
  zip::ZipError Deliver(zip::EntrySink& sink) override {
    ProgressSink followed(sink, progress_);
    return reader_.ReadEntryData(followed);
  }

 private:
  zip::SolidArchiveReader& reader_;
  SolidProgress& progress_;
};

ExtractionStatus Refused(uint32_t entry, zip::ZipError error) {
  ExtractionStep step =
      error == zip::ZipError::kUnsafeName ? ExtractionStep::kEntryName : ExtractionStep::kSolidArchive;
  ExtractionStatus refused{.step = step, .zipError = error, .entry = entry};
  return error == zip::ZipError::kReadFailed ? WithSystemError(refused) : refused;
}

// Each entry's name is judged, by its shape and as Windows reads it, before anything is made for it.
// An archive without an entry is refused as a zip archive without one is: it fails the acceptance
// test, which asks for a first entry.
ExtractionStatus ExtractEach(const ZipComponent& component, zip::SolidArchiveReader& reader, SolidProgress& progress,
                             std::string_view destination, std::string_view currentFolder, uint32_t& entriesRead) {
  std::unique_ptr<char[]> writeBlock(new char[kWriteBlockSize]);
  for (uint32_t i = 0;; ++i) {
    zip::ZipEntry entry;
    bool more = false;
    if (zip::ZipError read = reader.NextEntry(entry, more); read != zip::ZipError::kOk) return Refused(i, read);
    if (!more) return i == 0 ? ExtractionStatus{.step = ExtractionStep::kNotAZip} : ExtractionStatus{};
    if (!IsNameSafeAsConverted(entry.name)) return Refused(i, zip::ZipError::kUnsafeName);
    entriesRead = i + 1;
    Text target = EntryTargetPath(destination, entry.name);
    if (entry.name.back() == '/') {
      if (!CreateFolderEntry(target, currentFolder))
        return WithSystemError({.step = ExtractionStep::kFolderEntry, .entry = i});
    } else {
      SolidEntryBytes bytes(reader, progress);
      ExtractionStatus written =
          WriteEntryFile(bytes, entry, i, target, currentFolder, component.keepResponsive, writeBlock.get());
      if (!written.Ok()) return written;
    }
    progress.Raise();
  }
}

}  // namespace

// The decoded size is read from the stream's index before anything is decoded: a stream whose
// index cannot be read fails before any file is written.
ExtractionStatus ExtractSolidEntries(const ZipComponent& component, zip::ByteSource& source,
                                     std::string_view destination, std::string_view currentFolder,
                                     uint32_t& entriesRead) {
  uint64_t decodedSize = 0;
  if (zip::ZipError indexed = zip::ReadXzDecodedSize(source, decodedSize); indexed != zip::ZipError::kOk)
    return Refused(ExtractionStatus::kNoEntry, indexed);
  // Decoding runs on a second thread while this one writes; without one, it runs here.
  SolidPipe pipe(source);
  std::optional<zip::XzDecodedStream> here;
  zip::DecodedStream* stream = &pipe;
  if (!pipe.Start()) stream = &here.emplace(source);
  zip::SolidArchiveReader reader(*stream);
  SolidProgress progress(component, reader, decodedSize);
  ExtractionStatus extracted = ExtractEach(component, reader, progress, destination, currentFolder, entriesRead);
  if (!extracted.Ok()) return extracted;
  if (zip::ZipError finished = reader.Finish(); finished != zip::ZipError::kOk)
    return Refused(ExtractionStatus::kNoEntry, finished);
  return {};
}

}  // namespace onesetup
