#include "pack/manual_page.h"

#include <CLI/CLI.hpp>

#include "pack/manifest.h"

namespace onesetup {

namespace {

// Text for roff: backslashes printed as themselves, a hyphen kept a hyphen (so that options can be
// copied and searched), no line starting with a control character.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    if (c == '\n') out += "\\&";
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The commands shown to users, in the order they were defined.
std::vector<const CLI::App*> Commands(const CLI::App& app) {
  std::vector<const CLI::App*> commands;
  for (const CLI::App* command : app.get_subcommands({}))
    if (!command->get_group().empty()) commands.push_back(command);
  return commands;
}

// "-o, --output TEXT" for an option, "manifest" for a positional.
std::string OptionTerm(const CLI::Option& option) {
  if (option.get_positional()) return "\\fI" + Roff(option.get_name()) + "\\fR";
  std::string term;
  for (const std::string& name : option.get_snames()) term += (term.empty() ? "" : ", ") + ("\\fB\\-" + name + "\\fR");
  for (const std::string& name : option.get_lnames())
    term += (term.empty() ? "" : ", ") + ("\\fB\\-\\-" + Roff(name) + "\\fR");
  if (option.get_type_size() != 0) term += " \\fI" + Roff(option.get_type_name()) + "\\fR";
  return term;
}

std::string Synopsis(const CLI::App& command) {
  std::string line = ".B onesetup\\-pack " + Roff(command.get_name()) + "\n[\\fIOPTIONS\\fR]";
  for (const CLI::Option* option : command.get_options())
    if (option->get_positional()) line += " \\fI" + Roff(option->get_name()) + "\\fR";
  return line + "\n.br\n";
}

const char* KindShown(manifest::Kind kind) {
  switch (kind) {
    case manifest::Kind::Text: return "text";
    case manifest::Kind::Path: return "path, relative to the manifest";
    case manifest::Kind::Choice: return "one of a few words";
    case manifest::Kind::Integer: return "integer";
    case manifest::Kind::TextList: return "list of texts";
    case manifest::Kind::Shortcut: return "table: target, name, description";
    case manifest::Kind::Signing: return "table: pkcs12, password_file, timestamp";
  }
  return "";
}

constexpr std::string_view kFixedSections = R"(.SH "JSON OUTPUT"
\fBinspect \-\-json\fR prints one JSON object, all of it valid UTF\-8: the package's texts are decoded from
code page 936, and bytes that cannot be read as a character (in a text of the package, the installer's file
name, its version information or its signer's name) are shown as U+FFFD. Where the installer's file name is
not valid UTF\-8, \fBinstaller_bytes\fR gives the name's bytes in hexadecimal besides \fBinstaller\fR.
\fBstub_components\fR lists the libraries that the installer's stub records it was built with, each as
\fBname\fR, \fBversion\fR and \fBlicence\fR (an SPDX expression, or null for a library the builder does
not know); it is empty for a stub that keeps no such record. The text output gives the same as one line,
\fBstub components:\fR, left out for such a stub.
.PP
\fBinspect\fR reads the installer in pieces, as the installer reads itself: its memory stays the same
whatever the installer's size, and a solid archive is listed whatever its decoded size.
.SH "EXIT STATUS"
.TP
.B 0
Done.
.TP
.B 1
Failed: a file could not be read, written or used, a manifest value or payload name is refused, an
installer's seal does not match or (with \fBinspect \-\-require\-signature\fR) its signature is missing or
does not verify, or a warning under \fB\-\-strict\fR.
.TP
.B 2
Usage error: an unknown command or option, a missing argument, or a value given on the command line
(an option's or \fB\-\-set\fR's) that is refused.
.SH ENVIRONMENT
.TP
.B ONESETUP_STUB
The installer stub to start from when \fB\-\-stub\fR is not given.
.TP
.B SOURCE_DATE_EPOCH
Seconds since 1970: the time of every archive entry and of a bill of materials (\fB\-\-sbom\fR), for
reproducible installers and documents.
.SH FILES
.TP
.I ../lib/onesetup/onesetup\-stub.exe
The installer stub, found from the folder that holds \fBonesetup\-pack\fR; in the Windows archive,
\fIonesetup\-stub.exe\fR beside \fBonesetup\-pack.exe\fR.
.TP
.I onesetup.toml
The manifest that \fBonesetup\-pack init\fR writes, each key explained in its comments.
.SH EXAMPLES
.nf
onesetup\-pack init mysoft
onesetup\-pack build mysoft/onesetup.toml \-o mysoftSetup.exe
onesetup\-pack build mysoft/onesetup.toml \-o mysoftSetup.exe \-\-compression lzma
onesetup\-pack build mysoft/onesetup.toml \-o mysoftSetup.exe \e
    \-\-sign\-pkcs12 cert.p12 \-\-sign\-password\-file cert\-password.txt
onesetup\-pack inspect mysoftSetup.exe
onesetup\-pack help build
.fi
.SH LICENCE
onesetup is under the zlib licence: it asks nothing of people who ship installers made with it.
Every installer carries the stub, which links zlib, libpng, libjpeg (libjpeg\-turbo), liblzma and the
MinGW\-w64 runtime statically, each under its own terms. Of these, libjpeg's ask that the
documentation that accompanies the installer state "this software is based in part on the work of
the Independent JPEG Group", and winpthreads' that its notice go with copies. The licence texts are in the package's
copyright file (\fI/usr/share/doc/onesetup\-pack/copyright\fR; \fICOPYRIGHT.txt\fR in the Windows
archive).
)";

}  // namespace

std::string ManualPage(const CLI::App& app, std::string_view version) {
  std::string page = ".TH ONESETUP\\-PACK 1 \"\" \"onesetup\\-pack " + Roff(version) + "\" \"User Commands\"\n";
  page += ".SH NAME\nonesetup\\-pack \\- " + Roff(app.get_description().substr(app.get_description().find(':') + 2)) +
          "\n.SH SYNOPSIS\n";
  for (const CLI::App* command : Commands(app)) page += Synopsis(*command);
  page += ".B onesetup\\-pack help\n.RI [ COMMAND ]\n.br\n.B onesetup\\-pack\n.BR \\-V | \\-\\-version\n";
  page +=
      ".SH DESCRIPTION\n\\fBonesetup\\-pack\\fR turns a payload folder and a TOML manifest into a 32\\-bit Windows "
      "installer, signs installers and shows what one carries. \\fBhelp\\fR \\fICOMMAND\\fR prints the same text as "
      "\\fICOMMAND\\fR \\fB\\-\\-help\\fR.\n.SH COMMANDS\n";
  for (const CLI::App* command : Commands(app)) {
    page += ".SS \"" + Roff(command->get_name()) + "\"\n" + Roff(command->get_description()) + ".\n";
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_name() == "--help") continue;
      page += ".TP\n" + OptionTerm(*option) + "\n" + Roff(option->get_description()) + "\n";
    }
  }
  page +=
      ".SH \"MANIFEST KEYS\"\nPaths are relative to the manifest; texts are UTF\\-8. Every key can be given on "
      "the command line with \\fB\\-\\-set\\fR \\fIkey\\fR=\\fIvalue\\fR, except the signing table.\n";
  for (const manifest::KeyRule& rule : manifest::Keys())
    page += ".TP\n.B " + Roff(rule.key) + "\n" + KindShown(rule.kind) + (rule.required ? "; required" : "") + "\n";
  page += kFixedSections;
  return page;
}

std::string BashCompletion(const CLI::App& app) {
  std::string commands, cases;
  for (const CLI::App* command : Commands(app)) {
    commands += (commands.empty() ? "" : " ") + command->get_name();
    std::string options;
    for (const CLI::Option* option : command->get_options()) {
      if (option->get_positional()) continue;
      for (const std::string& name : option->get_snames()) options += " -" + name;
      for (const std::string& name : option->get_lnames()) options += " --" + name;
    }
    cases += "    " + command->get_name() + ") options='" + options.substr(1) + "' ;;\n";
  }
  return "# bash completion for onesetup-pack\n"
         "_onesetup_pack() {\n"
         "  local current=${COMP_WORDS[COMP_CWORD]} command=${COMP_WORDS[1]} options\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
         "    COMPREPLY=($(compgen -W '" +
         commands + " help --help --version -V' -- \"$current\"))\n" +
         "    return\n"
         "  fi\n"
         "  case $command in\n" +
         cases + "    help) COMPREPLY=($(compgen -W '" + commands +
         "' -- \"$current\")); return ;;\n"
         "    *) return ;;\n"
         "  esac\n"
         "  if [[ $current == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$current\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$current\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _onesetup_pack onesetup-pack\n";
}

}  // namespace onesetup
