// H.264 MP4 writing through libavformat on a descriptor the writer created itself.
#include "app/media/video_segment_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "app/media/media_libraries.h"
#include "base/unique_fd.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace orvanel::app::media {
namespace {

// Turns raw BGRA pictures into H.264 packets and muxes them into an MP4 through callbacks on a
// descriptor. create() builds the output file, I/O context, encoder, stream and header in that
// order; append() converts a picture, sends it to the encoder and lets drain() move finished
// packets on to the muxer. The state shared between calls sits in one Codec, whose headerWritten
// flag opens and closes the writer for pictures. A run ends with finish(), which completes and
// syncs the file, or with cancel(), which deletes it.
constexpr int kIoBufferSize = 64 * 1024;
constexpr AVRational kMicroseconds{1, 1'000'000};

std::string avErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Loops because write() may take fewer bytes than asked; the I/O context gets either the full size
// or a negative AVERROR code.
int writeToFd(void* opaque, std::uint8_t* data, int size) {
  const int fd = *static_cast<int*>(opaque);
  int written = 0;
  while (written < size) {
    const ssize_t step = ::write(fd, data + written, static_cast<std::size_t>(size - written));
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) return AVERROR(errno != 0 ? errno : EIO);
    written += static_cast<int>(step);
  }
  return size;
}

// AVSEEK_SIZE is a question about the file's length and must leave the position alone.
// AVSEEK_FORCE is only a libavformat hint, masked out because lseek() would reject the unknown
// whence.
std::int64_t seekFd(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  if (whence == AVSEEK_SIZE) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_size : AVERROR(errno);
  }
  const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

}  // namespace

struct VideoSegmentWriter::Codec {
  int folder = -1;  // borrowed; only for removal on cancel
  // Filled only by the path-based create(); it keeps the descriptor number in `folder` open for as
  // long as cancel() may need it.
  UniqueFd ownedFolder;
  std::string name;
  UniqueFd file;
  // Same number as `file` holds. The I/O callbacks get this field's address, so the Codec must
  // stay where it is on the heap while `io` exists.
  int fd = -1;
  VideoSettings settings;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int encoded = 0;  // pictures the encoder gave back, written to the file
  SwsContext* scaler = nullptr;
  int scalerWidth = 0;
  int scalerHeight = 0;
  std::int64_t firstNs = 0;
  // Starts at -1 so that the first picture, whose pts is 0, passes the "later than the last" test.
  std::int64_t lastPts = -1;
  bool started = false;
  // True only between a written header and a successful finish() or a cancel(); outside that span
  // append(), holdLastPictureUntil() and finish() answer EBADF.
  bool headerWritten = false;

  ~Codec() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format != nullptr) {
      format->pb = nullptr;
      avformat_free_context(format);
    }
    if (io != nullptr) {
      // Frees the buffer through the context, since libavformat may have replaced the one
      // allocated in create(); avio_context_free() does not free it.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Hands every packet the encoder has ready to the muxer.
  Status<> drain() {
    for (;;) {
      const int received = avcodec_receive_packet(encoder, packet);
      // EAGAIN means the encoder wants another picture first, EOF that it is fully flushed after
      // finish(); both are normal ends here.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
      if (received < 0) return Error{avErrorText(received)};
      // Without a duration the muxer's edit list cuts the last picture off.
      if (packet->duration <= 0) packet->duration = 1'000'000 / std::max(1, settings.framesPerSecond);
      // The muxer may have chosen another stream time base while writing the header, so
      // microseconds are converted here. The duration has to be set before this, as it is counted
      // in the encoder's units: 5 pictures a second give 200000.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      if (written < 0) return Error{avErrorText(written)};
      ++encoded;
    }
  }
};

