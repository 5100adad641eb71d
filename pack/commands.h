// The builder's subcommands. Each returns the process exit code: 0 done, 1 failed, 2 usage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/signing.h"

namespace onesetup::commands {

struct EmbedOptions {
  std::filesystem::path package;
  std::filesystem::path output;
  std::filesystem::path stub;
  bool quiet = false;
};
int Embed(const EmbedOptions& options);

struct InspectOptions {
  std::filesystem::path installer;
  std::string field;              // print only this field's content, decoded to UTF-8 (byte-sets raw)
  std::filesystem::path caFile;   // certificates a signature is checked against (empty: the system's)
  bool json = false;              // everything as one JSON object
  bool requireSignature = false;  // exit code 1 unless a signature is present and verifies
  std::filesystem::path billOfMaterials;  // where --sbom writes the CycloneDX document; empty: none
};
int Inspect(const InspectOptions& options);

struct BuildOptions {
  std::filesystem::path manifest;
  std::filesystem::path output;
  std::filesystem::path stub;
  std::filesystem::path billOfMaterials;  // where --sbom writes the CycloneDX document; empty: none
  std::vector<std::string> overrides;  // "key=value", applied after the manifest
  std::string compression;    // "deflate", "stored" or "lzma", whatever the manifest says; empty: the manifest's
  bool quiet = false;         // print nothing but warnings and errors
  bool strict = false;        // a warning fails the build
  bool verbose = false;       // also list the payload paths left out
  unsigned jobs = 0;          // threads that deflate; 0: one per processor
  uint64_t memoryLimit = 0;   // memory the threads of a solid compression may take; 0: a share of the machine's
  signing::Settings signing;  // from the command line; the manifest's [signing] fills the rest
};
int Build(const BuildOptions& options);

struct SignOptions {
  std::filesystem::path installer;
  std::filesystem::path output;  // empty: the installer itself
  signing::Settings signing;
  bool quiet = false;
};
int Sign(const SignOptions& options);

struct InitOptions {
  std::filesystem::path folder;
  std::string softwareName;  // empty: named after the folder
  bool nameGiven = false;    // --name was given (an empty one is refused)
  bool force = false;        // overwrite the starter files when they exist
  bool quiet = false;
};
int Init(const InitOptions& options);

}  // namespace onesetup::commands
