#include "pack/solid_order.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "formats/byte_reader.h"
#include "pack/file_io.h"

namespace onesetup::solid {

namespace {

constexpr uint16_t kPeMachineI386 = 0x014C, kPeMachineAmd64 = 0x8664;
constexpr uint16_t kPe32Magic = 0x010B, kPe32PlusMagic = 0x020B;
constexpr uint16_t kElfMachineI386 = 3, kElfMachineX86_64 = 62;

bool IsX86Pe(std::string_view head) {
  if (head.substr(0, 2) != "MZ") return false;
  formats::FieldReader reader(head);
  uint32_t pe = reader.U32(0x3C);
  // The signature, the file header (machine at +4, optional header size at +20), the optional
  // header's magic right after it.
  bool signature = formats::HasBytes(head, pe, 4) && head.substr(pe, 4) == std::string_view("PE\0\0", 4);
  uint16_t machine = reader.U16(uint64_t{pe} + 4);
  uint16_t optionalSize = reader.U16(uint64_t{pe} + 20);
  uint16_t magic = reader.U16(uint64_t{pe} + 24);
  return reader.Ok() && signature && (machine == kPeMachineI386 || machine == kPeMachineAmd64) && optionalSize >= 2 &&
         (magic == kPe32Magic || magic == kPe32PlusMagic);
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
