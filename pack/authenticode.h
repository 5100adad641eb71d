// The Authenticode image hash of a PE file as Windows computes it, and the digests that the
// file's signatures hold: what `inspect` compares to tell whether Windows would accept a
// signature that a signer hashing the file straight through has made.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/zip_reader.h"
#include "pack/pe_layout.h"

namespace onesetup::authenticode {

// A digest of the image that one signature holds (its SpcIndirectDataContent's DigestInfo).
struct SignedDigest {
  std::string algorithm;  // "sha1", "sha256", "sha384", "sha512", "md5", or the identifier in dots
  std::string digest;     // its bytes
};

// Every image digest in the file's attribute certificate table, a signature's before those nested
// in it. Nothing, with `error`, when the table cannot be read; empty when the file is unsigned.
std::optional<std::vector<SignedDigest>> SignedDigests(std::string_view file, std::string& error);
// The same for a file read through `file`, whose first bytes `head` hold its headers up to the end
// of the section table (the other functions below take the same two).
std::optional<std::vector<SignedDigest>> SignedDigests(zip::ByteSource& file, std::string_view head,
                                                       std::string& error);

// The image hash of the "Windows Authenticode Portable Executable Signature Format": the headers
// without the checksum and the certificate table's directory entry, each section's raw data in
// file order, then what follows up to the certificate table. `algorithm` is "sha1" or "sha256";
// nothing, with `error`, for another or for headers or sections that lie outside the file.
std::optional<std::string> ImageHash(std::string_view file, std::string_view algorithm, std::string& error);
std::optional<std::string> ImageHash(zip::ByteSource& file, std::string_view head, std::string_view algorithm,
                                     std::string& error);

struct DigestCheck {
  std::string algorithm;
  std::string stored;     // hexadecimal
  std::string imageHash;  // hexadecimal; empty when not computed
  std::string problem;    // why it was not computed
  bool Matches() const { return !imageHash.empty() && imageHash == stored; }
};

// What decides whether Windows hashes the file as a straight-through signer did: where its
// sections' raw data break, and each signature's digest against the image hash.
struct HashingReport {
  std::vector<pe::RawDataBreak> breaks;
  std::vector<DigestCheck> digests;
  std::string problem;  // the headers or the certificate table cannot be read

  // No break, no problem, and no digest computed that differs.
  bool Sound() const;
  // One line saying what is wrong; empty when sound.
  std::string Fault() const;
};
HashingReport CheckHashing(std::string_view file);
HashingReport CheckHashing(zip::ByteSource& file, std::string_view head);

}  // namespace onesetup::authenticode
