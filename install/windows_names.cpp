#include "install/windows_names.h"

#include <cstddef>

namespace onesetup {
namespace {

constexpr char16_t kEuroSign = 0x20AC;
constexpr char16_t kLastByteCharacter = 0xF8F5;  // what Windows makes of the byte 0xFF
constexpr char16_t kIdeograph = 0x4E00;

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool IsForbiddenCharacter(char16_t c) {
  return c < 0x20 || c == 0x7F || std::u16string_view(u":*?\"<>|\\/").find(c) != std::u16string_view::npos;
}

}  // namespace

bool IsReservedDeviceName(std::u16string_view component) {
  static constexpr std::u16string_view kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$", u"CLOCK$"};
  static constexpr std::u16string_view kNumbered[] = {u"COM", u"LPT"};
  std::u16string_view base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (std::u16string_view device : kDevices)
    if (EqualsIgnoringAsciiCase(base, device)) return true;
  if (base.size() != 4) return false;
  char16_t digit = base[3];
  bool isDigit = (digit >= u'0' && digit <= u'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
  if (!isDigit) return false;
  for (std::u16string_view device : kNumbered)
    if (EqualsIgnoringAsciiCase(base.substr(0, 3), device)) return true;
  return false;
}

bool IsSafeWideComponent(std::u16string_view component) {
  if (component.empty() || component == u"." || component == u"..") return false;
  if (component.back() == u'.' || component.back() == u' ') return false;
  for (char16_t c : component)
    if (IsForbiddenCharacter(c)) return false;
  return !IsReservedDeviceName(component);
}

bool IsSafeWideRelativePath(std::u16string_view path, bool endsInSeparator) {
  if (endsInSeparator) {
    if (path.empty() || path.back() != u'/') return false;
    path.remove_suffix(1);
  }
  if (path.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t end = path.find_first_of(u"\\/", start);
    if (!IsSafeWideComponent(path.substr(start, end == std::u16string_view::npos ? end : end - start))) return false;
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

std::optional<std::u16string> Cp936Shape(std::string_view bytes) {
  std::u16string shape;
  shape.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0) return std::nullopt;
    if (byte < 0x80) {
      shape += static_cast<char16_t>(byte);
    } else if (byte == 0x80) {
      shape += kEuroSign;
    } else if (byte == 0xFF) {
      shape += kLastByteCharacter;
    } else {
      if (i + 1 >= bytes.size()) return std::nullopt;
      auto trail = static_cast<unsigned char>(bytes[++i]);
      if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return std::nullopt;
      shape += kIdeograph;
    }
  }
  return shape;
}

}  // namespace onesetup
