#include "destination/registry.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/lifecycle.h"
#include "platform/registry_keys_win.h"
#include "platform/wide_text.h"
#include "platform/wow64.h"

namespace onesetup::destination {
namespace {

using namespace platform;  // the wide-text, registry-key and WOW64 wrappers

struct RootKeyEntry {
  int32_t code;
  HKEY root;
};

// Code 2 is HKEY_CURRENT_CONFIG, not HKEY_CURRENT_USER.
const RootKeyEntry kRootKeys[] = {
    {1, HKEY_CLASSES_ROOT}, {2, HKEY_CURRENT_CONFIG}, {3, HKEY_CURRENT_USER}, {4, HKEY_LOCAL_MACHINE}, {5, HKEY_USERS},
};

constexpr int32_t kBadRootCodeError = 9;

// Access masks of the two branches. The existence test asks for full read access, the reads for the
// value query alone; on a 64-bit system both go to the 64-bit view.
constexpr REGSAM kExistsMask32 = KEY_READ;                         // 0x20019
constexpr REGSAM kExistsMask64 = KEY_READ | KEY_WOW64_64KEY;       // 0x20119
constexpr REGSAM kReadMask32 = KEY_READ;                           // 0x20019
constexpr REGSAM kReadMask64 = KEY_QUERY_VALUE | KEY_WOW64_64KEY;  // 0x101

// Only a 32-bit process on a 64-bit system has its file system redirected; a 64-bit process sees
// the native folders already and has no redirection to turn off (the WOW64 calls fail there).
constexpr bool kProcessHasFsRedirection = sizeof(void*) == 4;

// File-system redirection off for the life of the object. Once turning it off has succeeded, it is
// restored with the saved state however the read ends.
class FsRedirectionOff {
 public:
  FsRedirectionOff() {
    if (!kProcessHasFsRedirection) return;
    disabled_ = DisableFsRedirection(saved_) == 1;
  }
  FsRedirectionOff(const FsRedirectionOff&) = delete;
  FsRedirectionOff& operator=(const FsRedirectionOff&) = delete;
  ~FsRedirectionOff() {
    if (disabled_) RevertFsRedirection(saved_);
  }
  // False when the process has redirection and it could not be turned off.
  bool Holds() const { return disabled_ || !kProcessHasFsRedirection; }

 private:
  void* saved_ = nullptr;
  bool disabled_ = false;
};

// Registry reflection off on an open key for the life of the object.
class KeyReflectionOff {
 public:
  explicit KeyReflectionOff(HKEY key) : key_(key) { DisableKeyReflection(key_); }
  KeyReflectionOff(const KeyReflectionOff&) = delete;
  KeyReflectionOff& operator=(const KeyReflectionOff&) = delete;
  ~KeyReflectionOff() { EnableKeyReflection(key_); }

