#include "pack/installer_image.h"

#include "core/package_format.h"
#include "core/package_reader.h"
#include "core/package_writer.h"
#include "pack/file_io.h"
#include "pack/pe_image.h"

namespace onesetup {

namespace {
constexpr std::string_view kSectionName(kPackageSectionName);
}

bool WriteInstaller(const std::filesystem::path& stub, std::string_view package,
                    const std::filesystem::path& output, std::string& error) {
  auto stubBytes = fileio::ReadWholeFile(stub, error);
  if (!stubBytes) {
    error = "installer stub " + error;
    return false;
  }
  std::string sectionError;
  if (pe::FindSection(*stubBytes, kSectionName, sectionError)) {
    error = stub.string() + ": already carries a package (not a bare stub)";
    return false;
  }
  auto installer = pe::AddSection(*stubBytes, kSectionName, WrapPackageSection(package), sectionError);
  if (!installer) {
    error = stub.string() + ": " + sectionError;
    return false;
  }
  return fileio::WriteFileAtomically(output, *installer, true, error);
}

std::optional<std::string_view> PackageInInstaller(std::string_view installerBytes, std::string& error) {
  auto section = pe::FindSection(installerBytes, kSectionName, error);
  if (!section) return std::nullopt;
  auto package = UnwrapPackageSection(section->payload);
  if (!package) error = "the package section is damaged";
  return package;
}

}  // namespace onesetup
