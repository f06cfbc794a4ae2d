// libmpg123 over its feed interface: the whole file is fed at once, then read out.
#include "app/speech/sounds/mp3_decoder.h"

#include <mpg123.h>

#include <cstring>
#include <memory>

namespace orvanel::app {
namespace {

struct HandleDeleter {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};

}  // namespace

std::optional<std::vector<float>> decodeMp3(std::span<const std::byte> file) {
  if (file.empty()) return std::nullopt;
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &error));
  if (!handle) return std::nullopt;
  mpg123_handle* mh = handle.get();
  // mpg123_format_none clears the accepted formats before mpg123_format adds the single one
  // wanted; in the other order the handle would accept none. All of this comes before the feed is
  // opened, so decoding starts with these settings.
  if (mpg123_param(mh, MPG123_FLAGS, MPG123_MONO_MIX | MPG123_FORCE_FLOAT | MPG123_QUIET, 0) != MPG123_OK ||
      mpg123_param(mh, MPG123_FORCE_RATE, 48000, 0) != MPG123_OK || mpg123_format_none(mh) != MPG123_OK ||
      mpg123_format(mh, 48000, MPG123_MONO, MPG123_ENC_FLOAT_32) != MPG123_OK ||
      mpg123_open_feed(mh) != MPG123_OK) {
    return std::nullopt;
  }
  if (mpg123_feed(mh, reinterpret_cast<const unsigned char*>(file.data()), file.size()) != MPG123_OK) {
    return std::nullopt;
  }
  std::vector<float> samples;
  std::vector<unsigned char> block(64 * 1024);
  for (;;) {
    std::size_t done = 0;
    // A read can deliver samples together with a status other than MPG123_OK, so they are appended
    // before the status is judged. A full block is 65,536 bytes, or 16,384 floats.
    const int result = mpg123_read(mh, block.data(), block.size(), &done);
    const std::size_t count = done / sizeof(float);
    if (count > 0) {
      const std::size_t at = samples.size();
      samples.resize(at + count);
      std::memcpy(samples.data() + at, block.data(), count * sizeof(float));
    }
    if (result == MPG123_OK || result == MPG123_NEW_FORMAT) continue;
    // With the whole file already fed, MPG123_NEED_MORE means the input is used up and ends the
    // loop like MPG123_DONE. Any other status drops the samples gathered so far.
    if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
    return std::nullopt;
  }
  if (samples.empty()) return std::nullopt;
  return samples;
}

}  // namespace orvanel::app