Result<std::unique_ptr<VideoSegmentWriter>> VideoSegmentWriter::create(const std::string& path,
                                                                       const VideoSettings& settings) {
  const std::size_t slash = path.rfind('/');
  // "a/b.mp4" splits into "a" and "b.mp4", "/b.mp4" into "/" and "b.mp4", and a bare "b.mp4" is
  // placed in ".".
  const std::string folderPath = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int raw;
  do {
    raw = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return Error{std::strerror(errno)};
  UniqueFd folder(raw);
  Result<std::unique_ptr<VideoSegmentWriter>> made = create(folder.get(), name, settings);
  if (made.ok()) made.value()->codec_->ownedFolder = std::move(folder);
  return made;
}

Result<std::unique_ptr<VideoSegmentWriter>> VideoSegmentWriter::create(int folder, const std::string& name,
                                                                       const VideoSettings& settings) {
  // yuv420p halves the colour planes in both directions, so an odd side such as 641 is refused
  // before anything is created.
  if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 ||
      settings.height % 2 != 0) {
    return Error{std::strerror(EINVAL)};
  }
  std::unique_ptr<VideoSegmentWriter> writer(new VideoSegmentWriter());
  writer->codec_ = std::make_unique<Codec>();
  Codec& codec = *writer->codec_;
  codec.settings = settings;
  codec.name = name;
  codec.folder = folder;

  if (Status<> opened = openMediaLibraries(); !opened) return Error{opened.error()};
  // Looked up before the file is created, so a missing encoder leaves nothing to remove.
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (h264 == nullptr) return Error{"no H.264 encoder (libx264)"};

  int raw;
  do {
    raw = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  // Returns directly instead of through failed(): with O_EXCL the name may belong to an existing
  // file, which cancel() would delete.
  if (raw < 0) return Error{std::strerror(errno)};
  codec.file = UniqueFd(raw);
  codec.fd = raw;

  // From here on a failure leaves a file behind: remove it.
  auto failed = [&writer](std::string text) -> Result<std::unique_ptr<VideoSegmentWriter>> {
    writer->cancel();
    return Error{std::move(text)};
  };

  int status = avformat_alloc_output_context2(&codec.format, nullptr, "mp4", nullptr);
  if (status < 0 || codec.format == nullptr) return failed(avErrorText(status));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return failed(std::strerror(ENOMEM));
  codec.io = avio_alloc_context(buffer, kIoBufferSize, 1, &codec.fd, nullptr, writeToFd, seekFd);
  if (codec.io == nullptr) {
    // Until the context exists the buffer has no other owner; afterwards ~Codec() frees it.
    av_free(buffer);
    return failed(std::strerror(ENOMEM));
  }
  // The MP4 muxer goes back to fill in sizes when the trailer is written, so it needs seeking.
  codec.io->seekable = AVIO_SEEKABLE_NORMAL;
  codec.format->pb = codec.io;
  codec.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  codec.encoder = avcodec_alloc_context3(h264);
  if (codec.encoder == nullptr) return failed(std::strerror(ENOMEM));
  codec.encoder->width = settings.width;
  codec.encoder->height = settings.height;
  codec.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  codec.encoder->time_base = kMicroseconds;
  codec.encoder->framerate = AVRational{settings.framesPerSecond, 1};
  codec.encoder->gop_size = settings.gopSize;
  // Without B-frames packets come out in presentation order, and no picture waits for a later one.
  codec.encoder->max_b_frames = 0;
  if (settings.bitRate > 0) codec.encoder->bit_rate = settings.bitRate;
  // MP4 keeps the H.264 parameter sets in its header rather than in the stream. The flag must be
  // set before avcodec_open2(), and the parameters copied to the stream after it, when the encoder
  // has produced them.
  if (codec.format->oformat->flags & AVFMT_GLOBALHEADER)
    codec.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(codec.encoder->priv_data, "preset", "veryfast", 0);
  // Each picture leaves the encoder as it goes in: no look-ahead and no frame threads that
  // hold pictures back, so finishing has nothing left to encode and ends promptly however
  // busy the machine is.
  av_opt_set(codec.encoder->priv_data, "tune", "zerolatency", 0);
  status = avcodec_open2(codec.encoder, h264, nullptr);
  if (status < 0) return failed(avErrorText(status));

  codec.stream = avformat_new_stream(codec.format, nullptr);
  if (codec.stream == nullptr) return failed(std::strerror(ENOMEM));
  codec.stream->time_base = kMicroseconds;
  status = avcodec_parameters_from_context(codec.stream->codecpar, codec.encoder);
  if (status < 0) return failed(avErrorText(status));

  codec.frame = av_frame_alloc();
  codec.packet = av_packet_alloc();
  if (codec.frame == nullptr || codec.packet == nullptr) return failed(std::strerror(ENOMEM));
  codec.frame->format = AV_PIX_FMT_YUV420P;
  codec.frame->width = settings.width;
  codec.frame->height = settings.height;
  status = av_frame_get_buffer(codec.frame, 0);
  if (status < 0) return failed(avErrorText(status));

  status = avformat_write_header(codec.format, nullptr);
  if (status < 0) return failed(avErrorText(status));
  codec.headerWritten = true;
  return writer;
}

VideoSegmentWriter::~VideoSegmentWriter() = default;

// Relies on one packet for each picture: 7 taken in and 6 written gives 1.
int VideoSegmentWriter::held() const { return codec_ ? pictures_ - codec_->encoded : 0; }

Status<> VideoSegmentWriter::append(const std::uint8_t* bgra, int width, int height, int stride,
                                    std::int64_t timeNs) {
  if (!codec_ || !codec_->headerWritten) return Error{std::strerror(EBADF)};
  Codec& codec = *codec_;
  if (bgra == nullptr || width <= 0 || height <= 0) return Error{std::strerror(EINVAL)};
  if (!codec.started) {
    codec.started = true;
    codec.firstNs = timeNs;
  }
  // Nanoseconds become microseconds from the first picture: a start at 5000000000 and a picture at
  // 5200000000 give 200000. A picture 400 ns after the first truncates to 0 and is dropped, with
  // success returned and nothing counted.
  const std::int64_t pts = (timeNs - codec.firstNs) / 1000;
  if (pts <= codec.lastPts) return {};
  // The scaler is kept while the source size stays the same and rebuilt when it changes; after a
  // failed rebuild it is null, so the next call tries again.
  if (codec.scaler == nullptr || codec.scalerWidth != width || codec.scalerHeight != height) {
    sws_freeContext(codec.scaler);
    codec.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, codec.settings.width,
                                  codec.settings.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                  nullptr, nullptr);
    if (codec.scaler == nullptr) return Error{"cannot convert the picture"};
    codec.scalerWidth = width;
    codec.scalerHeight = height;
  }
  // The encoder may still hold a reference to the frame's buffers; this gives the frame its own
  // copy in that case, so the conversion below cannot alter a picture already sent.
  int status = av_frame_make_writable(codec.frame);
  if (status < 0) return Error{avErrorText(status)};
  const std::uint8_t* source[1] = {bgra};
  // A stride of zero or less means tightly packed rows, 4 bytes a pixel: 1920 wide gives 7680.
  const int sourceStride[1] = {stride > 0 ? stride : width * 4};
  sws_scale(codec.scaler, source, sourceStride, 0, height, codec.frame->data, codec.frame->linesize);
  codec.frame->pts = pts;
  status = avcodec_send_frame(codec.encoder, codec.frame);
  if (status < 0) return Error{avErrorText(status)};
  // Advanced only once the encoder has accepted the picture, so a failed one does not block
  // another with the same time.
  codec.lastPts = pts;
  ++pictures_;
  return codec.drain();
}

