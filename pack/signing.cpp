#include "pack/signing.h"

#include <system_error>
#include <vector>

#include "pack/file_io.h"
#include "pack/run_program.h"
#include "pack/signing_check.h"

namespace onesetup::signing {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSigner = "osslsigncode";

// The last line of a program's output that says what went wrong.
std::string FailureLine(const std::string& output) {
  std::string best;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? output.size() : end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line == "Failed" || line == "Succeeded") continue;
    if (best.empty() || line.find("rror") != std::string::npos || line.find("ailed") != std::string::npos ||
        line.find("No signature") != std::string::npos)
      best = line;
  }
  return best.empty() ? "no message" : best;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void TakeFromManifest(const manifest::Manifest& manifest, Settings& settings) {
  if (const manifest::Setting* s = manifest.Find("signing.pkcs12"); s && settings.pkcs12.empty())
    settings.pkcs12 = manifest.PathOf(*s);
  if (const manifest::Setting* s = manifest.Find("signing.password_file"); s && settings.passwordFile.empty())
    settings.passwordFile = manifest.PathOf(*s);
  if (const manifest::Setting* s = manifest.Find("signing.timestamp"); s && settings.timestampUrl.empty())
    settings.timestampUrl = s->value;
}

bool Check(const Settings& settings, std::string& error) {
  std::error_code code;
  for (const fs::path* file : {&settings.pkcs12, &settings.passwordFile}) {
    if (file->empty() || fs::is_regular_file(*file, code)) continue;
    error = fileio::Utf8FromPath(*file) + ": cannot sign: no such file";
    return false;
  }
  if (!settings.passwordFile.empty() && settings.pkcs12.empty()) {
    error = "a password file was given but no PKCS#12 file to sign with";
    return false;
  }
  return true;
}

bool SignFile(const fs::path& input, const fs::path& output, const Settings& settings, std::string& error) {
  if (!Check(settings, error)) return false;
  // osslsigncode writes its output by name and refuses one that exists: it writes into a folder
  // of our own, where nobody else can put a file or a link under that name.
  fileio::StagedFile signedFile(output);
  if (!signedFile.Open(error)) return false;
  std::vector<std::string> arguments{"sign", "-pkcs12", fileio::Utf8FromPath(settings.pkcs12)};
  if (!settings.passwordFile.empty())
    arguments.insert(arguments.end(), {"-readpass", fileio::Utf8FromPath(settings.passwordFile)});
  if (!settings.description.empty()) arguments.insert(arguments.end(), {"-n", settings.description});
  if (!settings.timestampUrl.empty()) arguments.insert(arguments.end(), {"-ts", settings.timestampUrl});
  arguments.insert(arguments.end(), {"-h", "sha256", "-in", fileio::Utf8FromPath(input), "-out",
                                     fileio::Utf8FromPath(signedFile.StagedPath())});
  os::ProgramRun run = os::RunProgram(kSigner, arguments);
  if (!run.started || run.exitCode != 0) {
    std::string plain = run.started ? PlainFailure(settings, run.output) : std::string();
    error = fileio::Utf8FromPath(output) + ": signing failed: " +
            (!plain.empty() ? plain
             : run.started  ? FailureLine(run.output)
                            : run.output + " (install osslsigncode)");
    return false;
  }
  return signedFile.Commit(true, error);
}

std::string SignerInReport(std::string_view output) {
  constexpr std::string_view kSubject = "Subject: ";
  size_t at = output.find(kSubject);
  if (at == std::string_view::npos) return {};
  at += kSubject.size();
  size_t end = output.find('\n', at);
  std::string_view escaped = output.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  std::string subject;
  for (size_t k = 0; k < escaped.size(); ++k) {
    if (escaped[k] == '\\' && k + 3 < escaped.size() && escaped[k + 1] == 'x' && HexValue(escaped[k + 2]) >= 0 &&
        HexValue(escaped[k + 3]) >= 0) {
      subject.push_back(static_cast<char>(HexValue(escaped[k + 2]) * 16 + HexValue(escaped[k + 3])));
      k += 3;
    } else if (escaped[k] != '\r') {
      subject.push_back(escaped[k]);
    }
  }
  return subject;
}

Report CheckFile(const fs::path& file, const fs::path& caFile) {
  std::vector<std::string> arguments{"verify", "-in", fileio::Utf8FromPath(file)};
  if (!caFile.empty()) arguments.insert(arguments.end(), {"-CAfile", fileio::Utf8FromPath(caFile)});
  os::ProgramRun run = os::RunProgram(kSigner, arguments);
  Report report;
  if (!run.started) {
    report.problem = run.output + " (install osslsigncode)";
    return report;
  }
  report.signer = SignerInReport(run.output);
  report.verifies = run.exitCode == 0;
  if (!report.verifies) report.problem = FailureLine(run.output);
  return report;
}

}  // namespace onesetup::signing
