#include "pack/build_writing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/md5.h"
#include "core/package_bytes.h"
#include "core/package_writer.h"
#include "core/seal.h"
#include "pack/codepage.h"
#include "pack/file_output.h"
#include "pack/image_limit.h"
#include "pack/installer_image.h"
#include "pack/marker_scan.h"
#include "pack/prepare_ahead.h"
#include "pack/progress.h"
#include "pack/solid_order.h"
#include "pack/xz_stream.h"
#include "pack/zip_writer.h"

namespace onesetup::build {

namespace {

// The largest archive an installer can carry: its image must stay within the limit of what starts.
constexpr uint64_t kLargestArchive = kLargestInstallerFile;
// Files up to this size are deflated ahead on worker threads; larger ones by the writer itself,
// straight into the archive, so that no large file is held twice.
constexpr uint64_t kLargestPreparedFile = uint64_t{16} << 20;
// Source bytes that the workers may have prepared and the writer not yet taken.
constexpr uint64_t kPrepareBudget = uint64_t{128} << 20;

class Writing {
 public:
  Writing(const Plan& plan, const WriteInput& input, fileio::AtomicFile& output)
      : plan_(plan), in_(input), output_(output) {}

  Written Done() const { return {archive_.size, installerSize_}; }

  // The installer file written from its front: the image, then the install data with the archive
  // zipped straight into the file, then the seal, computed with the marker check as the file is
  // read back. Memory holds the fields and the zipping's buffers, never the archive.
  Outcome Write() {
    std::string error;
    InstallerFileWriter writer(output_);
    if (!writer.Begin(in_.stub, plan_.stub, error)) return Plain(error);
    zip::Output& out = writer.Package();
    auto put = [&](std::string_view bytes) -> Outcome {
      if (out.Append(bytes)) return std::nullopt;
      return Plain(out.Problem());
    };
    if (Outcome failed = put(kInstallDataMarker.open)) return failed;
    uint64_t installDataStart = out.Size();
    for (const FieldFormat& format : kFieldFormats) {
      if (Outcome failed = put(format.marker.open)) return failed;
      if (format.field == PackageField::Archive) {
        archive_.offset = out.Size();
        if (Outcome failed = Zip(out)) return failed;
        archive_.size = out.Size() - archive_.offset;
      } else if (Outcome failed = put(in_.fields[static_cast<size_t>(format.field)])) {
        return failed;
      }
      if (Outcome failed = put(format.marker.close)) return failed;
    }
    installData_ = {installDataStart, out.Size() - installDataStart};
    if (Outcome failed = put(kInstallDataMarker.close)) return failed;
    return Seal(writer);
  }

 private:
  // The part of `bytes`, which start at `offset` in the file, that lies within `range`.
  static std::string_view PartWithin(std::string_view bytes, uint64_t offset, ByteRange range) {
    uint64_t begin = std::max(offset, range.offset), end = std::min(offset + bytes.size(), range.offset + range.size);
    if (begin >= end) return {};
    return bytes.substr(static_cast<size_t>(begin - offset), static_cast<size_t>(end - begin));
  }

  // The seal is MD5 over the install data, and the archive must hold no marker that would make the
  // installer read the wrong bytes: both found as the file is read back; the seal goes in last, and
  // a conflict abandons the file before it is renamed into place.
  Outcome Seal(InstallerFileWriter& writer) {
    Md5 digest;
    MarkerScan scan(MarkersForbiddenIn(PackageField::Archive));
    auto readBack = [&](uint64_t offset, std::string_view bytes) {
      digest.Update(PartWithin(bytes, offset, installData_));
      scan.Feed(PartWithin(bytes, offset, archive_));
    };
    std::vector<MarkerConflict> found;
    auto late = [&](std::string& error) -> std::optional<std::vector<std::string>> {
      archiveMarkers_ = scan.FirstPlaces();
      found = FindConflicts();
      if (!found.empty()) {
        error = "marker conflict";
        return std::nullopt;
      }
      Text seal = SealFromFirstDigest(DigestHex(digest.Finish()));
      std::vector<std::string> pieces;
      for (std::string_view piece : SealSection(seal)) pieces.emplace_back(piece);
      return std::make_optional(std::move(pieces));
    };
    uint64_t lateSize = kSealLength;  // the seal, and its section's markers around it
    for (std::string_view piece : SealSection({})) lateSize += piece.size();
    uint64_t written = writer.Package().Size();
    ProgressBar bar(plan_.progress, "sealing", written);
    std::string error;
    if (writer.Finish(lateSize, readBack, late, error, [&](uint64_t done) { bar.Update(done); })) {
      bar.Finish();
      installerSize_ = written + lateSize;
      return std::nullopt;
    }
    bar.Abandon();
    if (!found.empty()) return ReportConflict(found);
    return Plain(error);
  }

