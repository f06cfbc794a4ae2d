// libpng behind encodePng and decodePng. libpng reports errors by longjmp, so the encoder
// keeps every object with a destructor outside the function that calls setjmp.
#include "platform/image/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "base/regular_file.h"

namespace orvanel::platform {
namespace {

// Reached by the libpng callbacks through the opaque pointers. It borrows the picture and the
// output string from encodePng, so a longjmp out of encodeInto leaves both to be destroyed in the
// normal way.
struct EncodeState {
  const RgbaImage* image = nullptr;
  std::string* output = nullptr;
  // Zeroed, and filled with at most 255 characters, so the text always ends in a NUL.
  char message[256] = {};
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<EncodeState*>(png_get_io_ptr(png));
  state->output->append(reinterpret_cast<const char*>(data), length);
}

// The bytes go to memory, so there is nothing to flush. The function must still be given: with a
// null one libpng falls back to its own, which takes the io pointer for a FILE.
void flushNothing(png_structp) {}

// libpng requires that an error handler never returns. The text is saved first, then control lands
// in the setjmp branch of encodeInto.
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
  // setjmp gives 0 on the first pass and 1 after an error. It follows the creation of both
  // structs, and neither pointer changes afterwards, so the cleanup here sees their real values.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, state, appendBytes, flushNothing);
  png_set_compression_level(png, 1);
  // Sub stores each byte minus the same channel of the pixel to its left: reds 10, 12, 14 become
  // 10, 2, 2.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(state->image->width),
               static_cast<png_uint_32>(state->image->height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // libpng keeps this pointer without copying the rows, so the array must live until png_write_png
  // returns.
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct DecodeState {
  std::string_view bytes;
  std::size_t offset = 0;
  RgbaImage* image = nullptr;
  char message[256] = {};
};

void readBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<DecodeState*>(png_get_io_ptr(png));
  // offset never passes the size, so the subtraction cannot wrap. With 100 bytes and offset 96, a
  // request for 8 finds 4 left and fails; png_error does not return, so the copy is not reached.
  if (state->bytes.size() - state->offset < length) png_error(png, "the data ends early");
  std::memcpy(data, state->bytes.data() + state->offset, length);
  state->offset += length;
}

void decodeError(png_structp png, png_const_charp message) {
  auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
  std::strncpy(state->message, message, sizeof(state->message) - 1);
  png_longjmp(png, 1);
}

// Rows of 1 to 4 eight-bit channels (grey, grey and alpha, RGB, RGBA) into RGBA.
void copyRows(RgbaImage& image, png_bytepp rows, png_uint_32 width, png_uint_32 height,
              int channels) {
  image.width = width;
  image.height = height;
  // Widened before multiplying, since width times height can exceed 32 bits.
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* out = image.pixels.data();
  for (png_uint_32 y = 0; y < height; ++y) {
    const png_bytep row = rows[y];
    for (png_uint_32 x = 0; x < width; ++x) {
      const png_bytep in = row + static_cast<std::size_t>(x) * channels;
      const bool grey = channels <= 2;
      out[0] = in[0];
      out[1] = grey ? in[0] : in[1];
      out[2] = grey ? in[0] : in[2];
      // Alpha is the second channel of grey with alpha and the fourth of RGBA; one or three
      // channels carry none and become opaque.
      out[3] = channels == 2 ? in[1] : channels == 4 ? in[3] : 0xff;
      out += 4;
    }
  }
}

// Only plain values live here, as in encodeInto. 16-bit samples keep their high byte and
// no gamma is applied, the way image readers commonly take PNG pixels.
bool decodeInto(DecodeState* state) {
  // The length is tested first because png_sig_cmp reads eight bytes.
  if (state->bytes.size() < 8 ||
      png_sig_cmp(reinterpret_cast<png_const_bytep>(state->bytes.data()), 0, 8) != 0) {
    std::strcpy(state->message, "not a PNG file");
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, decodeError, ignoreWarning);
  if (png == nullptr) {
    std::strcpy(state->message, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::strcpy(state->message, "libpng could not start");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, state, readBytes);
  // Raises libpng's usual limit on each side to the largest the PNG format allows.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // Together these leave one byte per sample, turn palettes into RGB and transparency chunks into
  // alpha, which gives copyRows its 1 to 4 channels.
  png_read_png(png, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND,
               nullptr);
  // The channel count is the one after the transforms. The rows belong to libpng, so they are
  // copied before the structs are destroyed.
  copyRows(*state->image, png_get_rows(png, info), png_get_image_width(png, info),
           png_get_image_height(png, info), png_get_channels(png, info));
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Result<std::string> encodePng(const RgbaImage& image) {
  // With both sides within 31 bits, width * 4 * height stays just below 2^64, so the size check
  // below cannot wrap in a 64-bit size_t.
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
    // libpng's row type is not const, but writing without transforms only reads the rows.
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
  DecodeState state;
  state.bytes = bytes;
  RgbaImage image;
  state.image = &image;
  if (!decodeInto(&state)) return Error{std::string("PNG decoding: ") + state.message};
  return image;
}

Result<RgbaImage> readPngFile(const std::string& path) {
  const Result<std::string> bytes = readRegularFile(path, kMaxPngFileBytes, LastLink::kFollow);
  if (!bytes.ok()) return Error{bytes.error()};
  Result<RgbaImage> image = decodePng(bytes.value());
  // decodePng knows only bytes, so the path is put in front here, as in "a.png: PNG decoding: not
  // a PNG file".
  if (!image.ok()) return Error{path + ": " + image.error()};
  return image;
}

}  // namespace orvanel::platform
