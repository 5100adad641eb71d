/*
 * Holds the checks that `build` runs between reading the manifest and writing the installer; each
 * returns a failure or a list of warnings and prints nothing. The setting checks look at code page
 * 936 values as the package holds them. PayloadHasFile matches names with either slash and ASCII
 * letters of either case, and PayloadWarnings uses it to find run_after_install's program and the
 * shortcut's target. BuildInputs lists every file the build reads, so that CheckOutputPlace can
 * keep the installer and the bill of materials from replacing one of them or landing inside the
 * payload.
 */
#include "pack/build_checks.h"

#include <system_error>

#include "pack/codepage.h"
#include "pack/file_io.h"
#include "pack/help_page_url.h"
#include "pack/payload_warnings.h"

namespace onesetup::build {

namespace fs = std::filesystem;

Outcome CheckHelpPageUrl(const manifest::Setting* setting, std::string_view cp936) {
  if (!setting || setting->value.empty()) return std::nullopt;
  std::string problem = HelpPageUrlProblem(cp936, setting->value);
  if (problem.empty()) return std::nullopt;
  return At(*setting, "'help_page_url' " + problem);
}

Outcome CheckRunAfterInstall(const manifest::Setting* setting, std::string_view run) {
  if (!setting || run.empty()) return std::nullopt;
  // "C:\tools\a.exe", "\a.exe" and "/a.exe" are refused; "bin\a.exe" passes. The size test keeps
  // run[1] in range for a one-character value.
  if (run[0] == '\\' || run[0] == '/' || (run.size() > 1 && run[1] == ':'))
    return At(*setting, "'run_after_install' must be relative to the destination folder, not an absolute path");
  return std::nullopt;
}

bool PayloadHasFile(const payload::Listing& listing, std::string_view path) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      // Both sides map '/' to '\' and fold a-z to upper case by subtracting 32 ('a' is 97, 'A' is
      // 65); other bytes are compared unchanged.
      char x = a[i] == '/' ? '\\' : a[i], y = b[i] == '/' ? '\\' : b[i];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
      if (x != y) return false;
      // A lead byte's trail byte is compared as it is.
      if (static_cast<unsigned char>(a[i]) >= 0x81 && i + 1 < a.size()) {
        ++i;
        if (a[i] != b[i]) return false;
      }
    }
    return true;
  };
  // Folders never match, only files.
  for (const payload::Entry& entry : listing.entries)
    if (!entry.isFolder && same(entry.name, path)) return true;
  return false;
}

// The installer starts the shortest blank-separated prefix of destination folder +
// run_after_install that names an existing file, with or without ".exe": one of the prefixes
// should be a payload file. Only warnings: an update may rely on files that an earlier
// installation left.
std::vector<PayloadWarning> PayloadWarnings(const payload::Listing& listing, std::string_view softwareName,
                                            std::string_view softwareNameCp936, std::string_view runAfterInstall,
                                            std::string_view shortcut) {
  std::vector<PayloadWarning> warnings;
  for (std::string& warning : payload::TopFolderWarnings(listing, softwareName))
    warnings.push_back({std::move(warning)});
  for (const std::string& file : listing.topFiles)
    warnings.push_back({file + " lies at the top of the payload, beside its folders: it is installed into the "
                               "destination folder itself"});
  std::string run(runAfterInstall);
  if (!run.empty()) {
    bool found = false;
    // Each pass takes the text up to the next blank after the previous one. For "My App\run.exe
    // /s" it tries "My", then "My App\run.exe", each also with ".exe" added, and stops at the
    // first match. With no blank left, find gives npos and the whole text is tried last.
    for (size_t end = 0; end != std::string::npos && !found;) {
      end = run.find(' ', end + 1);
      std::string_view program = std::string_view(run).substr(0, end);
      found = PayloadHasFile(listing, program) || PayloadHasFile(listing, std::string(program) + ".exe");
    }
    if (!found)
      warnings.push_back({"no file of the payload is the program of '" + codepage::Utf8FromCp936(run) + "'", true});
  }
  // The target is the text before the first '|', or the whole text when there is none. An empty
  // target falls back to "<name>\<name>.exe", e.g. "Foo\Foo.exe" for software Foo.
  std::string target(shortcut.substr(0, shortcut.find('|')));
  bool fromDefault = target.empty();
  if (fromDefault) target = std::string(softwareNameCp936) + "\\" + std::string(softwareNameCp936) + ".exe";
  if (!PayloadHasFile(listing, target))
    warnings.push_back({"the desktop shortcut points at '" + codepage::Utf8FromCp936(target) +
                        "', which is not a file of the payload" +
                        (fromDefault ? " (the default target; give shortcut.target)" : "")});
  return warnings;
}

