// What can be known about signing before the long work of a build: the PKCS#12 file opens with its
// password, the time-stamp address has the form of one; and the signer's failures said plainly.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "pack/signing.h"

namespace onesetup::signing {

// A problem with the time-stamp address's form ("" when it is an http:// or https:// address).
std::string TimestampUrlProblem(std::string_view url);

// Signs `sample` (a small Windows executable, such as the installer stub) into a staged file beside
// `output` that is removed again, without a time stamp: proves the key opens with its password.
// False with `error` as one line.
bool TrySigning(const Settings& settings, const std::filesystem::path& sample, const std::filesystem::path& output,
                std::string& error);

// One plain line for what the signer printed when it failed, or "" when it is none that is known.
std::string PlainFailure(const Settings& settings, std::string_view signerOutput);

// The subject of the certificate that signed `file`, "CN=..., O=..." as UTF-8 ("an unknown signer"
// when the signer does not say).
std::string ShownSigner(const std::filesystem::path& file);

}  // namespace onesetup::signing
