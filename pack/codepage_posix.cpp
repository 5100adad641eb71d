#include <iconv.h>

#include <cerrno>

#include "pack/codepage.h"

namespace onesetup::codepage {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in`; on an invalid sequence either fails or, with `replacement`, writes it
  // and skips one input byte.
  std::optional<std::string> Run(std::string_view in, const char* replacement) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char buffer[4096];
    char* input = const_cast<char*>(in.data());
    size_t inputLeft = in.size();
    while (inputLeft > 0) {
      char* output = buffer;
      size_t outputLeft = sizeof buffer;
      size_t result = iconv(handle_, &input, &inputLeft, &output, &outputLeft);
      out.append(buffer, static_cast<size_t>(output - buffer));
      if (result == static_cast<size_t>(-1) && errno != E2BIG) {
        if (!replacement) return std::nullopt;
        out.append(replacement);
        ++input;
        --inputLeft;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
      } else if (result != static_cast<size_t>(-1)) {
        // iconv counts characters it had to approximate; code page 936 output must be exact.
        if (result > 0 && !replacement) return std::nullopt;
      }
    }
    return out;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<std::string> Cp936FromUtf8(std::string_view utf8) {
  return Converter("CP936", "UTF-8").Run(utf8, nullptr);
}

std::string Utf8FromCp936(std::string_view cp936) {
  return Converter("UTF-8", "CP936").Run(cp936, "\xEF\xBF\xBD").value_or(std::string());
}

}  // namespace onesetup::codepage
