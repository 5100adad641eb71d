// Written from Microsoft's "Windows Authenticode Portable Executable Signature Format" (the image
// hash, the SpcIndirectDataContent) and the PE format's attribute certificate table. The DER of
// the PKCS#7 signed data is read only as far as the digests: a walk over its constructed elements.
#include "pack/authenticode.h"

#include <algorithm>
#include <map>
#include <memory>

#include "formats/byte_reader.h"
#include "pack/pe_headers.h"
#include "pack/sha_digest.h"

namespace onesetup::authenticode {
namespace {

constexpr uint16_t kPkcsSignedData = 2;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
constexpr size_t kCertificateHeaderSize = 8;

// The contents of the object identifiers read here (without their tag and length).
constexpr std::string_view kSpcIndirectData("\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04", 10);  // 1.3.6.1.4.1.311.2.1.4

struct Algorithm {
  std::string_view identifier;
  std::string_view name;
};
// clang-format off
constexpr Algorithm kAlgorithms[] = {
    {{"\x2B\x0E\x03\x02\x1A", 5}, "sha1"},                                  // 1.3.14.3.2.26
    {{"\x60\x86\x48\x01\x65\x03\x04\x02\x01", 9}, "sha256"},                // 2.16.840.1.101.3.4.2.1
    {{"\x60\x86\x48\x01\x65\x03\x04\x02\x02", 9}, "sha384"},                // 2.16.840.1.101.3.4.2.2
    {{"\x60\x86\x48\x01\x65\x03\x04\x02\x03", 9}, "sha512"},                // 2.16.840.1.101.3.4.2.3
    {{"\x2A\x86\x48\x86\xF7\x0D\x02\x05", 8}, "md5"},                       // 1.2.840.113549.2.5
};
// clang-format on

constexpr uint8_t kSequence = 0x30, kObjectIdentifier = 0x06, kOctetString = 0x04, kExplicitZero = 0xA0;
constexpr uint8_t kConstructed = 0x20;
// Deeper than any signature nests its parts (a nested signature's digest lies 11 levels down).
constexpr int kDeepest = 32;

struct Element {
  uint8_t tag = 0;
  std::string_view content;
};

// The element at the front of `der`, which then starts after it. Nothing for a tag of more than
// one byte, an indefinite length or one past the bytes: none of them is DER of a signature.
std::optional<Element> TakeElement(std::string_view& der) {
  if (der.size() < 2) return std::nullopt;
  uint8_t tag = formats::Byte(der, 0), first = formats::Byte(der, 1);
  if ((tag & 0x1F) == 0x1F) return std::nullopt;
  size_t at = 2;
  uint64_t length = first;
  if (first & 0x80) {
    size_t count = first & 0x7F;
    if (count == 0 || count > 4 || !formats::HasBytes(der, at, count)) return std::nullopt;
    length = 0;
    for (size_t k = 0; k < count; ++k) length = length << 8 | formats::Byte(der, at + k);
    at += count;
  }
  if (!formats::HasBytes(der, at, length)) return std::nullopt;
  Element element{tag, der.substr(at, static_cast<size_t>(length))};
  der.remove_prefix(at + static_cast<size_t>(length));
  return element;
}

std::optional<Element> TakeElement(std::string_view& der, uint8_t tag) {
  auto element = TakeElement(der);
  if (!element || element->tag != tag) return std::nullopt;
  return element;
}

// "1.3.6.1.4.1.311.2.1.4" for an identifier's content bytes.
std::string Dotted(std::string_view identifier) {
  std::string dotted;
  uint64_t value = 0;
  bool first = true;
  for (char c : identifier) {
    value = value << 7 | (static_cast<uint8_t>(c) & 0x7F);
    if (static_cast<uint8_t>(c) & 0x80) continue;
    if (first) {
      uint64_t top = value < 80 ? value / 40 : 2;
      dotted = std::to_string(top) + "." + std::to_string(value - top * 40);
      first = false;
    } else {
      dotted += "." + std::to_string(value);
    }
    value = 0;
  }
  return dotted;
}

std::string AlgorithmName(std::string_view identifier) {
  for (const Algorithm& a : kAlgorithms)
    if (a.identifier == identifier) return std::string(a.name);
  return Dotted(identifier);
}

// The digest of a ContentInfo's content whose type is SpcIndirectDataContent:
//   SEQUENCE { OID spcIndirectData, [0] { SEQUENCE { data SEQUENCE, DigestInfo SEQUENCE {
//     AlgorithmIdentifier SEQUENCE { OID, parameters }, digest OCTET STRING } } } }
std::optional<SignedDigest> IndirectDataDigest(std::string_view contentInfo) {
  auto type = TakeElement(contentInfo, kObjectIdentifier);
  if (!type || type->content != kSpcIndirectData) return std::nullopt;
  auto wrapped = TakeElement(contentInfo, kExplicitZero);
  if (!wrapped) return std::nullopt;
  auto content = TakeElement(wrapped->content, kSequence);
  if (!content || !TakeElement(content->content, kSequence)) return std::nullopt;
  auto digestInfo = TakeElement(content->content, kSequence);
  if (!digestInfo) return std::nullopt;
  auto algorithm = TakeElement(digestInfo->content, kSequence);
  if (!algorithm) return std::nullopt;
  auto identifier = TakeElement(algorithm->content, kObjectIdentifier);
  auto digest = TakeElement(digestInfo->content, kOctetString);
  if (!identifier || !digest) return std::nullopt;
  return SignedDigest{AlgorithmName(identifier->content), std::string(digest->content)};
}

// Every SpcIndirectDataContent's digest among the elements of `der` and inside them, in order: a
// signature's own before the nested signatures that its unauthenticated attributes carry.
bool FindDigests(std::string_view der, int depth, std::vector<SignedDigest>& found) {
  while (!der.empty()) {
    auto element = TakeElement(der);
    if (!element) return false;
    if (!(element->tag & kConstructed)) continue;
    if (element->tag == kSequence) {
      if (auto digest = IndirectDataDigest(element->content)) {
        found.push_back(std::move(*digest));
        continue;
      }
    }
    if (depth < kDeepest && !FindDigests(element->content, depth + 1, found)) return false;
  }
  return true;
}

std::unique_ptr<sha::BlockDigest> DigestFor(std::string_view algorithm) {
  if (algorithm == "sha1") return std::make_unique<sha::Sha1>();
  if (algorithm == "sha256") return std::make_unique<sha::Sha256>();
  return nullptr;
}

// A file held in memory, read as one read from its file (kept here rather than the zip reader's,
// so that this code links without the zip reader).
class FileInMemory final : public zip::ByteSource {
 public:
  explicit FileInMemory(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    std::copy_n(bytes_.data() + offset, size, static_cast<char*>(buffer));
    return true;
  }

