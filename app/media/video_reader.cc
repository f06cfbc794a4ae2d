// Decoding MP4 video a picture at a time, and the smaller copy made from it.
#include "app/media/video_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/media/media_libraries.h"

#include "app/media/video_segment_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace orvanel::app::media {
namespace {

std::string readerErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct DecoderCloser {
  void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

// An open video with its first video stream's decoder.
struct OpenVideo {
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, DecoderCloser> decoder;
  int stream = -1;
  AVRational timeBase{1, 1};
  std::int64_t startPts = 0;
};

Result<OpenVideo> openVideo(const std::string& path) {
  if (Status<> opened = openMediaLibraries(); !opened) return Error{opened.error()};
  OpenVideo video;
  AVFormatContext* raw = nullptr;
  int status = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (status < 0) return Error{readerErrorText(status)};
  video.format.reset(raw);
  status = avformat_find_stream_info(raw, nullptr);
  if (status < 0) return Error{readerErrorText(status)};
  const AVCodec* codec = nullptr;
  video.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (video.stream < 0 || codec == nullptr) return Error{readerErrorText(video.stream)};
  const AVStream* stream = raw->streams[video.stream];
  video.timeBase = stream->time_base;
  video.startPts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  video.decoder.reset(avcodec_alloc_context3(codec));
  if (!video.decoder) return Error{std::strerror(ENOMEM)};
  status = avcodec_parameters_to_context(video.decoder.get(), stream->codecpar);
  if (status < 0) return Error{readerErrorText(status)};
  // Decoding on as many threads as the machine has cores: the pictures are the same as on
  // one thread, only sooner.
  video.decoder->thread_count = 0;
  status = avcodec_open2(video.decoder.get(), codec, nullptr);
  if (status < 0) return Error{readerErrorText(status)};
  return video;
}

// Hands every picture the decoder has ready, in order, to `take` with its time in seconds
// from the time line's start, until `take` answers false; the picture is valid only during
// the call.
Status<> receiveReady(OpenVideo& video, AVFrame* frame, const std::function<bool(AVFrame*, double)>& take) {
  for (;;) {
    const int received = avcodec_receive_frame(video.decoder.get(), frame);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
    if (received < 0) return Error{readerErrorText(received)};
    std::int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = frame->pts;
    const double seconds = pts == AV_NOPTS_VALUE ? 0 : (pts - video.startPts) * av_q2d(video.timeBase);
    const bool going = take(frame, seconds);
    av_frame_unref(frame);
    if (!going) return {};
  }
}

// Decodes every picture in order; `each` gets it and its time in seconds from the time
// line's start, and answers whether to go on.
Status<> decodeAll(OpenVideo& video, const std::function<bool(AVFrame* frame, double seconds)>& each) {
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return Error{std::strerror(ENOMEM)};
  bool going = true;
  auto receive = [&]() -> Status<> {
    return receiveReady(video, frame.get(), [&](AVFrame* picture, double seconds) {
      return going = each(picture, seconds);
    });
  };
  while (going) {
    const int read = av_read_frame(video.format.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return Error{readerErrorText(read)};
    if (packet->stream_index == video.stream) {
      const int sent = avcodec_send_packet(video.decoder.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR(EAGAIN)) return Error{readerErrorText(sent)};
      if (Status<> got = receive(); !got) return got;
    } else {
      av_packet_unref(packet.get());
    }
  }
  if (!going) return {};
  (void)avcodec_send_packet(video.decoder.get(), nullptr);
  return receive();
}

// A conversion context kept across pictures of the same size and format.
struct ScalerCache {
  SwsContext* context = nullptr;
  ScalerCache() = default;
  ScalerCache(const ScalerCache&) = delete;
  ScalerCache& operator=(const ScalerCache&) = delete;
  ~ScalerCache() { sws_freeContext(context); }
};

// Converts the decoded picture into `image` as RGBA of `size`, reusing its buffer (every
// byte is written, so a buffer of the right size is not cleared first); false when the
// conversion cannot be made.
bool convertInto(const AVFrame* frame, PictureSize size, ScalerCache& scaler, platform::RgbaImage& image) {
  scaler.context =
      sws_getCachedContext(scaler.context, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                           size.width, size.height, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr);
  if (scaler.context == nullptr) return false;
  image.width = size.width;
  image.height = size.height;
  image.pixels.resize(static_cast<std::size_t>(size.width) * size.height * 4);
  std::uint8_t* target[1] = {image.pixels.data()};
  const int targetStride[1] = {size.width * 4};
  sws_scale(scaler.context, frame->data, frame->linesize, 0, frame->height, target, targetStride);
  return true;
}

using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;

// Decodes the packets of one stretch from a keyframe up to the next that a wanted picture
// needs and drops the rest: each packet in order up to the last one whose time lies within
// the tolerance of a wanted time (or has no time), nothing when there is none. The pictures
// dropped lie outside every wanted time's tolerance, and the next keyframe starts a new
// chain of references, so the pictures handed on are the ones a full decode gives.
Status<> decodeNeeded(OpenVideo& video, std::vector<PacketPtr>& stretch, const std::vector<double>& wanted,
                      double tolerance, const std::function<Status<>(AVPacket*)>& send) {
  std::size_t needed = 0;
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    const AVPacket* packet = stretch[i].get();
    const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (pts == AV_NOPTS_VALUE) {
      needed = i + 1;
      continue;
    }
    const double seconds = (pts - video.startPts) * av_q2d(video.timeBase);
    const auto near = std::lower_bound(wanted.begin(), wanted.end(), seconds - tolerance - 1e-9);
    if (near != wanted.end() && *near <= seconds + tolerance + 1e-9) needed = i + 1;
  }
  Status<> sent;
  for (std::size_t i = 0; i < needed && sent; ++i) sent = send(stretch[i].get());
  stretch.clear();
  return sent;
}

}  // namespace

PictureSize fittedSize(int width, int height, int maxWidth, int maxHeight, bool even) {
  if (width <= 0 || height <= 0) return {};
  double scale = std::min(1.0, std::min(static_cast<double>(maxWidth) / width,
                                        static_cast<double>(maxHeight) / height));
  PictureSize size{std::max(1, static_cast<int>(std::lround(width * scale))),
                   std::max(1, static_cast<int>(std::lround(height * scale)))};
  size.width = std::min(size.width, width);
  size.height = std::min(size.height, height);
  if (even) {
    size.width = std::max(2, size.width & ~1);
    size.height = std::max(2, size.height & ~1);
  }
  return size;
}

Result<double> videoDuration(const std::string& path) {
  Result<OpenVideo> video = openVideo(path);
  if (!video.ok()) return Error{video.error()};
  const std::int64_t duration = video.value().format->duration;
  if (duration == AV_NOPTS_VALUE) return Error{"no duration"};
  return static_cast<double>(duration) / AV_TIME_BASE;
}

Status<> nearestPictures(const std::string& path, const std::vector<double>& wanted, double tolerance,
                         int maxSide,
                         const std::function<void(std::size_t, const platform::RgbaImage&)>& visit) {
  Result<OpenVideo> opened = openVideo(path);
  if (!opened.ok()) return Error{opened.error()};
  OpenVideo& video = opened.value();
  std::size_t next = 0;
  FramePtr previous(av_frame_alloc());
  FramePtr frame(av_frame_alloc());
  if (!previous || !frame) return Error{std::strerror(ENOMEM)};
  double previousSeconds = 0;
  bool havePrevious = false;
  ScalerCache scaler;
  platform::RgbaImage image;
  auto emit = [&](std::size_t index, const AVFrame* picture) {
    const PictureSize size = fittedSize(picture->width, picture->height, maxSide, maxSide, false);
    if (convertInto(picture, size, scaler, image)) visit(index, image);
  };
  // Settles every wanted time that lies before `seconds` (the current picture's time) or,
  // at the end (`current` null), every one left: the nearer of the previous and the current
  // picture, when it is within the tolerance.
  auto settle = [&](const AVFrame* current, double seconds) {
    while (next < wanted.size() && (current == nullptr || wanted[next] <= seconds)) {
      const double want = wanted[next];
      const double fromPrevious = havePrevious ? std::fabs(want - previousSeconds) : INFINITY;
      const double fromCurrent = current != nullptr ? std::fabs(seconds - want) : INFINITY;
      if (fromPrevious <= fromCurrent && fromPrevious <= tolerance + 1e-9) {
        emit(next, previous.get());
      } else if (fromCurrent < fromPrevious && fromCurrent <= tolerance + 1e-9) {
        emit(next, current);
      }
      ++next;
    }
  };
  // Every picture the decoder has ready, in order.
  auto receive = [&]() -> Status<> {
    return receiveReady(video, frame.get(), [&](AVFrame* picture, double seconds) {
      settle(picture, seconds);
      av_frame_unref(previous.get());
      havePrevious = av_frame_ref(previous.get(), picture) == 0;
      previousSeconds = seconds;
      return next < wanted.size();
    });
  };
  auto send = [&](AVPacket* packet) -> Status<> {
    if (next >= wanted.size()) return {};
    const int sent = avcodec_send_packet(video.decoder.get(), packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return Error{readerErrorText(sent)};
    return receive();
  };

  std::vector<PacketPtr> stretch;
  while (next < wanted.size()) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) return Error{std::strerror(ENOMEM)};
    const int read = av_read_frame(video.format.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return Error{readerErrorText(read)};
    if (packet->stream_index != video.stream) continue;
    if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && !stretch.empty()) {
      if (Status<> decoded = decodeNeeded(video, stretch, wanted, tolerance, send); !decoded) return decoded;
      if (next >= wanted.size()) break;
    }
    stretch.push_back(std::move(packet));
  }
  if (next < wanted.size()) {
    if (Status<> decoded = decodeNeeded(video, stretch, wanted, tolerance, send); !decoded) return decoded;
  }
  if (next < wanted.size()) {
    (void)avcodec_send_packet(video.decoder.get(), nullptr);
    if (Status<> drained = receive(); !drained) return drained;
  }
  settle(nullptr, 0);
  return {};
}

