// `onesetup-pack init`: a starter manifest, licence and payload folder that build as they are.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "pack/command_table.h"
#include "pack/commands.h"
#include "pack/file_io.h"
#include "pack/messages.h"
#include "pack/software_name.h"

namespace onesetup::commands {

namespace fs = std::filesystem;
using fileio::PathFromUtf8;

namespace {

constexpr std::string_view kManifestName = "onesetup.toml";

// {name} stands for the software's name.
constexpr std::string_view kStarterManifest = R"(# onesetup manifest: everything the installer carries.
# Build the installer with:   onesetup-pack build onesetup.toml -o {name}Setup.exe
# Paths are relative to this file. Texts are UTF-8 and must fit code page 936 (simplified Chinese
# and ASCII). Any key can also be given on the command line: --set software_name={name}

# The software's name (required). The installer looks for an earlier installation under the
# registry key HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\<name> and proposes its
# parent folder; the shortcut's defaults are made from it.
software_name = "{name}"

# The folder whose contents are installed (required). It holds one folder named after the software:
# the installer proposes C:\Program Files (x86) (or the parent folder of an earlier installation)
# as the destination, and payload/{name}/a.txt lands in <destination>\{name}\a.txt.
payload = "payload"

# The command started after installing, relative to the destination folder; arguments may follow.
# run_after_install = "{name}\\{name}.exe"

# The first page: window caption and licence text (a UTF-8 text file, or license_text = "...").
license_title = "{name} 许可协议"
license_file = "license.txt"

# The second page: window caption and text (or agreement_file = "agreement.txt").
agreement_title = "安装 {name}"
agreement_text = """
欢迎安装 {name}。
请选择安装目录，然后按“安 装”。"""

# The window icon (an ICO file, also the installer's own icon in a file manager), and the picture
# at the left of the window (BMP, PNG or JPEG; the space is 94 x 300 pixels and a smaller picture
# is repeated).
# icon = "{name}.ico"
# cover = "cover.bmp"

# Processes ended before installing, such as an older version that is still running.
# processes_to_end = ["{name}.exe"]

# Payload files and folders left out (glob patterns; without this key: .git, .svn, .hg, .bzr, CVS,
# .DS_Store, Thumbs.db, *~, *.swp, .*.swp, #*#; `build --verbose` lists what is left out).
# exclude = [".git", "*~", "*.pdb"]

# The web page opened when the installation fails.
# help_page_url = "https://example.com/help"

# "deflate" (the default), "stored", or "lzma": solid, far smaller for programs, slower to build;
# a compression_level from 1 to 9 (default 6 for deflate, 5 for lzma).
# compression = "deflate"
# compression_level = 6

# The desktop shortcut: what it opens (relative to the destination folder), its name and its
# description. Without this line it opens <software_name>\<software_name>.exe.
shortcut = { target = "{name}\\README.txt", name = "{name}", description = "{name} - 桌面快捷图标" }

# The installer's file properties: version (1 to 4 numbers), product name (default: the
# software's name), publisher, description and copyright.
# version = "1.0.0"
# product_name = "{name}"
# publisher = "示例公司"
# description = "{name} 安装程序"
# copyright = "© 2026 示例公司"

# Signing with Authenticode (osslsigncode): the certificate and key as a PKCS#12 file, its password
# alone in a file (never here), and an RFC 3161 time-stamping service.
# [signing]
# pkcs12 = "cert.p12"
# password_file = "cert-password.txt"
# timestamp = "http://timestamp.example.com/rfc3161"
)";

// Written as license.txt next to the manifest, which is the file the starter manifest's
// license_file names; Fill puts the software's name in its heading.
constexpr std::string_view kStarterLicense = R"({name} 软件许可协议

（请把这段文字换成你的软件的许可协议。）

This is a sample licence. Replace it with the licence of your software. The installer shows
this text on its first page, line by line as it stands here.
)";

// Written as payload/<name>/README.txt, the file that the starter manifest's shortcut opens, so
// the shortcut's target exists in the payload.
constexpr std::string_view kStarterReadme = R"(Put the files to install into this folder.

This folder is installed into the folder the user picks: payload/{name}/{name}.exe becomes
<destination>\{name}\{name}.exe. Sub-folders are kept. Point run_after_install and the
shortcut in ../../onesetup.toml at your program, and remove this file.
)";

// Each search resumes after the inserted name, so a name that itself contains {name} is not
// expanded again; with the name Demo, "a{name}b{name}" becomes "aDemobDemo".
std::string Fill(std::string_view text, std::string_view name) {
  std::string out(text);
  for (size_t at = out.find("{name}"); at != std::string::npos; at = out.find("{name}", at + name.size()))
    out.replace(at, 6, name);
  return out;
}