  // Adds `entries` in order through `add(entry, time, error, shown)`, where `shown(read)` moves the
  // bar within the entry, then the archive's directory; the bar counts the files' bytes.
  template <typename Entries, typename Add>
  Outcome ZipEntries(zip::Writer& writer, const Entries& entries, const Add& add) {
    ProgressBar bar(plan_.progress, "zipping", in_.listing.fileBytes);
    std::string error;
    uint64_t done = 0;
    for (const auto& item : entries) {
      const payload::Entry& entry = EntryOf(item);
      zip::DosTime time = zip::DosTimeFromUnix(in_.sourceDate.value_or(entry.modified));
      auto shown = [&](uint64_t read) { bar.Update(done + read); };
      if (!add(item, time, error, shown)) {
        bar.Abandon();
        return Plain(error);
      }
      done += entry.size;
      bar.Update(done);
    }
    if (!writer.Finish(error)) {
      bar.Abandon();
      return Plain(error);
    }
    bar.Finish();
    return std::nullopt;
  }
  static const payload::Entry& EntryOf(const payload::Entry& entry) { return entry; }
  static const payload::Entry& EntryOf(const solid::OrderedEntry& item) { return *item.entry; }

  Outcome Zip(zip::Output& out) {
    if (plan_.Solid()) return ZipSolid(out);
    zip::Writer writer(out, plan_.method, plan_.level, kLargestArchive);

    // Deflating is the long part: small files go to worker threads, in the archive's order.
    unsigned threads = plan_.jobs ? plan_.jobs : zip::DefaultThreads();
    auto prepared = [&](const payload::Entry& entry) {
      return threads > 1 && plan_.method == zip::Method::Deflated && !entry.isFolder &&
             entry.size <= kLargestPreparedFile;
    };
    std::vector<zip::PrepareAhead::Job> jobs;
    for (const payload::Entry& entry : in_.listing.entries)
      if (prepared(entry)) jobs.push_back({entry.source, entry.size});
    std::optional<zip::PrepareAhead> ahead;
    if (!jobs.empty())
      ahead.emplace(std::move(jobs), plan_.method, plan_.level, threads, kPrepareBudget, kLargestArchive);

    auto add = [&](const payload::Entry& entry, zip::DosTime time, std::string& error, const auto& shown) {
      if (entry.isFolder) return writer.AddFolder(entry.name, time, error);
      if (!prepared(entry)) return writer.AddFile(entry.name, entry.source, time, error, shown);
      zip::PreparedEntry data;
      return ahead->TakeNext(data, error, [&] { shown(0); }) && writer.AddPrepared(entry.name, time, data, error);
    };
    if (Outcome failed = ZipEntries(writer, in_.listing.entries, add)) return failed;
    entries_ = writer.Entries();
    return std::nullopt;
  }

  // The solid archive: the entries stored in a zip of their own, in the solid order, in a
  // temporary file beside the output, and that zip compressed as one .xz stream into `out`.
  Outcome ZipSolid(zip::Output& out) {
    std::string error;
    auto ordered = solid::SolidOrder(in_.listing.entries, error);
    if (!ordered) return Plain(error);
    fileio::AtomicFile storedFile(plan_.output);  // never committed: removed when done
    if (!storedFile.Open(error)) return Plain(error);
    fileio::FileOutput stored(storedFile, 0);
    std::optional<uint64_t> codeStart;
    if (Outcome failed = ZipStored(*ordered, stored, codeStart)) return failed;
    if (!stored.Flush(error)) return Plain(error);

    std::vector<xz::Block> blocks = xz::PlanBlocks(stored.Size(), codeStart.value_or(stored.Size()));
    xz::Options settings;
    settings.level = plan_.level;
    settings.threads = CompressionThreads(blocks);
    settings.sizeLimit = kLargestArchive;
    ProgressBar bar(plan_.progress, "compressing", stored.Size());
    auto read = [&](uint64_t offset, char* to, size_t size, std::string& readError) {
      return storedFile.ReadAt(offset, to, size, readError);
    };
    if (!xz::Compress(stored.Size(), read, blocks, settings, out, error, [&](uint64_t done) { bar.Update(done); })) {
      bar.Abandon();
      return Plain(error);
    }
    bar.Finish();
    return std::nullopt;
  }

  // The threads that compress the blocks: as many as asked (one per processor by default), but no
  // more than the memory limit holds, whose encoders take hundreds of MiB each at the high levels.
  unsigned CompressionThreads(const std::vector<xz::Block>& blocks) const {
    unsigned wanted = plan_.jobs ? plan_.jobs : zip::DefaultThreads();
    unsigned threads = xz::ThreadsWithin(blocks, plan_.level, wanted, plan_.memoryLimit);
    if (plan_.verbose) {
      uint64_t needs = xz::MemoryFor(blocks, plan_.level, threads);
      std::printf("compressing %zu %s on %u of %u %s: at most %llu MiB, within the memory limit of %llu MiB%s\n",
                  blocks.size(), blocks.size() == 1 ? "block" : "blocks", threads, wanted,
                  wanted == 1 ? "thread" : "threads", static_cast<unsigned long long>((needs + (1 << 20) - 1) >> 20),
                  static_cast<unsigned long long>(plan_.memoryLimit >> 20),
                  needs > plan_.memoryLimit ? " (over it: one thread is the least)" : "");
    }
    return threads;
  }