Status<> exportSmaller(const std::string& path, int folder, const std::string& name, int maxWidth,
                       int maxHeight) {
  Result<OpenVideo> opened = openVideo(path);
  if (!opened.ok()) return Error{opened.error()};
  OpenVideo& video = opened.value();
  const PictureSize size =
      fittedSize(video.decoder->width, video.decoder->height, maxWidth, maxHeight, true);
  if (size.width <= 0) return Error{"no picture size"};

  // Whatever is at the name goes first: a link itself, never its target; a folder stays
  // and the exclusive creation below fails on it.
  (void)::unlinkat(folder, name.c_str(), 0);
  VideoSettings settings;
  settings.width = size.width;
  settings.height = size.height;
  settings.bitRate = 0;
  Result<std::unique_ptr<VideoSegmentWriter>> made = VideoSegmentWriter::create(folder, name, settings);
  if (!made.ok()) return Error{made.error()};
  VideoSegmentWriter& writer = *made.value();

  std::string failure;
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(size.width) * size.height * 4);
  Status<> decoded = decodeAll(video, [&](AVFrame* frame, double seconds) {
    scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                  static_cast<AVPixelFormat>(frame->format), size.width, size.height,
                                  AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
      failure = "cannot convert the picture";
      return false;
    }
    std::uint8_t* target[1] = {bgra.data()};
    const int targetStride[1] = {size.width * 4};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, target, targetStride);
    Status<> appended = writer.append(bgra.data(), size.width, size.height, size.width * 4,
                                      static_cast<std::int64_t>(std::llround(seconds * 1e9)));
    if (!appended) {
      failure = appended.error();
      return false;
    }
    return true;
  });
  sws_freeContext(scaler);
  if (!decoded) failure = decoded.error();
  if (failure.empty()) {
    Status<> finished = writer.finish();
    if (finished) return {};
    failure = finished.error();
  }
  writer.cancel();
  return Error{failure};
}

}  // namespace orvanel::app::media