 private:
  HKEY key_;
};

// A path split and converted for the wide registry functions; nothing when a part has no UTF-16
// form (invalid code-page-936 bytes), so that such a path reads as missing instead of another one.
struct WideRegistryPath {
  std::wstring keyPath;
  std::wstring valueName;
};

std::optional<WideRegistryPath> PrepareRegistryPath(std::string_view path) {
  Text keyPath(path);
  Text valueName = SplitRegistryPath(keyPath);
  if (keyPath.find('\0') != Text::npos || valueName.find('\0') != Text::npos) return std::nullopt;
  std::optional<std::wstring> wideKey = WideFromCp936(keyPath);
  std::optional<std::wstring> wideValue = WideFromCp936(valueName);
  if (!wideKey || !wideValue) return std::nullopt;
  return WideRegistryPath{std::move(*wideKey), std::move(*wideValue)};
}

// An empty value name is passed as null, which names the key's default value.
const wchar_t* ValueNameArgument(const std::wstring& valueName) {
  return valueName.empty() ? nullptr : valueName.c_str();
}

// The data size of a value, or nothing when the value cannot be queried.
std::optional<DWORD> QueryValueSize(HKEY key, const std::wstring& valueName) {
  DWORD size = 0;
  if (RegQueryValueExW(key, ValueNameArgument(valueName), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return size;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A value's data with its type; the type is REG_NONE when nothing could be read.
struct ValueData {
  DWORD type = REG_NONE;
  ByteSet data;
};

// The size query, then the data query into a zero-filled buffer of that size. The second query's
// result is not looked at: what it leaves unwritten stays zero. String data comes back in UTF-16
// and is handed on in code page 936, zeros included, as the ANSI registry functions give it; a
// string with no code-page-936 form is a failed read.
ValueData QueryValueData(HKEY key, const std::wstring& valueName) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  const wchar_t* name = ValueNameArgument(valueName);
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  ByteSet data(size, '\0');
  DWORD secondSize = size;
  RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &secondSize);
  if (!IsStringType(type)) return {type, std::move(data)};
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
  std::optional<ByteSet> text = Cp936FromWide(wide);
  if (!text) return {};
  return {type, std::move(*text)};
}

RegistryBranch BranchOfThisSystem() {
  return IsNative64BitSystem() == 1 ? RegistryBranch::System64Bit : RegistryBranch::System32Bit;
}

int32_t EntryExists(RegistryBranch branch, HKEY root, std::string_view path) {
  std::optional<WideRegistryPath> parts = PrepareRegistryPath(path);
  if (!parts) return 0;
  int32_t result = 0;
  if (branch == RegistryBranch::System64Bit) {
    FsRedirectionOff redirection;
    if (!redirection.Holds()) return 0;
    RegistryKeyHandle key = OpenRegistryKey(root, parts->keyPath, kExistsMask64);
    if (key) {
      if (parts->valueName.empty()) {
        result = 1;
      } else {
        KeyReflectionOff reflection(key.Get());
        result = static_cast<int32_t>(QueryValueSize(key.Get(), parts->valueName).value_or(0));
      }
    }
  } else {
    RegistryKeyHandle key = OpenRegistryKey(root, parts->keyPath, kExistsMask32);
    if (key)
      result =
          parts->valueName.empty() ? 1 : static_cast<int32_t>(QueryValueSize(key.Get(), parts->valueName).value_or(0));
  }
  return result > 0 ? 1 : 0;
}

ValueData ReadValue(RegistryBranch branch, HKEY root, std::string_view path) {
  std::optional<WideRegistryPath> parts = PrepareRegistryPath(path);
  if (!parts) return {};
  if (branch == RegistryBranch::System64Bit) {
    // Declared in this order, the guards end in the reverse one: reflection back on, key closed,
    // redirection restored.
    FsRedirectionOff redirection;
    if (!redirection.Holds()) return {};
    RegistryKeyHandle key = OpenRegistryKey(root, parts->keyPath, kReadMask64);
    if (!key) return {};
    KeyReflectionOff reflection(key.Get());
    return QueryValueData(key.Get(), parts->valueName);
  }
  RegistryKeyHandle key = OpenRegistryKey(root, parts->keyPath, kReadMask32);
  if (!key) return {};
  return QueryValueData(key.Get(), parts->valueName);
}

// In a 32-bit process on a 64-bit system, %ProgramFiles% and %CommonProgramFiles% name the 32-bit
// program folders. A value of the native view means the 64-bit ones, which that environment holds
// as %ProgramW6432% and %CommonProgramW6432%.
struct NativeVariable {
  std::wstring_view asWritten;
  std::wstring_view native;
};
const NativeVariable kNativeProgramFolders[] = {
    {L"%ProgramFiles%", L"%ProgramW6432%"},
    {L"%CommonProgramFiles%", L"%CommonProgramW6432%"},
};

bool SameAsciiLetters(std::wstring_view a, std::wstring_view b) {
  auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

std::wstring WithNativeProgramFolders(std::wstring text) {
  for (const NativeVariable& variable : kNativeProgramFolders)
    for (size_t at = 0; at + variable.asWritten.size() <= text.size(); ++at)
      if (SameAsciiLetters(std::wstring_view(text).substr(at, variable.asWritten.size()), variable.asWritten))
        text.replace(at, variable.asWritten.size(), variable.native);
  return text;
}

// The text of a REG_EXPAND_SZ value with its variables expanded, read from the native view as a
// 64-bit process would expand it; empty when the expansion has no code-page-936 form.
Text ExpandedText(RegistryBranch branch, std::string_view text) {
  std::optional<std::wstring> wide = WideFromCp936(text);
  if (!wide) return Text();
  if (branch == RegistryBranch::System64Bit && kProcessHasFsRedirection) *wide = WithNativeProgramFolders(*wide);
  std::optional<std::wstring> expanded = ExpandEnvironmentText(*wide);
  if (!expanded) return Text();
  return Cp936FromWide(*expanded).value_or(Text());
}

}  // namespace

HKEY RootKeyFromCode(int32_t code) {
  for (const RootKeyEntry& entry : kRootKeys)
    if (entry.code == code) return entry.root;
  FatalError(kBadRootCodeError, ConcatText("无效的注册表根键代码 ", ToText(code)));
}

// The root comes first: a bad root code ends the program before anything else is done.
int32_t RegistryEntryExists(int32_t rootCode, std::string_view path) {
  HKEY root = RootKeyFromCode(rootCode);
  return EntryExists(BranchOfThisSystem(), root, path);
}

ByteSet ReadRegistryBytes(int32_t rootCode, std::string_view path) {
  HKEY root = RootKeyFromCode(rootCode);
  return ReadValue(BranchOfThisSystem(), root, path).data;
}

int32_t RegistryEntryExistsOn(RegistryBranch branch, int32_t rootCode, std::string_view path) {
  HKEY root = RootKeyFromCode(rootCode);
  return EntryExists(branch, root, path);
}

ByteSet ReadRegistryBytesOn(RegistryBranch branch, int32_t rootCode, std::string_view path) {
  HKEY root = RootKeyFromCode(rootCode);
  return ReadValue(branch, root, path).data;
}

// A REG_EXPAND_SZ value is a path or command written with environment variables
// ("%ProgramFiles%\..."), which only mean something expanded.
Text ReadRegistryText(int32_t rootCode, std::string_view path) {
  HKEY root = RootKeyFromCode(rootCode);
  RegistryBranch branch = BranchOfThisSystem();
  ValueData value = ReadValue(branch, root, path);
  Text text = value.data.substr(0, value.data.find('\0'));
  if (value.type == REG_EXPAND_SZ) return ExpandedText(branch, text);
  return text;
}

Text SplitRegistryPath(Text& path) {
  size_t separator = FindTextBefore(path, "\\", path.size());
  if (separator == kNotFound) return Text();
  // A trailing "\" keeps the whole path, separator included, as the key path. The search steps over
  // two-byte characters, whose second byte may be the byte of "\" (淺 is 9C 5C): a path ending in
  // such a character names a value.
  if (separator + 1 == path.size()) return Text();
  Text valueName = path.substr(separator + 1);
  path.resize(separator);
  return valueName;
}

}  // namespace onesetup::destination