 private:
  std::string_view bytes_;
};

// Feeds ranges of a file to a digest through one buffer of bounded size.
struct RangeDigest {
  static constexpr size_t kPiece = size_t{1} << 20;
  zip::ByteSource& file;
  sha::BlockDigest& digest;
  std::string buffer = std::string(kPiece, '\0');
  bool ok = true;

  void Take(uint64_t offset, uint64_t size) {
    for (uint64_t done = 0; ok && done < size;) {
      size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, size - done));
      ok = file.ReadAt(offset + done, buffer.data(), piece);
      if (ok) digest.Update(std::string_view(buffer.data(), piece));
      done += piece;
    }
  }
};

}  // namespace

std::optional<std::vector<SignedDigest>> SignedDigests(std::string_view file, std::string& error) {
  FileInMemory source(file);
  return SignedDigests(source, file, error);
}

std::optional<std::vector<SignedDigest>> SignedDigests(zip::ByteSource& file, std::string_view head,
                                                       std::string& error) {
  auto headers = pe::ReadImageHeaders(head, file.Size(), error);
  if (!headers) return std::nullopt;
  std::vector<SignedDigest> found;
  if (!pe::IsSigned(head, *headers)) return found;
  auto table = pe::ReadDataDirectory(head, headers->DataDirectoryAt(pe::kCertificateDirectory));
  if (!table || table->virtualAddress > file.Size() || table->size > file.Size() - table->virtualAddress) {
    error = "the certificate table lies outside the file";
    return std::nullopt;
  }
  // The table lies inside the file, which bounds what is read.
  std::string entries(table->size, '\0');
  if (!file.ReadAt(table->virtualAddress, entries.data(), entries.size())) {
    error = "the certificate table cannot be read";
    return std::nullopt;
  }
  // Entries of the table follow each other on 8-byte boundaries.
  formats::FieldReader entry(entries);
  for (uint64_t at = 0; at + kCertificateHeaderSize <= entries.size();) {
    uint32_t length = entry.U32(at);
    uint16_t type = entry.U16(at + 6);
    if (length < kCertificateHeaderSize || !formats::HasBytes(entries, at, length)) {
      error = "damaged certificate table (an entry of " + std::to_string(length) + " bytes)";
      return std::nullopt;
    }
    // The entry holds one ContentInfo, padded with zeros to the entry's length.
    std::string_view der = std::string_view(entries).substr(at + kCertificateHeaderSize, length - kCertificateHeaderSize);
    if (type == kPkcsSignedData) {
      auto contentInfo = TakeElement(der, kSequence);
      if (!contentInfo || !FindDigests(contentInfo->content, 0, found)) {
        error = "damaged signature (its DER cannot be read)";
        return std::nullopt;
      }
    }
    at += pe::AlignUp(length, 8);
  }
  return found;
}

std::optional<std::string> ImageHash(std::string_view file, std::string_view algorithm, std::string& error) {
  FileInMemory source(file);
  return ImageHash(source, file, algorithm, error);
}

