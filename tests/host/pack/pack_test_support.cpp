#include "pack_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pack/file_io.h"
#include "pack/installer_image.h"

namespace onesetup::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "onesetup-pack-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempFolder::operator/(std::string_view relative) const { return path_ / fileio::PathFromUtf8(relative); }

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteSparseFile(const fs::path& path, uint64_t size) {
  WriteFile(path, {});
  fs::resize_file(path, size);
}

uint64_t PackageStartIn(const fs::path& stub) {
  std::string error;
  auto bytes = fileio::ReadWholeFile(stub, error);
  auto start = bytes ? PackageStart(*bytes, stub, error) : std::nullopt;
  if (!start) throw std::runtime_error(error);
  return *start;
}

std::string MinimalStub() {
  std::string image(0x400, '\0');
  auto put16 = [&](size_t at, uint16_t v) {
    image[at] = static_cast<char>(v);
    image[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) image[at + k] = static_cast<char>(v >> (8 * k));
  };
  image[0] = 'M';
  image[1] = 'Z';
  put32(0x3C, 0x40);
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  size_t file = 0x44, optional = file + 20;
  put16(file, 0x14C);          // i386
  put16(file + 2, 1);          // one section
  put16(file + 16, 224);       // optional header size
  put16(file + 18, 0x0102);    // executable, 32-bit
  put16(optional, 0x10B);      // PE32
  put32(optional + 4, 0x200);  // size of code
  put32(optional + 16, 0x1000);
  put32(optional + 20, 0x1000);
  put32(optional + 28, 0x400000);
  put32(optional + 32, 0x1000);  // section alignment
  put32(optional + 36, 0x200);   // file alignment
  put16(optional + 40, 4);
  put16(optional + 48, 4);
  put32(optional + 56, 0x2000);  // size of image
  put32(optional + 60, 0x200);   // size of headers
  put16(optional + 68, 2);       // GUI subsystem
  put32(optional + 72, 0x100000);
  put32(optional + 76, 0x1000);
  put32(optional + 80, 0x100000);
  put32(optional + 84, 0x1000);
  put32(optional + 92, 16);  // data directories
  size_t section = optional + 224;
  image.replace(section, 5, ".text");
  put32(section + 8, 1);
  put32(section + 12, 0x1000);
  put32(section + 16, 0x200);
  put32(section + 20, 0x200);
  put32(section + 36, 0x60000020);
  image[0x200] = '\xC3';  // ret
  return image;
}

fs::path BuiltStub(std::string_view preset) {
  return fs::path(ONESETUP_SOURCE_DIR) / "build" / std::string(preset) / "onesetup-stub.exe";
}

fs::path StubFor(const TempFolder& folder) {
  fs::path real = BuiltStub("windows");
  if (fs::is_regular_file(real)) return real;
  fs::path minimal = folder / "minimal-stub.exe";
  WriteFile(minimal, MinimalStub());
  return minimal;
}

std::string Quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Outcome RunShell(const std::string& command) {
  TempFolder capture;
  std::string line = "{ " + command + " ; } >" + Quote((capture / "out").string()) + " 2>" +
                     Quote((capture / "err").string()) + " </dev/null";
  int status = std::system(line.c_str());
  Outcome run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(capture / "out");
  run.err = ReadFile(capture / "err");
  return run;
}

bool HaveProgram(std::string_view name) { return RunShell("command -v " + Quote(name)).exitCode == 0; }

std::string PackCommandLine(const std::vector<std::string>& arguments, std::string_view program) {
  std::string command = Quote(program);
  for (const std::string& argument : arguments) command += " " + Quote(argument);
  return command;
}

Outcome RunPack(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::string command = "env";
  for (const std::string& setting : environment) command += " " + Quote(setting);
  return RunShell(command + " " + PackCommandLine(arguments));
}

Outcome MakeThrowawaySigner(const fs::path& folder) {
  std::string script =
      "cd " + Quote(folder.string()) +
      " && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Throwaway Test CA' "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign && "
      "openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -utf8 "
      "-subj '/CN=示例软件公司/O=Example Ltd' && "
      "printf 'basicConstraints=CA:FALSE\\nkeyUsage=critical,digitalSignature\\nextendedKeyUsage=codeSigning\\n' > "
      "ext.cnf && "
      "openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 "
      "-extfile ext.cnf && "
      "printf 'correct horse battery\\n' > password.txt && "
      "openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -out signer.p12 "
      "-passout file:password.txt";
  return RunShell(script);
}

std::string InspectLine(const std::string& inspectOutput, std::string_view key) {
  std::string prefix = std::string(key) + ": ";
  std::istringstream lines(inspectOutput);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  return "<missing " + std::string(key) + ">";
}

std::string SampleIcon() {
  // Directory of one 16 x 16 32-bit image: a BITMAPINFOHEADER (height doubled for the mask),
  // the colour pixels and the 1-bit mask rows (4 bytes each).
  std::string image(40 + 16 * 16 * 4 + 16 * 4, '\0');
  auto put32 = [](std::string& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
  };
  put32(image, 0, 40);
  put32(image, 4, 16);
  put32(image, 8, 32);
  image[12] = 1;
  image[14] = 32;
  for (size_t p = 0; p < 256; ++p) put32(image, 40 + 4 * p, 0xFF1F6FEB);
  std::string file(6 + 16, '\0');
  file[2] = 1;
  file[4] = 1;
  file[6] = 16;
  file[7] = 16;
  file[10] = 1;
  file[12] = 32;
  put32(file, 6 + 8, static_cast<uint32_t>(image.size()));
  put32(file, 6 + 12, 22);
  return file + image;
}

std::string IconFile(int count, int firstSize) {
  std::string directory, images;
  auto put16 = [](std::string& b, uint16_t v) { b += static_cast<char>(v), b += static_cast<char>(v >> 8); };
  auto put32 = [&](std::string& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v)), put16(b, static_cast<uint16_t>(v >> 16));
  };
  put16(directory, 0), put16(directory, 1), put16(directory, static_cast<uint16_t>(count));
  uint32_t offset = 6 + 16 * count;
  for (int i = 0; i < count; ++i) {
    int size = firstSize << i;
    std::string image;
    put32(image, 40), put32(image, size), put32(image, 2 * size), put16(image, 1), put16(image, 32);
    image.resize(40 + size * size * 4 + size * ((size + 31) / 32 * 4), static_cast<char>('a' + i));
    directory += static_cast<char>(size & 0xFF), directory += static_cast<char>(size & 0xFF);
    directory += '\0', directory += '\0';
    put16(directory, 1), put16(directory, 32), put32(directory, static_cast<uint32_t>(image.size())),
        put32(directory, offset);
    offset += static_cast<uint32_t>(image.size());
    images += image;
  }
  return directory + images;
}

std::string SampleBmp() {
  const uint32_t width = 4, height = 6, rowBytes = 12, pixels = rowBytes * height;
  std::string file(54 + pixels, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<char>(v >> (8 * k));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  file[26] = 1;
  file[28] = 24;
  put32(34, pixels);
  for (uint32_t i = 0; i < pixels; ++i) file[54 + i] = static_cast<char>(i * 7);
  return file;
}

}  // namespace onesetup::testing
