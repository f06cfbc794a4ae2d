// VideoSegmentWriter: one H.264 MP4 file written from 32-bit BGRA pictures, through FFmpeg's
// libraries (libswscale to yuv420p, libavcodec's libx264, libavformat's MP4 muxer). The file
// is created by the writer itself, exclusively and owner-only, and written through a
// seekable I/O context on that descriptor; finishing syncs it, cancelling removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace orvanel::app::media {

struct VideoSettings {
  int width = 0;   // even
  int height = 0;  // even
  // The encoder's average bit rate in bits a second, or 0 for its default quality.
  std::int64_t bitRate = 6'000'000;
  // A key frame at least every this many pictures.
  int gopSize = 10;
  // The nominal frame rate the container notes.
  int framesPerSecond = 5;
};

class VideoSegmentWriter {
 public:
  // Creates `name` in the open folder `folder` (O_CREAT|O_EXCL|O_NOFOLLOW, 0600) and writes
  // the MP4 header. The error is the library's or the platform's text. `folder` must stay
  // open until the writer has finished or been cancelled.
  static Result<std::unique_ptr<VideoSegmentWriter>> create(int folder, const std::string& name,
                                                            const VideoSettings& settings);
  // The same for a path (its folder opened without following a link at its end).
  static Result<std::unique_ptr<VideoSegmentWriter>> create(const std::string& path,
                                                            const VideoSettings& settings);
  ~VideoSegmentWriter();
  VideoSegmentWriter(const VideoSegmentWriter&) = delete;
  VideoSegmentWriter& operator=(const VideoSegmentWriter&) = delete;

  // Encodes one picture of width × height BGRA pixels (`stride` bytes a row), scaled to the
  // writer's size when it differs. `timeNs` is its presentation time on any monotonic
  // clock: the file's time line starts at the first picture's time; a picture not later
  // than the one before is dropped.
  Status<> append(const std::uint8_t* bgra, int width, int height, int stride, std::int64_t timeNs);
  // Makes the file last until `timeNs` (the clock of append()): the last picture is written
  // once more so that it ends there, as the screen kept showing it. Nothing happens without
  // a picture or when the last one already lasts that long.
  Status<> holdLastPictureUntil(std::int64_t timeNs);
  // Flushes the encoder, writes the trailer and syncs the file.
  Status<> finish();
  // Closes the file and removes it.
  void cancel();

  // Pictures written so far.
  int pictures() const { return pictures_; }
  // Pictures taken in that the encoder still holds back: none, since each leaves it as it
  // goes in, so finish() has nothing to encode.
  int held() const;

  struct Codec;

 private:
  VideoSegmentWriter() = default;

  std::unique_ptr<Codec> codec_;
  int pictures_ = 0;
};

}  // namespace orvanel::app::media
