// Loads and converts the mark with gdk-pixbuf.
#include "app/gtk/mark_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace orvanel::app::gtk {

std::optional<IconPixmap> loadMark(const std::string& path) {
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file_at_scale(path.c_str(), kMarkWidth, kMarkHeight, TRUE, nullptr);
  if (loaded == nullptr) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (pixbuf == nullptr) return std::nullopt;
  IconPixmap icon;
  icon.width = gdk_pixbuf_get_width(pixbuf);
  icon.height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  icon.argb.reserve(static_cast<std::size_t>(icon.width) * icon.height * 4);
  // RGBA rows to ARGB32 in network byte order: A, R, G, B.
  for (int y = 0; y < icon.height; ++y) {
    const guchar* pixel = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < icon.width; ++x, pixel += 4) {
      icon.argb.insert(icon.argb.end(), {pixel[3], pixel[0], pixel[1], pixel[2]});
    }
  }
  g_object_unref(pixbuf);
  return icon;
}

}  // namespace orvanel::app::gtk
