// Decoding, scaling and encoding of result thumbnails, and the worker they run on.
#include "app/presence/result_thumbnail.h"

#include <cairo.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/files/bounded_file.h"

namespace orvanel::app::presence {
namespace {

// Turns an image file into a small PNG data address, and provides a single-threaded job queue.
// makeResultThumbnail() reads the file into memory, picks a decoder by the leading bytes and gets
// a cairo surface back; it paints that surface scaled into a second one and encodes it through
// appendPng() and base64(). A step that fails ends in an empty string. The worker knows nothing of
// images: run() fills a queue, loop() empties it, and mutex_ guards the queue and flags they
// share.
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct PngReader {
  const std::string* data;
  std::size_t at = 0;
};

cairo_status_t readPngBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->at + length > reader->data->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

std::optional<Surface> decodePng(const std::string& data) {
  // The header's size first: a picture too large is never decoded.
  if (data.size() < 24) return std::nullopt;
  const auto be32 = [&data](std::size_t at) {
    return (std::uint32_t(std::uint8_t(data[at])) << 24) | (std::uint32_t(std::uint8_t(data[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(data[at + 2])) << 8) | std::uint32_t(std::uint8_t(data[at + 3]));
  };
  // PNG keeps the width at byte 16 and the height at byte 20, big-endian, which is why 24 bytes
  // are required above. The product is taken in double because 65536 × 65536 would wrap to 0 in 32
  // bits; exactly 10000 × 10000 still passes.
  if (double(be32(16)) * double(be32(20)) > kThumbnailMostPixels) return std::nullopt;
  PngReader reader{&data};
  Surface surface(cairo_image_surface_create_from_png_stream(readPngBytes, &reader), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return surface;
}

struct JpegError {
  // Must stay the first member: jpegFailed() gets a pointer to the manager and casts it back to
  // the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg's standard error_exit ends the process, and a replacement must not return to the
// library, so control jumps back to the setjmp in decodeJpegInto().
void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// Kept apart from the C++ objects of the caller: longjmp must not skip their destructors.
bool decodeJpegInto(const std::string& data, std::vector<unsigned char>& rgb, int& width, int& height) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFailed;
  error.manager.emit_message = jpegQuiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      double(info.image_width) * double(info.image_height) > kThumbnailMostPixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  rgb.resize(static_cast<std::size_t>(width) * height * 3);
  while (info.output_scanline < info.output_height) {
    unsigned char* row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

std::optional<Surface> decodeJpeg(const std::string& data) {
  std::vector<unsigned char> rgb;
  int width = 0, height = 0;
  if (!decodeJpegInto(data, rgb, width, height) || width <= 0 || height <= 0) return std::nullopt;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  unsigned char* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* in = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // Cairo's RGB24 is one native-endian 32-bit word a pixel, red above green above blue: 10,
      // 20, 30 becomes 0xff0a141e. The row is found through the stride because cairo may pad rows.
      const std::uint32_t value = 0xff000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
      std::memcpy(pixels + y * stride + x * 4, &value, 4);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Encodes three bytes as four characters and fills a short last group with '='. The single byte
// 'M' (0x4D) gives n = 0x4D0000, indexes 19 and 16, and so "TQ==". Empty input gives an empty
// string.
std::string base64(const std::string& bytes) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 : 0) |
                            (i + 2 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 2])) : 0);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[n & 63] : '=';
  }
  return out;
}

}  // namespace

std::string makeResultThumbnail(const std::string& path) {
  const std::optional<std::string> data = readBoundedFile(path, kThumbnailFileLimit);
  if (!data) return "";
  std::optional<Surface> picture;
  if (data->size() >= 8 && std::memcmp(data->data(), kPngSignature, 8) == 0) {
    picture = decodePng(*data);
  } else if (data->size() >= 3 && std::uint8_t((*data)[0]) == 0xFF && std::uint8_t((*data)[1]) == 0xD8 &&
             std::uint8_t((*data)[2]) == 0xFF) {
    picture = decodeJpeg(*data);
  }
  if (!picture) return "";
  const int width = cairo_image_surface_get_width(picture->get());
  const int height = cairo_image_surface_get_height(picture->get());
  if (width <= 0 || height <= 0) return "";
  const double scale = std::min(double(kThumbnailWidth) / width, double(kThumbnailHeight) / height);
  // 1000 × 500 has scale min(0.136, 0.336) and becomes 136 × 68; a 10 × 10 picture is enlarged to
  // 136 × 136. For 10000 × 10 the height rounds to 0, so the floor of 1 keeps the surface from
  // being empty.
  const int outWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int outHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
  Surface thumbnail(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, outWidth, outHeight), cairo_surface_destroy);
  cairo_t* cr = cairo_create(thumbnail.get());
  // Each axis is scaled from its rounded size, so the picture fills the thumbnail to its edges
  // with no partly covered last row or column.
  cairo_scale(cr, double(outWidth) / width, double(outHeight) / height);
  cairo_set_source_surface(cr, picture->get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  if (cairo_surface_write_to_png_stream(thumbnail.get(), appendPng, &png) != CAIRO_STATUS_SUCCESS) return "";
  return "data:image/png;base64," + base64(png);
}

// thread_ is the last member declared, so the mutex, queue and flags exist before loop() first
// touches them.
BackgroundWorker::BackgroundWorker() : thread_([this] { loop(); }) {}

BackgroundWorker::~BackgroundWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundWorker::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // Wakes everyone, as loop() and drain() wait on the same condition: waking one could pick a
  // drain() that goes back to sleep while the job sits unnoticed.
  changed_.notify_all();
}

// Must not be called from a job: busy_ stays true until that job returns, so the wait would not
// end.
void BackgroundWorker::drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void BackgroundWorker::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Unlocked while the job runs, so other threads and the job itself can call run(). busy_
    // stands for the job that is no longer in the queue.
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace orvanel::app::presence
