// Bounding and input shapes of transparent windows, with and without a compositor.
#include "app/gtk/window_shape.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvanel::app::gtk {

void straightenColors(cairo_surface_t* image) {
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  if (data == nullptr || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) return;
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t alpha = pixel >> 24;
      if (alpha == 0 || alpha == 255) continue;
      auto straight = [alpha](std::uint32_t channel) {
        return std::min<std::uint32_t>((channel * 255 + alpha / 2) / alpha, 255);
      };
      row[x] = (alpha << 24) | (straight((pixel >> 16) & 0xFF) << 16) | (straight((pixel >> 8) & 0xFF) << 8) |
               straight(pixel & 0xFF);
    }
  }
  cairo_surface_mark_dirty(image);
}

WindowShape::WindowShape(GtkWidget* window, std::function<void(cairo_t*)> render)
    : window_(window), render_(std::move(render)) {
  GdkScreen* screen = gtk_widget_get_screen(window_);
  screen_ = screen;
  screenHandler_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(+[](GdkScreen* s, gpointer self) {
                                      compositedChanged(s, self);
                                    }),
                                    this);
}

WindowShape::~WindowShape() {
  if (screenHandler_) g_signal_handler_disconnect(screen_, screenHandler_);
  if (drawn_) cairo_region_destroy(drawn_);
}

bool WindowShape::composited() const { return gdk_screen_is_composited(static_cast<GdkScreen*>(screen_)) != FALSE; }

void WindowShape::PictureFree::operator()(cairo_surface_t* picture) const { cairo_surface_destroy(picture); }

namespace {

// Whether two pictures of the same size hold the same pixels.
bool samePixels(cairo_surface_t* a, cairo_surface_t* b) {
  const int height = cairo_image_surface_get_height(a);
  const int stride = cairo_image_surface_get_stride(a);
  if (height != cairo_image_surface_get_height(b) || stride != cairo_image_surface_get_stride(b) ||
      cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b))
    return false;
  return std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                     static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) == 0;
}

}  // namespace

void WindowShape::compositedChanged(void*, void* selfPointer) {
  auto* self = static_cast<WindowShape*>(selfPointer);
  // A compositor shows the window's own drawing: a kept picture would only go stale.
  if (self->composited()) self->picture_.reset();
  // Applied in both cases: a content cut the same as before the compositor started is not
  // sent again by refresh(), yet the window lost that shape when the compositor came.
  if (!self->composited()) self->refresh();
  self->apply();
  gtk_widget_queue_draw(self->window_);
}

void WindowShape::setIgnoresMouse(bool ignores) {
  ignoresMouse_ = ignores;
  apply();
}

void WindowShape::apply() {
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (!surface) return;
  cairo_region_t* empty = cairo_region_create();
  if (composited()) {
    gdk_window_shape_combine_region(surface, nullptr, 0, 0);
    gdk_window_input_shape_combine_region(surface, ignoresMouse_ ? empty : nullptr, 0, 0);
  } else {
    // Until the content has been drawn once, the window shows nothing.
    cairo_region_t* drawn = drawn_ ? drawn_ : empty;
    gdk_window_shape_combine_region(surface, drawn, 0, 0);
    gdk_window_input_shape_combine_region(surface, ignoresMouse_ ? empty : drawn, 0, 0);
  }
  cairo_region_destroy(empty);
}

bool WindowShape::refresh(std::optional<Area> within) {
  if (!gtk_widget_get_window(window_) || composited()) return false;
  Area area = within.value_or(
      Area{0, 0, gtk_widget_get_allocated_width(window_), gtk_widget_get_allocated_height(window_)});
  if (area.width <= 0 || area.height <= 0) {
    const bool changed = picture_ != nullptr;
    picture_.reset();
    setDrawn(cairo_region_create());
    return changed;
  }
  std::unique_ptr<cairo_surface_t, PictureFree> pixels(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height));
  cairo_t* cr = cairo_create(pixels.get());
  cairo_translate(cr, -area.x, -area.y);
  render_(cr);
  cairo_destroy(cr);
  straightenColors(pixels.get());
  const bool samePlace = picture_ && pictureArea_.x == area.x && pictureArea_.y == area.y;
  // The same pixels in the same place cut the same shape: the scan of the pixels is skipped.
  if (samePlace && samePixels(picture_.get(), pixels.get())) return false;
  cairo_region_t* drawn = gdk_cairo_region_create_from_surface(pixels.get());
  cairo_region_translate(drawn, area.x, area.y);
  picture_ = std::move(pixels);
  pictureArea_ = area;
  setDrawn(drawn);
  return true;
}

void WindowShape::setDrawn(cairo_region_t* drawn) {
  // Unchanged shapes are not sent again: a moving frame would otherwise ask the server
  // for two shape changes a frame.
  if (drawn_ && cairo_region_equal(drawn_, drawn)) {
    cairo_region_destroy(drawn);
    return;
  }
  if (drawn_) cairo_region_destroy(drawn_);
  drawn_ = drawn;
  apply();
}

}  // namespace orvanel::app::gtk
