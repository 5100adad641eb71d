// The builder's subcommands. Each returns the process exit code: 0 done, 1 failed.
#pragma once

#include <filesystem>
#include <string>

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
  std::string field;  // print only this field's content, decoded to UTF-8 (byte-sets raw)
};
int Inspect(const InspectOptions& options);

}  // namespace onesetup::commands
