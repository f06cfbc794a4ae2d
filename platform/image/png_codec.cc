// libpng behind encodePng and decodePng. libpng reports errors by longjmp, so the encoder
// keeps every object with a destructor outside the function that calls setjmp.
#include "platform/image/png_codec.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace orvanel::platform {
namespace {

struct EncodeState {
  const RgbaImage* image = nullptr;
  std::string* output = nullptr;
  char message[256] = {};
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<EncodeState*>(png_get_io_ptr(png));
  state->output->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

void encodeError(png_structp png, png_const_charp message) {
  auto* state = static_cast<EncodeState*>(png_get_error_ptr(png));
  std::strncpy(state->message, message, sizeof(state->message) - 1);
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Only plain values live here: a longjmp out of libpng skips no destructor.
bool encodeInto(EncodeState* state, png_bytep* rows) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, state, encodeError, ignoreWarning);
  if (png == nullptr) {
    std::strcpy(state->message, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::strcpy(state->message, "libpng could not start");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, state, appendBytes, flushNothing);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(state->image->width),
               static_cast<png_uint_32>(state->image->height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::string> encodePng(const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.width > 0x7fffffff ||
      image.height > 0x7fffffff) {
    return Error{"cannot encode an image of " + std::to_string(image.width) + " by " +
                 std::to_string(image.height) + " pixels"};
  }
  const auto rowBytes = static_cast<std::size_t>(image.width) * 4;
  if (image.pixels.size() != rowBytes * static_cast<std::size_t>(image.height)) {
    return Error{"image pixels do not match its size"};
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = const_cast<png_bytep>(image.pixels.data() + y * rowBytes);
  }
  std::string output;
  EncodeState state;
  state.image = &image;
  state.output = &output;
  if (!encodeInto(&state, rows.data())) return Error{std::string("PNG encoding: ") + state.message};
  return output;
}

Result<RgbaImage> decodePng(std::string_view bytes) {
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string message = png.message;
    png_image_free(&png);
    return Error{"PNG decoding: " + message};
  }
  png.format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return Error{"PNG decoding: " + message};
  }
  return image;
}

Result<RgbaImage> readPngFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{path + ": " + std::strerror(errno)};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Result<RgbaImage> image = decodePng(bytes);
  if (!image.ok()) return Error{path + ": " + image.error()};
  return image;
}

}  // namespace orvanel::platform