std::optional<std::string> ImageHash(zip::ByteSource& file, std::string_view head, std::string_view algorithm,
                                     std::string& error) {
  auto digest = DigestFor(algorithm);
  if (!digest) {
    error = "the builder does not compute " + std::string(algorithm) + " digests";
    return std::nullopt;
  }
  auto headers = pe::ReadImageHeaders(head, file.Size(), error);
  if (!headers) return std::nullopt;
  const pe::ImageHeaders& h = *headers;
  uint64_t checksumAt = h.OptionalFieldAt(pe::OptionalHeader::kCheckSumAt);
  bool hasTableEntry = h.optional.numberOfRvaAndSizes > pe::kCertificateDirectory;
  uint64_t entryAt = hasTableEntry ? h.DataDirectoryAt(pe::kCertificateDirectory) : h.optional.sizeOfHeaders;
  uint64_t headersEnd = h.optional.sizeOfHeaders;
  if (headersEnd > file.Size() || checksumAt + 4 > entryAt || (hasTableEntry && entryAt + 8 > headersEnd)) {
    error = "damaged Windows executable (headers of " + std::to_string(headersEnd) + " bytes)";
    return std::nullopt;
  }
  RangeDigest hash{file, *digest};
  hash.Take(0, checksumAt);
  hash.Take(checksumAt + 4, entryAt - checksumAt - 4);
  if (hasTableEntry) hash.Take(entryAt + 8, headersEnd - entryAt - 8);

  std::vector<const pe::SectionHeader*> sections;
  for (const pe::SectionHeader& s : h.sections)
    if (s.sizeOfRawData > 0) sections.push_back(&s);
  std::stable_sort(sections.begin(), sections.end(), [](const pe::SectionHeader* a, const pe::SectionHeader* b) {
    return a->pointerToRawData < b->pointerToRawData;
  });
  uint64_t hashedBytes = headersEnd;
  for (const pe::SectionHeader* s : sections) {
    if (s->EndOfRawData() > file.Size()) {
      error = "damaged Windows executable (section past the end of the file)";
      return std::nullopt;
    }
    hash.Take(s->pointerToRawData, s->sizeOfRawData);
    hashedBytes += s->sizeOfRawData;
  }
  // What follows the sections, the certificate table left out: the document takes the table to
  // end the file.
  uint64_t tableSize = 0;
  if (hasTableEntry && pe::IsSigned(head, h))
    tableSize = pe::ReadDataDirectory(head, h.DataDirectoryAt(pe::kCertificateDirectory))->size;
  if (file.Size() > hashedBytes + tableSize) hash.Take(hashedBytes, file.Size() - tableSize - hashedBytes);
  if (!hash.ok) {
    error = "the file cannot be read";
    return std::nullopt;
  }
  return digest->Finish();
}

bool HashingReport::Sound() const {
  if (!breaks.empty() || !problem.empty()) return false;
  return std::none_of(digests.begin(), digests.end(),
                      [](const DigestCheck& d) { return !d.imageHash.empty() && !d.Matches(); });
}

std::string HashingReport::Fault() const {
  if (!problem.empty()) return problem;
  if (!breaks.empty())
    return "its sections do not follow on each other (" + pe::DescribeBreak(breaks.front()) +
           "): Windows hashes the image otherwise than a signer that takes the file straight through";
  for (const DigestCheck& d : digests)
    if (!d.imageHash.empty() && !d.Matches())
      return "the signature's " + d.algorithm + " digest " + d.stored + " is not the image hash " + d.imageHash +
             " that Windows computes";
  return {};
}

HashingReport CheckHashing(std::string_view file) {
  FileInMemory source(file);
  return CheckHashing(source, file);
}

HashingReport CheckHashing(zip::ByteSource& file, std::string_view head) {
  HashingReport report;
  auto headers = pe::ReadImageHeaders(head, file.Size(), report.problem);
  if (!headers) return report;
  report.breaks = pe::RawDataBreaks(*headers);
  auto digests = SignedDigests(file, head, report.problem);
  if (!digests) return report;
  // A nested signature mostly holds a digest of an algorithm already computed for its outer one.
  std::map<std::string, DigestCheck> computed;
  for (const SignedDigest& signedDigest : *digests) {
    auto known = computed.find(signedDigest.algorithm);
    if (known == computed.end()) {
      DigestCheck check{signedDigest.algorithm, {}, {}, {}};
      if (auto hash = ImageHash(file, head, signedDigest.algorithm, check.problem)) check.imageHash = sha::Hex(*hash);
      known = computed.emplace(signedDigest.algorithm, std::move(check)).first;
    }
    DigestCheck check = known->second;
    check.stored = sha::Hex(signedDigest.digest);
    report.digests.push_back(std::move(check));
  }
  return report;
}

}  // namespace onesetup::authenticode