// A word for a POSIX shell: as it is when it holds nothing the shell would read, else in single quotes.
std::string ShellWord(const std::string& word) {
  // These are the characters a POSIX shell reads literally. Bytes of 0x80 and above, such as the
  // UTF-8 of a Chinese name, also count as plain.
  constexpr std::string_view kPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-+=:,@%";
  // An empty word is never plain, so it comes out as '' instead of vanishing from the printed
  // command.
  bool plain = !word.empty();
  for (unsigned char c : word) plain = plain && (c >= 0x80 || kPlain.find(static_cast<char>(c)) != kPlain.npos);
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot appear inside single quotes, so each one closes the quotes, adds an
  // escaped quote and reopens them: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The software is named after its folder when --name is not given; a folder name that cannot be
// the software's name gives the starter's own.
std::string NameFor(const InitOptions& options) {
  // A --name that was given is used as it stands, even an empty one, so that Init reports it
  // instead of silently replacing it with the folder's name.
  if (!options.softwareName.empty() || options.nameGiven) return options.softwareName;
  std::error_code code;
  // The path is made absolute and normalised so that "." or "out/" still yields a name. A trailing
  // separator leaves an empty filename, and then the parent's name is used. If making it absolute
  // fails, the path is empty and the name falls back to Demo.
  fs::path absolute = fs::absolute(options.folder, code).lexically_normal();
  std::string folderName =
      fileio::Utf8FromPath(absolute.has_filename() ? absolute.filename() : absolute.parent_path().filename());
  // A folder name that SoftwareNameProblem rejects, or no name at all (as for the root folder),
  // gives Demo.
  return !folderName.empty() && SoftwareNameProblem(folderName).empty() ? folderName : "Demo";
}

}  // namespace

int Init(const InitOptions& options) {
  const std::string name = NameFor(options);
  if (std::string problem = SoftwareNameProblem(name); !problem.empty()) {
    PrintMessage("--name '" + name + "': the name " + problem + "; " + std::string(kSoftwareNameUse));
    // Exit code 2 marks a name that cannot be used; problems with the files below give 1.
    return 2;
  }
  fs::path folder = options.folder;
  fs::path manifest = folder / kManifestName;
  fs::path license = folder / "license.txt";
  // The software gets its own folder inside payload, as the manifest requires: payload holds one
  // folder named after the software.
  fs::path payload = folder / "payload" / PathFromUtf8(name);
  fs::path readme = payload / "README.txt";
  std::error_code code;
  // Without --force, any one existing starter file stops the command before anything is created or
  // written. The payload folder itself may already exist.
  if (!options.force) {
    for (const fs::path& path : {manifest, license, readme}) {
      if (fs::exists(path, code)) {
        PrintMessage(fileio::Utf8FromPath(path) + ": already exists (--force overwrites the starter files)");
        return 1;
      }
    }
  }
  // create_directories leaves code clear when the folder already exists, so only a real failure
  // stops here.
  fs::create_directories(payload, code);
  if (code) {
    PrintMessage(fileio::Utf8FromPath(payload) + ": cannot create the folder: " + code.message());
    return 1;
  }
  std::string error;
  // The three writes run in order and stop at the first failure. Files written before that failure
  // stay in place, and the failing write's message is printed.
  if (!fileio::WriteFileAtomically(manifest, Fill(kStarterManifest, name), false, error) ||
      !fileio::WriteFileAtomically(license, Fill(kStarterLicense, name), false, error) ||
      !fileio::WriteFileAtomically(readme, Fill(kStarterReadme, name), false, error)) {
    PrintMessage(error);
    return 1;
  }
  // --quiet silences only this summary; errors above are still printed.
  if (!options.quiet) {
    std::printf("wrote %s, %s and %s\n", fileio::Utf8FromPath(manifest).c_str(), fileio::Utf8FromPath(license).c_str(),
                fileio::Utf8FromPath(readme).c_str());
    // The folder and the output name are quoted for a POSIX shell, so the suggested command can be
    // pasted even when they hold spaces or quotes.
    std::printf("build the installer with: onesetup-pack build %s -o %s\n",
                ShellWord(fileio::Utf8FromPath(options.folder)).c_str(), ShellWord(name + "Setup.exe").c_str());
  }
  return 0;
}

// The parsed values live in a shared structure that the returned closure holds. CLI11 writes into
// it during parsing, after this function has returned, and the closure reads it when the command
// runs.
Run AddInitOptions(CLI::App& command) {
  struct InitCommandLine {
    std::string folder;
    InitOptions options;
  };
  auto line = std::make_shared<InitCommandLine>();
  command.add_option("folder", line->folder, "Folder to write them into (made when missing)")->required();
  CLI::Option* name = command.add_option("--name", line->options.softwareName,
                                         "The software's name in the starter files (default: the folder's name)");
  command.add_flag("--force", line->options.force, "Overwrite starter files that exist");
  command.add_flag("-q,--quiet", line->options.quiet, "Print nothing but errors");
  return [line, name] {
    line->options.folder = PathFromUtf8(line->folder);
    // count() tells an empty --name apart from no --name at all, which NameFor needs in order to
    // decide between the two.
    line->options.nameGiven = name->count() > 0;
    return Init(line->options);
  };
}

}  // namespace onesetup::commands