Status<> VideoSegmentWriter::holdLastPictureUntil(std::int64_t timeNs) {
  if (!codec_ || !codec_->headerWritten) return Error{std::strerror(EBADF)};
  Codec& codec = *codec_;
  if (!codec.started) return {};
  // The repeated picture lasts one picture's time, as each one does, and ends at timeNs.
  const std::int64_t pts = (timeNs - codec.firstNs) / 1000 - 1'000'000 / std::max(1, codec.settings.framesPerSecond);
  if (pts <= codec.lastPts) return {};
  // The frame still holds the last picture, converted.
  codec.frame->pts = pts;
  const int status = avcodec_send_frame(codec.encoder, codec.frame);
  if (status < 0) return Error{avErrorText(status)};
  codec.lastPts = pts;
  ++pictures_;
  return codec.drain();
}

Status<> VideoSegmentWriter::finish() {
  if (!codec_ || !codec_->headerWritten) return Error{std::strerror(EBADF)};
  Codec& codec = *codec_;
  // A null frame tells the encoder that no more input comes. EOF means it was told so before,
  // which is accepted so that draining can go on.
  int status = avcodec_send_frame(codec.encoder, nullptr);
  if (status < 0 && status != AVERROR_EOF) return Error{avErrorText(status)};
  if (Status<> drained = codec.drain(); !drained) return drained;
  status = av_write_trailer(codec.format);
  if (status < 0) return Error{avErrorText(status)};
  // Pushes what is still buffered to the descriptor before fsync(), which can only sync bytes the
  // kernel has; write errors met on the way are kept in io->error.
  avio_flush(codec.io);
  if (codec.io->error < 0) return Error{avErrorText(codec.io->error)};
  int synced;
  do {
    synced = ::fsync(codec.fd);
  } while (synced < 0 && errno == EINTR);
  if (synced < 0) return Error{std::strerror(errno)};
  // Reached only when everything succeeded; after an earlier error the file stays open and in
  // place until cancel().
  codec.headerWritten = false;
  codec.file = UniqueFd();
  return {};
}

// Also used by create() on a half-built writer, so it touches only the descriptor and the name;
// the library objects stay until ~Codec(). The folder descriptor must still be open here.
void VideoSegmentWriter::cancel() {
  if (!codec_) return;
  codec_->headerWritten = false;
  codec_->file = UniqueFd();
  // Removes the entry the writer made; a link put there meanwhile is removed, never followed.
  (void)::unlinkat(codec_->folder, codec_->name.c_str(), 0);
}

}  // namespace orvanel::app::media
