/*
 * Runs the signing steps of `build` through the signing library and turns each error string it
 * fills into a Failure; PlaceOutput also reports the placed installer's size.
 */
#include "pack/build_signing.h"

#include <system_error>

#include "pack/signing_check.h"

namespace onesetup::build {

namespace fs = std::filesystem;

Outcome CheckSigning(const Plan& plan) {
  std::string error;
  if (!signing::Check(plan.signing, error)) return Plain(error);
  return std::nullopt;
}

Outcome TrySigningKey(const Plan& plan, const std::string& typedTimestampUrl) {
  std::string error;
  if (signing::TrySigning(plan.signing, plan.stub, plan.output, error)) return std::nullopt;
  // Exit code 2 only when a time-stamp address was typed and is itself malformed; any other failed
  // trial is 1.
  bool typedWrong = !typedTimestampUrl.empty() && !signing::TimestampUrlProblem(typedTimestampUrl).empty();
  return Plain(error, typedWrong ? 2 : 1);
}

Result<uint64_t> PlaceOutput(const Plan& plan, fileio::AtomicFile& written, uint64_t writtenSize) {
  std::string error;
  bool placed = plan.signing.Requested() ? signing::SignFile(written.TemporaryPath(), plan.output, plan.signing, error)
                                         : written.Commit(true, error);
  if (!placed) return Plain(error);
  if (!plan.signing.Requested()) return writtenSize;
  std::error_code code;
  // Signing rewrites the file, so its size is read back from the placed output.
  return static_cast<uint64_t>(fs::file_size(plan.output, code));
}

}  // namespace onesetup::build
