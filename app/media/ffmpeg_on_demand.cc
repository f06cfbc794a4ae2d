// The FFmpeg calls of the app's media, bound on first use (platform/modules/
// library_on_demand.h): only a demonstration's recording and the reading of its videos
// need libavcodec, libavformat, libavutil and libswscale, and with their codecs they are a
// hundred libraries that every start of the app would otherwise map and relocate.
// openMediaLibraries() loads all four before the first call, so no forwarder meets a load
// that fails.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "app/media/media_libraries.h"
#include "platform/modules/library_on_demand.h"

// Gives the media code the FFmpeg functions under their usual names, each tied to one of four
// libraries by file name. The version checks hold the compiled headers to the majors in those
// names, and loadMediaLibraries passes the same names to the platform's loader. Four macros pick
// the library, and each line after them supplies a return type, a function name, a parameter list
// and the arguments to pass on.
static_assert(LIBAVCODEC_VERSION_MAJOR == 59, "the forwarders load libavcodec.so.59");
// FFmpeg raises a library's major version when its binary interface changes, and struct layouts
// may change with it. The media code reads struct fields through the headers, so headers of major
// 60 beside a loaded library of major 59 could put fields at the wrong offsets. The build stops
// here instead.
static_assert(LIBAVFORMAT_VERSION_MAJOR == 59, "the forwarders load libavformat.so.59");
// Each library counts its majors separately, so 57 here beside 59 above is no mismatch.
static_assert(LIBAVUTIL_VERSION_MAJOR == 57, "the forwarders load libavutil.so.57");
// The check compares the header with a literal, not with the file name below. A move to a new
// major therefore means changing the number, the message and the constant together.
static_assert(LIBSWSCALE_VERSION_MAJOR == 6, "the forwarders load libswscale.so.6");

namespace orvanel::app::media {
namespace {

// The number after .so is the major version, which is part of the name the loader looks for. The
// bare name libavutil.so usually comes only with development packages and could point to another
// major.
constexpr const char* kAvutil = "libavutil.so.57";
constexpr const char* kSwscale = "libswscale.so.6";
constexpr const char* kAvcodec = "libavcodec.so.59";
constexpr const char* kAvformat = "libavformat.so.59";

}  // namespace

// Names each library the macros below use. A fifth library would need its constant in this list as
// well as a macro, or its forwarders could be the first to load it and would have to meet a
// failure themselves.
std::optional<std::string> loadMediaLibraries() {
  // The order follows the libraries' own dependencies: the other three build on avutil, and
  // avformat builds on avcodec. The loader's result goes to the caller unchanged.
  return platform::loadLibraries({kAvutil, kSwscale, kAvcodec, kAvformat});
}

}  // namespace orvanel::app::media

// The forwarders are expanded outside any namespace, so the constant is named in full from the
// global one; its unnamed namespace doesn't hinder that within the same source file. The variadic
// part passes the return type, name, parameters and arguments on as they stand.
#define ORVANEL_AVUTIL(...) ORVANEL_LIBRARY_ON_DEMAND(::orvanel::app::media::kAvutil, __VA_ARGS__)
// The prefix doesn't tell the library: av_packet_alloc belongs to avcodec although it starts with
// av_ like the avutil functions. A new line has to go by the library that exports the function.
#define ORVANEL_AVCODEC(...) ORVANEL_LIBRARY_ON_DEMAND(::orvanel::app::media::kAvcodec, __VA_ARGS__)
// Covers the avio_ functions too, and av_read_frame, av_write_trailer and others that carry only
// the av_ prefix.
#define ORVANEL_AVFORMAT(...) ORVANEL_LIBRARY_ON_DEMAND(::orvanel::app::media::kAvformat, __VA_ARGS__)
#define ORVANEL_SWSCALE(...) ORVANEL_LIBRARY_ON_DEMAND(::orvanel::app::media::kSwscale, __VA_ARGS__)

