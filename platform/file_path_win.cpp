#include "platform/file_path.h"

#include <vector>

#include "platform/wide_text.h"

namespace onesetup::platform {
namespace {

constexpr std::wstring_view kExtended = L"\\\\?\\";
constexpr std::wstring_view kExtendedUnc = L"\\\\?\\UNC\\";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAllDots(std::wstring_view component) { return component.find_first_not_of(L'.') == std::wstring_view::npos; }

// Where the name that starts at `at` ends; where the run of separators at `at` ends.
size_t NameEnd(std::wstring_view path, size_t at) {
  while (at < path.size() && !IsSeparator(path[at])) ++at;
  return at;
}
size_t SeparatorsEnd(std::wstring_view path, size_t at) {
  while (at < path.size() && IsSeparator(path[at])) ++at;
  return at;
}

// What follows the root of an absolute path ("C:\", "\\server\share\"), resolved the way Windows
// resolves it before it hands a plain path to the file system (its RtlGetFullPathName): the
// root itself is never taken away by "..".
std::wstring BelowRoot(std::wstring_view rest) {
  std::vector<std::wstring_view> kept;
  bool endsInSeparator = false;
  for (size_t at = SeparatorsEnd(rest, 0); at < rest.size();) {
    size_t end = NameEnd(rest, at);
    std::wstring_view component = rest.substr(at, end - at);
    endsInSeparator = end < rest.size();
    at = SeparatorsEnd(rest, end);
    if (component == L".") continue;
    if (component == L"..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    // "x.\" names "x"; a name of dots only ("...") is a name of its own.
    if (endsInSeparator && component.back() == L'.' && !IsAllDots(component)) component.remove_suffix(1);
    kept.push_back(component);
  }
  if (!endsInSeparator && !kept.empty()) {
    std::wstring_view& last = kept.back();
    while (!last.empty() && (last.back() == L'.' || last.back() == L' ')) last.remove_suffix(1);
    if (last.empty()) {
      kept.pop_back();
      endsInSeparator = true;
    }
  }
  std::wstring resolved;
  for (std::wstring_view component : kept) {
    if (!resolved.empty()) resolved += L'\\';
    resolved += component;
  }
  if (endsInSeparator && !resolved.empty()) resolved += L'\\';
  return resolved;
}

// "\\server\share\rest" as "\\?\UNC\server\share\rest"; unchanged without a server or a share.
std::wstring ExtendedUncPath(std::wstring_view path) {
  size_t serverEnd = NameEnd(path, 2);
  size_t shareStart = SeparatorsEnd(path, serverEnd);
  size_t shareEnd = NameEnd(path, shareStart);
  if (serverEnd == 2 || shareEnd == shareStart) return std::wstring(path);
  std::wstring extended(kExtendedUnc);
  extended.append(path.substr(2, serverEnd - 2)).append(L"\\").append(path.substr(shareStart, shareEnd - shareStart));
  if (shareEnd < path.size()) extended.append(L"\\").append(BelowRoot(path.substr(shareEnd)));
  return extended;
}

}  // namespace

std::wstring ExtendedPath(std::wstring_view path) {
  if (path.substr(0, kExtended.size()) == kExtended) return std::wstring(path);
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // "\\.\" and "\\?\" written with other separators: device paths, which Windows parses itself.
    bool device =
        path.size() >= 3 && (path[2] == L'.' || path[2] == L'?') && (path.size() == 3 || IsSeparator(path[3]));
    return device ? std::wstring(path) : ExtendedUncPath(path);
  }
  if (path.size() >= 3 && !IsSeparator(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
    std::wstring extended(kExtended);
    extended.append(path.substr(0, 2)).append(L"\\").append(BelowRoot(path.substr(3)));
    return extended;
  }
  return std::wstring(path);
}

std::optional<std::wstring> FilePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::wstring> wide = WideFromCp936(path);
  if (!wide) return std::nullopt;
  return ExtendedPath(*wide);
}

}  // namespace onesetup::platform
