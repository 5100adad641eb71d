// libjpeg with an error manager that jumps back here instead of ending the process. A stream that
// ends early is taken as damaged, though libjpeg itself would only warn and fill in grey.
// The error manager is filled in here rather than by jpeg_std_error: that one brings libjpeg's
// table of message texts and the printf that formats them, which nothing here ever shows.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

#include "ui/library_decoders.h"

namespace onesetup::ui {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  bool truncated;
};

[[noreturn]] void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }

void OnMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorManager*>(info->err)->truncated = true;
}

// What libjpeg calls when it starts on a new stream: the same as the library's own reset.
void OnReset(j_common_ptr info) {
  info->err->num_warnings = 0;
  info->err->msg_code = 0;
}

// Only the library's own error_exit and emit_message print or format; these stay for anyone who asks.
void OnOutput(j_common_ptr) {}
void OnFormat(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

// Every other field (trace level, counters, message tables) stays zero from the memset below.
void UseErrorManager(ErrorManager& errors, jpeg_decompress_struct& info) {
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  errors.base.output_message = OnOutput;
  errors.base.format_message = OnFormat;
  errors.base.reset_error_mgr = OnReset;
  info.err = &errors.base;
}

struct Decompressor {
  jpeg_decompress_struct info;
  ErrorManager errors;
  Decompressor() { std::memset(this, 0, sizeof *this); }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// Everything that must survive a jump back lives outside this function's locals.
bool Decode(Decompressor& d, std::string_view bytes, Picture& picture) {
  UseErrorManager(d.errors, d.info);
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
  if (!PictureSizeAllowed(d.info.image_width, d.info.image_height)) return false;
  d.info.out_color_space = JCS_EXT_BGRX;  // four bytes a pixel: the layout of 0x00RRGGBB
  jpeg_start_decompress(&d.info);
  if (d.info.output_components != 4 || !PictureSizeAllowed(d.info.output_width, d.info.output_height)) return false;
  picture.width = static_cast<int32_t>(d.info.output_width);
  picture.height = static_cast<int32_t>(d.info.output_height);
  picture.pixels.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height), 0);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(picture.pixels.data() + static_cast<size_t>(d.info.output_scanline) * picture.width);
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  for (uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFF;  // the fourth byte is filler
  return !d.errors.truncated;
}

}  // namespace

std::optional<Picture> DecodeJpeg(std::string_view bytes) {
  auto decompressor = std::make_unique<Decompressor>();
  auto picture = std::make_unique<Picture>();
  if (!Decode(*decompressor, bytes, *picture)) return std::nullopt;
  return std::move(*picture);
}

}  // namespace onesetup::ui
