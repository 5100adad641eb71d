#include "pack/solid_order.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "formats/byte_reader.h"
#include "pack/file_io.h"
#include "pack/pe_headers.h"

namespace onesetup::solid {

namespace {

constexpr uint16_t kElfMachineI386 = 3, kElfMachineX86_64 = 62;

bool IsX86Pe(std::string_view head) {
  std::optional<size_t> fileHeaderAt = pe::FileHeaderAt(head);
  if (!fileHeaderAt) return false;
  std::optional<pe::FileHeader> file = pe::ReadFileHeader(head, *fileHeaderAt);
  // The optional header's magic, right after the file header.
  std::optional<uint16_t> magic = formats::ReadU16(head, *fileHeaderAt + pe::FileHeader::kSize);
  return file && magic && (file->machine == pe::kMachineI386 || file->machine == pe::kMachineAmd64) &&
         file->sizeOfOptionalHeader >= 2 && (*magic == pe::kMagicPe32 || *magic == pe::kMagicPe32Plus);
}

bool IsX86Elf(std::string_view head) {
  formats::FieldReader reader(head);
  // Little-endian (byte 5 is 1), 32- or 64-bit (byte 4); the machine at 18.
  uint16_t machine = reader.U16(18);
  return reader.Ok() &&
         head.substr(0, 4) ==
             "\x7F"
             "ELF" &&
         (head[4] == 1 || head[4] == 2) && head[5] == 1 && (machine == kElfMachineI386 || machine == kElfMachineX86_64);
}

std::optional<std::string> ReadHead(const payload::Entry& entry, std::string& error) {
  std::ifstream in(entry.source, std::ios::binary);
  if (!in) {
    error = fileio::Utf8FromPath(entry.source) + ": cannot open: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string head(kCodeHeadSize, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (in.bad()) {
    error = fileio::Utf8FromPath(entry.source) + ": cannot read";
    return std::nullopt;
  }
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

}  // namespace

bool IsX86Code(std::string_view head) { return IsX86Pe(head) || IsX86Elf(head); }

std::string KindOf(std::string_view name) {
  // A "." or "/" is never the second byte of a two-byte character (those are 0x40 and above).
  size_t level = name.rfind('/');
  std::string_view last = level == std::string_view::npos ? name : name.substr(level + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string kind;
  std::string_view extension = last.substr(dot + 1);
  for (size_t i = 0; i < extension.size(); ++i) {
    char c = extension[i];
    if (static_cast<unsigned char>(c) >= 0x81 && i + 1 < extension.size()) {
      kind += c;
      kind += extension[++i];
      continue;
    }
    kind += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return kind;
}

std::optional<std::vector<OrderedEntry>> SolidOrder(const std::vector<payload::Entry>& entries, std::string& error) {
  struct Keyed {
    OrderedEntry ordered;
    std::string kind;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (const payload::Entry& entry : entries) {
    Keyed item{{&entry, false}, {}};
    if (!entry.isFolder) {
      auto head = ReadHead(entry, error);
      if (!head) return std::nullopt;
      item.ordered.x86 = IsX86Code(*head);
      item.kind = KindOf(entry.name);
    }
    keyed.push_back(std::move(item));
  }
  // Folders, then files without x86 code, then files with it.
  auto group = [](const Keyed& item) { return item.ordered.entry->isFolder ? 0 : item.ordered.x86 ? 2 : 1; };
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (group(a) != group(b)) return group(a) < group(b);
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.ordered.entry->name < b.ordered.entry->name;
  });
  std::vector<OrderedEntry> ordered;
  ordered.reserve(keyed.size());
  for (const Keyed& item : keyed) ordered.push_back(item.ordered);
  return ordered;
}

}  // namespace onesetup::solid