std::vector<Input> BuildInputs(const manifest::Manifest& manifest, const fs::path& stub,
                               const payload::Listing& listing) {
  // The manifest and the stub always come first, then the files of Path-kind settings, then the
  // payload's files.
  std::vector<Input> inputs{{"the manifest", manifest.file}, {"the installer stub", stub}};
  for (const manifest::KeyRule& rule : manifest::Keys())
    if (const manifest::Setting* setting = manifest.Find(rule.key); setting && rule.kind == manifest::Kind::Path)
      inputs.emplace_back("the file of '" + std::string(rule.key) + "'", manifest.PathOf(*setting));
  for (const payload::Entry& entry : listing.entries)
    if (!entry.isFolder) inputs.emplace_back("the payload file " + fileio::Utf8FromPath(entry.source), entry.source);
  return inputs;
}

Outcome CheckOutputPlace(const fs::path& output, const fs::path& payloadFolder, const std::vector<Input>& inputs,
                         std::string_view written) {
  std::error_code code;
  // The error_code overloads do not throw; a failed query counts as false here.
  fs::path absolute = fs::absolute(output, code);
  std::string shown = fileio::Utf8FromPath(output);
  if (fs::is_directory(absolute, code)) return Plain(shown + ": cannot write: it is a folder");
  fs::path folder = absolute.parent_path();
  if (!fs::is_directory(folder, code))
    return Plain(shown + ": cannot write: the folder " + fileio::Utf8FromPath(folder) + " does not exist");
  // The installer would replace an input: compared as files (device and inode), so that another
  // name, a link or a hard link of an input counts as that input.
  if (fs::exists(absolute, code)) {
    for (const auto& [what, path] : inputs) {
      std::error_code ignored;
      if (fs::equivalent(absolute, path, ignored))
        return Plain(shown + ": is " + what + "; write " + std::string(written) + " elsewhere");
    }
  }
  // An installer inside its own payload would be packed into the next build.
  fs::path payload = fs::weakly_canonical(payloadFolder, code);
  fs::path outputFolder = fs::weakly_canonical(folder, code);
  // Walks up from the output's folder to the root. With output folder C:\pkg\payload\sub and
  // payload C:\pkg\payload, the second step matches. A root is its own parent, which ends the
  // walk.
  for (fs::path at = outputFolder; !at.empty(); at = at.parent_path()) {
    if (at == payload) return Plain(shown + ": the output lies inside the payload folder; write it elsewhere");
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

Outcome CheckBillOfMaterialsPlace(const fs::path& billOfMaterials, const fs::path& output, const fs::path& payloadFolder,
                                  const std::vector<Input>& inputs) {
  std::error_code code;
  // Compared by path, not as files: the installer is usually not written yet when this runs. The
  // failure carries code 2 instead of the default.
  if (fs::weakly_canonical(fs::absolute(billOfMaterials, code), code) ==
      fs::weakly_canonical(fs::absolute(output, code), code))
    return Plain(fileio::Utf8FromPath(billOfMaterials) + ": is the installer; write the bill of materials elsewhere", 2);
  // Then the same place rules as the installer's, naming the bill of materials in the message.
  return CheckOutputPlace(billOfMaterials, payloadFolder, inputs, "the bill of materials");
}

}  // namespace onesetup::build