// The last list must repeat the parameter names in the same order, as the call is made from it:
// av_frame_ref takes (AVFrame * destination, const AVFrame* source) and passes on (destination,
// source). Swapping two arguments of the same type, such as the width and height of
// sws_getContext, would still compile. A function without parameters has (void) and (). One with a
// C ellipsis doesn't fit this scheme, because its extra arguments have no names to pass on.
ORVANEL_AVUTIL(AVFrame*, av_frame_alloc, (void), ())
ORVANEL_AVUTIL(void, av_frame_free, (AVFrame * *frame), (frame))
ORVANEL_AVUTIL(int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
ORVANEL_AVUTIL(int, av_frame_make_writable, (AVFrame * frame), (frame))
ORVANEL_AVUTIL(int, av_frame_ref, (AVFrame * destination, const AVFrame* source), (destination, source))
ORVANEL_AVUTIL(void, av_frame_unref, (AVFrame * frame), (frame))
ORVANEL_AVUTIL(void, av_free, (void* pointer), (pointer))
ORVANEL_AVUTIL(void, av_freep, (void* pointer), (pointer))
ORVANEL_AVUTIL(void*, av_malloc, (size_t size), (size))
ORVANEL_AVUTIL(void, av_log_set_level, (int level), (level))
ORVANEL_AVUTIL(int, av_opt_set, (void* object, const char* name, const char* value, int searchFlags),
               (object, name, value, searchFlags))
ORVANEL_AVUTIL(int, av_strerror, (int error, char* buffer, size_t size), (error, buffer, size))

ORVANEL_AVCODEC(AVPacket*, av_packet_alloc, (void), ())
ORVANEL_AVCODEC(void, av_packet_free, (AVPacket * *packet), (packet))
ORVANEL_AVCODEC(void, av_packet_rescale_ts, (AVPacket * packet, AVRational from, AVRational to),
                (packet, from, to))
ORVANEL_AVCODEC(void, av_packet_unref, (AVPacket * packet), (packet))
ORVANEL_AVCODEC(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
ORVANEL_AVCODEC(const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
ORVANEL_AVCODEC(void, avcodec_free_context, (AVCodecContext * *context), (context))
ORVANEL_AVCODEC(int, avcodec_open2, (AVCodecContext * context, const AVCodec* codec, AVDictionary** options),
                (context, codec, options))
ORVANEL_AVCODEC(int, avcodec_parameters_from_context,
                (AVCodecParameters * parameters, const AVCodecContext* context), (parameters, context))
ORVANEL_AVCODEC(int, avcodec_parameters_to_context,
                (AVCodecContext * context, const AVCodecParameters* parameters), (context, parameters))
ORVANEL_AVCODEC(int, avcodec_receive_frame, (AVCodecContext * context, AVFrame* frame), (context, frame))
ORVANEL_AVCODEC(int, avcodec_receive_packet, (AVCodecContext * context, AVPacket* packet), (context, packet))
ORVANEL_AVCODEC(int, avcodec_send_frame, (AVCodecContext * context, const AVFrame* frame), (context, frame))
ORVANEL_AVCODEC(int, avcodec_send_packet, (AVCodecContext * context, const AVPacket* packet), (context, packet))

ORVANEL_AVFORMAT(int, av_find_best_stream,
                 (AVFormatContext * format, enum AVMediaType type, int wanted, int related,
                  const AVCodec** decoder, int flags),
                 (format, type, wanted, related, decoder, flags))
ORVANEL_AVFORMAT(int, av_interleaved_write_frame, (AVFormatContext * format, AVPacket* packet), (format, packet))
ORVANEL_AVFORMAT(int, av_read_frame, (AVFormatContext * format, AVPacket* packet), (format, packet))
ORVANEL_AVFORMAT(int, av_write_trailer, (AVFormatContext * format), (format))
ORVANEL_AVFORMAT(int, avformat_alloc_output_context2,
                 (AVFormatContext * *format, const AVOutputFormat* output, const char* formatName,
                  const char* fileName),
                 (format, output, formatName, fileName))
ORVANEL_AVFORMAT(void, avformat_close_input, (AVFormatContext * *format), (format))
ORVANEL_AVFORMAT(int, avformat_find_stream_info, (AVFormatContext * format, AVDictionary** options),
                 (format, options))
ORVANEL_AVFORMAT(void, avformat_free_context, (AVFormatContext * format), (format))
ORVANEL_AVFORMAT(AVStream*, avformat_new_stream, (AVFormatContext * format, const AVCodec* codec), (format, codec))
ORVANEL_AVFORMAT(int, avformat_open_input,
                 (AVFormatContext * *format, const char* url, const AVInputFormat* input, AVDictionary** options),
                 (format, url, input, options))
ORVANEL_AVFORMAT(int, avformat_write_header, (AVFormatContext * format, AVDictionary** options), (format, options))
ORVANEL_AVFORMAT(AVIOContext*, avio_alloc_context,
                 (unsigned char* buffer, int size, int writable, void* opaque,
                  int (*read)(void*, uint8_t*, int), int (*write)(void*, uint8_t*, int),
                  int64_t (*seek)(void*, int64_t, int)),
                 (buffer, size, writable, opaque, read, write, seek))
ORVANEL_AVFORMAT(void, avio_context_free, (AVIOContext * *context), (context))
ORVANEL_AVFORMAT(void, avio_flush, (AVIOContext * context), (context))

ORVANEL_SWSCALE(void, sws_freeContext, (SwsContext * context), (context))
ORVANEL_SWSCALE(SwsContext*, sws_getCachedContext,
                (SwsContext * context, int sourceWidth, int sourceHeight, enum AVPixelFormat sourceFormat,
                 int targetWidth, int targetHeight, enum AVPixelFormat targetFormat, int flags,
                 SwsFilter* sourceFilter, SwsFilter* targetFilter, const double* parameters),
                (context, sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight, targetFormat,
                 flags, sourceFilter, targetFilter, parameters))
ORVANEL_SWSCALE(SwsContext*, sws_getContext,
                (int sourceWidth, int sourceHeight, enum AVPixelFormat sourceFormat, int targetWidth,
                 int targetHeight, enum AVPixelFormat targetFormat, int flags, SwsFilter* sourceFilter,
                 SwsFilter* targetFilter, const double* parameters),
                (sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight, targetFormat, flags,
                 sourceFilter, targetFilter, parameters))
ORVANEL_SWSCALE(int, sws_scale,
                (SwsContext * context, const uint8_t* const source[], const int sourceStride[], int sliceY,
                 int sliceHeight, uint8_t* const target[], const int targetStride[]),
                (context, source, sourceStride, sliceY, sliceHeight, target, targetStride))
