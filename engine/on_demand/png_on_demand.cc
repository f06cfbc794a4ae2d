// The libpng calls of orvanel-engine, bound on first use (library_on_demand.h): the
// PNG encoder and decoder (platform/image/png_codec.cc) run only for captures, observation
// images and pictures a command reads, so every other command maps neither libpng nor the
// zlib it brings. libpng reports errors by a long jump from inside its own calls; a
// forwarder keeps no state across the call, so the jump passes through it unharmed.
#include <png.h>

#include "engine/on_demand/library_on_demand.h"

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the forwarders load libpng16.so.16");

#define ORVANEL_PNG(...) ORVANEL_LIBRARY_ON_DEMAND("libpng16.so.16", __VA_ARGS__)
#define ORVANEL_PNG_NORETURN(...) ORVANEL_LIBRARY_ON_DEMAND_NORETURN("libpng16.so.16", __VA_ARGS__)

ORVANEL_PNG(int, png_sig_cmp, (png_const_bytep signature, size_t start, size_t count),
            (signature, start, count))
ORVANEL_PNG(png_structp, png_create_read_struct,
            (png_const_charp version, png_voidp errorPointer, png_error_ptr onError,
             png_error_ptr onWarning),
            (version, errorPointer, onError, onWarning))
ORVANEL_PNG(png_structp, png_create_write_struct,
            (png_const_charp version, png_voidp errorPointer, png_error_ptr onError,
             png_error_ptr onWarning),
            (version, errorPointer, onError, onWarning))
ORVANEL_PNG(png_infop, png_create_info_struct, (png_const_structrp png), (png))
ORVANEL_PNG(void, png_destroy_read_struct,
            (png_structpp png, png_infopp info, png_infopp endInfo), (png, info, endInfo))
ORVANEL_PNG(void, png_destroy_write_struct, (png_structpp png, png_infopp info), (png, info))
ORVANEL_PNG(jmp_buf*, png_set_longjmp_fn,
            (png_structrp png, png_longjmp_ptr jump, size_t size), (png, jump, size))
ORVANEL_PNG_NORETURN(png_longjmp, (png_const_structrp png, int value), (png, value))
ORVANEL_PNG_NORETURN(png_error, (png_const_structrp png, png_const_charp message),
                     (png, message))
ORVANEL_PNG(png_voidp, png_get_io_ptr, (png_const_structrp png), (png))
ORVANEL_PNG(png_voidp, png_get_error_ptr, (png_const_structrp png), (png))
ORVANEL_PNG(void, png_set_read_fn, (png_structrp png, png_voidp io, png_rw_ptr read),
            (png, io, read))
ORVANEL_PNG(void, png_set_write_fn,
            (png_structrp png, png_voidp io, png_rw_ptr write, png_flush_ptr flush),
            (png, io, write, flush))
ORVANEL_PNG(void, png_set_user_limits, (png_structrp png, png_uint_32 width, png_uint_32 height),
            (png, width, height))
ORVANEL_PNG(void, png_set_compression_level, (png_structrp png, int level), (png, level))
ORVANEL_PNG(void, png_set_filter, (png_structrp png, int method, int filters),
            (png, method, filters))
ORVANEL_PNG(void, png_set_IHDR,
            (png_const_structrp png, png_inforp info, png_uint_32 width, png_uint_32 height,
             int bitDepth, int colorType, int interlace, int compression, int filter),
            (png, info, width, height, bitDepth, colorType, interlace, compression, filter))
ORVANEL_PNG(void, png_set_rows, (png_const_structrp png, png_inforp info, png_bytepp rows),
            (png, info, rows))
ORVANEL_PNG(void, png_write_png,
            (png_structrp png, png_inforp info, int transforms, png_voidp parameters),
            (png, info, transforms, parameters))
ORVANEL_PNG(void, png_read_png,
            (png_structrp png, png_inforp info, int transforms, png_voidp parameters),
            (png, info, transforms, parameters))
ORVANEL_PNG(png_bytepp, png_get_rows, (png_const_structrp png, png_const_inforp info),
            (png, info))
ORVANEL_PNG(png_uint_32, png_get_image_width, (png_const_structrp png, png_const_inforp info),
            (png, info))
ORVANEL_PNG(png_uint_32, png_get_image_height, (png_const_structrp png, png_const_inforp info),
            (png, info))
ORVANEL_PNG(png_byte, png_get_channels, (png_const_structrp png, png_const_inforp info),
            (png, info))
