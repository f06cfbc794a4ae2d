// Reading the simulated microphone's WAV input and recording what its outputs play.
#include "platform/audio/sim/wav_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/system_error.h"

namespace orvanel::platform::sim {
namespace {

// Converts between WAV files and float samples. parseWav walks the chunks of an image in memory,
// remembers the format chunk and returns the samples of the first data chunk. WavRecorder goes the
// other way, writing mono 16-bit PCM and renewing the header after every append, so the sizes in
// the file follow what has been recorded. The byte helpers fix little-endian order whatever the
// host uses.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxWavChannels = 64;

// The caller must know that both bytes exist. The casts to unsigned char stop bytes of 0x80 and
// above from being sign-extended. Bytes 34 12 (hex) give 0x1234.
std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) | (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

void put16(unsigned char* out, std::uint16_t value) {
  out[0] = static_cast<unsigned char>(value & 0xff);
  out[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xffff));
  put16(out + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

Result<WavAudio> parseWav(std::string_view image) {
  if (image.size() < 12 || image.substr(0, 4) != "RIFF" || image.substr(8, 4) != "WAVE") {
    return Error{"not a RIFF WAVE file"};
  }
  std::optional<std::uint16_t> format;
  int channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::size_t at = 12;
  // `at` never passes the end of the image, which the check before each advance ensures, so this
  // subtraction cannot wrap.
  while (image.size() - at >= 8) {
    const std::string_view id = image.substr(at, 4);
    // Held in 64 bits so that adding the padding byte to the largest 32-bit size cannot overflow.
    const std::uint64_t size = le32(image, at + 4);
    const std::size_t body = at + 8;
    const std::size_t available = image.size() - body;
    if (id == "fmt ") {
      if (size < 16 || available < 16) return Error{"the format chunk is too short"};
      format = le16(image, body);
      channels = le16(image, body + 2);
      rate = le32(image, body + 4);
      bits = le16(image, body + 14);
      if (*format == kFormatExtensible) {
        if (size < 40 || available < 40) return Error{"the extensible format chunk is too short"};
        // The extensible format keeps the real sample format in the first two bytes of its
        // sub-format field, 24 bytes into the chunk.
        format = le16(image, body + 24);
      }
    } else if (id == "data") {
      if (!format) return Error{"the data chunk comes before the format chunk"};
      const bool pcm16 = *format == kFormatPcm && bits == 16;
      const bool float32 = *format == kFormatFloat && bits == 32;
      if (!pcm16 && !float32) return Error{"only 16-bit PCM and 32-bit float samples are read"};
      if (channels < 1 || channels > kMaxWavChannels) return Error{"unsupported channel count"};
      if (rate == 0) return Error{"the sample rate is 0"};
      const std::size_t width = pcm16 ? 2 : 4;
      // A data chunk that claims more than the image holds is read as far as it goes.
      const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, available));
      const std::size_t frameBytes = width * static_cast<std::size_t>(channels);
      // Only whole frames count. Ten bytes of 16-bit stereo make two frames, so four samples, and
      // the last two bytes are ignored.
      const std::size_t count = bytes / frameBytes * static_cast<std::size_t>(channels);
      WavAudio audio;
      audio.sampleRate = rate;
      audio.channels = channels;
      audio.samples.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        if (pcm16) {
          // Maps -32768 to exactly -1.0 and 32767 to just under 1.0.
          audio.samples[i] = static_cast<float>(static_cast<std::int16_t>(le16(image, body + 2 * i))) / 32768.0f;
        } else {
          const std::uint32_t word = le32(image, body + 4 * i);
          float value;
          // Copies the bit pattern, since a cast would convert the integer's value instead.
          std::memcpy(&value, &word, sizeof value);
          audio.samples[i] = std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
        }
      }
      return audio;
    }
    // Chunks are padded to an even length, so a size of 5 takes 6 bytes. One that runs past the
    // end stops the search, which then reports no data chunk.
    if (size + (size & 1) > available) break;
    at = body + static_cast<std::size_t>(size + (size & 1));
  }
  return Error{"no data chunk"};
}

// Uses the same scale as parseWav, so 16-bit input comes back unchanged. 0.5 gives 16384, while
// 1.0 scales to 32768 and is held at 32767. NaN and infinities become silence.
std::int16_t recordedSample(float value) {
  if (!std::isfinite(value)) return 0;
  const double scaled = std::round(static_cast<double>(value) * 32768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

Result<WavRecorder> WavRecorder::create(const std::string& path, std::uint32_t sampleRate) {
  // An existing recording is emptied, and a symbolic link as the last part of the path is refused.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return Error{lastErrnoMessage(path)};
  WavRecorder recorder(std::move(fd), sampleRate);
  // Writing the header at once makes the file a valid, empty WAV even if nothing is ever played.
  if (!recorder.writeHeader()) return Error{lastErrnoMessage(path)};
  return recorder;
}

bool WavRecorder::writeHeader() {
  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  // The cap keeps 36 + data within 32 bits, so a very long recording shows the largest size
  // instead of a wrapped one.
  const std::uint64_t data = std::min<std::uint64_t>(dataBytes_, 0xFFFFFFFFull - 36);
  put32(header + 4, static_cast<std::uint32_t>(36 + data));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  put16(header + 20, kFormatPcm);
  put16(header + 22, 1);
  put32(header + 24, sampleRate_);
  // Bytes per second for one channel of two-byte samples: 24000 gives 48000.
  put32(header + 28, sampleRate_ * 2);
  put16(header + 32, 2);
  put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put32(header + 40, static_cast<std::uint32_t>(data));
  return ::pwrite(fd_.get(), header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

bool WavRecorder::append(const float* samples, std::size_t count) {
  if (count == 0) return true;
  std::vector<unsigned char> bytes(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(recordedSample(samples[i])));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t result = ::pwrite(fd_.get(), bytes.data() + written, bytes.size() - written,
                                    static_cast<off_t>(44 + dataBytes_ + written));
    // An interrupted write is tried again, and a partial one continues where it left off.
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    written += static_cast<std::size_t>(result);
  }
  // Grows only after the whole buffer is written, so after a failure the next append starts at the
  // same offset and the header does not count the partial data.
  dataBytes_ += bytes.size();
  return writeHeader();
}

}  // namespace orvanel::platform::sim
