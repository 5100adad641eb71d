// Authenticode signatures of finished installers, made and checked by osslsigncode (run with an
// argument vector; the key's password only ever passes through a file).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pack/manifest.h"

namespace onesetup::signing {

struct Settings {
  std::filesystem::path pkcs12;        // the certificate and its key; empty: no signing
  std::filesystem::path passwordFile;  // the key's password, alone in a file; empty: none
  std::string timestampUrl;            // an RFC 3161 time-stamping service; empty: none
  std::string description;             // shown by the system's signature prompt

  bool Requested() const { return !pkcs12.empty(); }
};

// The manifest's [signing] table; settings already given (from the command line) win.
void TakeFromManifest(const manifest::Manifest& manifest, Settings& settings);

// Checks the files before any long work. False with `error` as one line.
bool Check(const Settings& settings, std::string& error);

// Signs `input` into `output`, all or nothing: the signed file is made under a temporary name of
// its own beside `output` (removed on failure and when the process is interrupted, with the signer
// ended first) and renamed into place last; on failure nothing new is at `output`.
bool SignFile(const std::filesystem::path& input, const std::filesystem::path& output, const Settings& settings,
              std::string& error);

// Whether a file carries a signature, who signed it and whether it verifies.
struct Report {
  bool verifies = false;
  std::string signer;   // the signing certificate's subject, "/CN=..." as UTF-8
  std::string problem;  // why it does not verify, one line
};
// `caFile`: the certificates to trust (empty: the system's).
Report CheckFile(const std::filesystem::path& file, const std::filesystem::path& caFile);

// The signer's subject in osslsigncode's verify output ("\xE6" escapes become bytes).
std::string SignerInReport(std::string_view output);

}  // namespace onesetup::signing
