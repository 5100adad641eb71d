#include "pack/signing_check.h"

#include <vector>

#include "pack/file_io.h"
#include "pack/run_program.h"

namespace onesetup::signing {

namespace {

bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string TimestampUrlProblem(std::string_view url) {
  std::string_view rest;
  bool web = false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.substr(0, scheme.size()) != scheme) continue;
    rest = url.substr(scheme.size());
    web = true;
  }
  if (!web) return "'" + std::string(url) + "' is not an http:// or https:// address";
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty()) return "'" + std::string(url) + "' names no host";
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\\' || c == 0x7F)
      return "'" + std::string(url) + "' holds a blank, a control character, '\"' or '\\'";
  return {};
}

std::string PlainFailure(const Settings& settings, std::string_view output) {
  std::string pkcs12 = fileio::Utf8FromPath(settings.pkcs12);
  if (Holds(output, "mac verify failure") || Holds(output, "Wrong password")) {
    if (settings.passwordFile.empty()) return pkcs12 + " needs a password: give it in a file with --sign-password-file";
    return "wrong password in " + fileio::Utf8FromPath(settings.passwordFile) + " for " + pkcs12;
  }
  if (Holds(output, "Failed to parse PKCS#12") || Holds(output, "Failed to read key or certificates"))
    return pkcs12 + ": not a PKCS#12 file with a certificate and its key";
  if (!settings.timestampUrl.empty() && (Holds(output, "timestamping failed") || Holds(output, "HTTP failure")))
    return "cannot reach the time-stamp service " + settings.timestampUrl;
  return {};
}

bool TrySigning(const Settings& settings, const std::filesystem::path& sample, const std::filesystem::path& output,
                std::string& error) {
  if (!settings.Requested()) return true;
  if (!settings.timestampUrl.empty()) {
    if (std::string problem = TimestampUrlProblem(settings.timestampUrl); !problem.empty()) {
      error = "time-stamp service " + problem;
      return false;
    }
  }
  fileio::StagedFile trial(output);
  if (!trial.Open(error)) return false;
  std::vector<std::string> arguments{"sign", "-pkcs12", fileio::Utf8FromPath(settings.pkcs12)};
  if (!settings.passwordFile.empty())
    arguments.insert(arguments.end(), {"-readpass", fileio::Utf8FromPath(settings.passwordFile)});
  arguments.insert(arguments.end(), {"-h", "sha256", "-in", fileio::Utf8FromPath(sample), "-out",
                                     fileio::Utf8FromPath(trial.StagedPath())});
  os::ProgramRun run = os::RunProgram("osslsigncode", arguments);
  if (run.started && run.exitCode == 0) return true;
  if (!run.started) {
    error = "cannot sign: " + run.output + " (install osslsigncode)";
    return false;
  }
  std::string plain = PlainFailure(settings, run.output);
  error = plain.empty() ? fileio::Utf8FromPath(settings.pkcs12) + ": cannot sign with it" : plain;
  return false;
}

std::string ShownSigner(const std::filesystem::path& file) {
  std::string subject = CheckFile(file, {}).signer;
  if (subject.empty()) return "an unknown signer";
  // "/CN=a/O=b" as "CN=a, O=b".
  std::string shown;
  for (size_t at = subject[0] == '/' ? 1 : 0; at < subject.size();) {
    size_t next = subject.find("/", at);
    // A part's value may hold "/": a part starts only where "/" is followed by "NAME=".
    while (next != std::string::npos && subject.find('=', next) > subject.find('/', next + 1))
      next = subject.find('/', next + 1);
    shown +=
        (shown.empty() ? "" : ", ") + subject.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? subject.size() : next + 1;
  }
  return shown;
}

}  // namespace onesetup::signing