  // The stored zip of a solid archive, and where its first entry of x86 code starts.
  Outcome ZipStored(const std::vector<solid::OrderedEntry>& ordered, zip::Output& stored,
                    std::optional<uint64_t>& codeStart) {
    zip::Writer writer(stored, plan_.method);
    auto add = [&](const solid::OrderedEntry& item, zip::DosTime time, std::string& error, const auto& shown) {
      const payload::Entry& entry = *item.entry;
      if (item.x86 && !codeStart) codeStart = stored.Size();
      return entry.isFolder ? writer.AddFolder(entry.name, time, error)
                            : writer.AddFile(entry.name, entry.source, time, error, shown);
    };
    return ZipEntries(writer, ordered, add);
  }

  std::string Shown(std::string_view marker) const { return "\"" + codepage::Utf8FromCp936(marker) + "\""; }

  // The payload file whose bytes hold the archive's byte `at`.
  const payload::Entry* EntryAt(uint64_t at) const {
    const payload::Entry* found = nullptr;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].localHeaderOffset <= at) found = &in_.listing.entries[i];
    return found;
  }

  // The conflicts of the archive (found as it was read back) and of the other fields.
  std::vector<MarkerConflict> FindConflicts() const {
    std::vector<MarkerConflict> conflicts;
    for (const MarkerScan::Found& found : archiveMarkers_) conflicts.push_back({PackageField::Archive, found.marker});
    PackageFields views;
    for (size_t i = 0; i < kPackageFieldCount; ++i) views[i] = in_.fields[i];
    views[static_cast<size_t>(PackageField::Archive)] = {};
    for (const MarkerConflict& conflict : FindMarkerConflicts(views)) conflicts.push_back(conflict);
    return conflicts;
  }

  // One line for the first conflict: the field, or the payload file, and the marker.
  Failure ReportConflict(const std::vector<MarkerConflict>& conflicts) const {
    const MarkerConflict& conflict = conflicts.front();
    const FieldFormat& format = FormatOf(conflict.field);
    std::string consequence = ", " + MarkerRole(conflict.marker) + ": the installer would read the wrong bytes";
    if (conflict.field == PackageField::Archive && plan_.Solid())
      return Plain("the compressed archive holds " + Shown(conflict.marker) + consequence +
                   "; try another compression_level or leave out the file that holds it");
    if (conflict.field == PackageField::Archive) {
      const payload::Entry* entry = nullptr;
      for (const MarkerScan::Found& found : archiveMarkers_)
        if (found.marker == conflict.marker) entry = EntryAt(found.at);
      std::string where = entry ? fileio::Utf8FromPath(entry->source) : std::string("the archive");
      return Plain(where + ": holds " + Shown(conflict.marker) + consequence +
                   (plan_.method == zip::Method::Stored ? "; build with compression = \"deflate\" or leave the file out"
                                                        : "; try another compression_level or leave the file out"));
    }
    std::string message =
        "'" + std::string(format.key) + "' holds " + Shown(conflict.marker) + consequence + "; remove it";
    if (const manifest::Setting* setting = SettingOf(conflict.field)) return At(*setting, message);
    return Plain(message);
  }

  // What a marker opens or closes, for a message.
  static std::string MarkerRole(std::string_view marker) {
    if (marker == kInstallDataMarker.open || marker == kInstallDataMarker.close) return "the install data's marker";
    if (marker == kSealMarker.open) return "the seal's marker";
    for (const FieldFormat& format : kFieldFormats)
      if (marker == format.marker.open || marker == format.marker.close)
        return "the marker of '" + std::string(format.key) + "'";
    return "a package marker";
  }

  // The setting a field came from, if any.
  const manifest::Setting* SettingOf(PackageField field) const {
    std::vector<std::string> keys{std::string(FormatOf(field).key)};
    if (field == PackageField::LicenseText) keys.push_back("license_file");
    if (field == PackageField::AgreementText) keys.push_back("agreement_file");
    if (field == PackageField::ShortcutSpec)
      for (std::string_view part : manifest::kShortcutParts) keys.push_back("shortcut." + std::string(part));
    for (const std::string& key : keys)
      if (const manifest::Setting* setting = in_.manifest.Find(key)) return setting;
    return nullptr;
  }

  const Plan& plan_;
  const WriteInput& in_;
  fileio::AtomicFile& output_;
  ByteRange installData_;  // in the installer file, between the install data's markers
  ByteRange archive_;      // in the installer file
  std::vector<MarkerScan::Found> archiveMarkers_;
  std::vector<zip::EntryRecord> entries_;
  uint64_t installerSize_ = 0;
};

}  // namespace

Result<Written> WriteInstallerFile(const Plan& plan, const WriteInput& input, fileio::AtomicFile& output) {
  Writing writing(plan, input, output);
  if (Outcome failed = writing.Write()) return *failed;
  return writing.Done();
}

}  // namespace onesetup::build
