// The GTK windows of the pill, the home panel and the cursor overlays.
#include "app/gtk/presence_views.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <algorithm>
#include <cmath>

#include "app/draw/layer_renderer.h"
#include "app/draw/theme.h"

namespace orvanel::app::gtk {
namespace {

// Draws with `draw` into an image of the part of `cr` its clip covers, gives the image's
// pixels their colours at full opacity and puts them in place. `scale` is `cr`'s pixels per
// point.
void paintStraightened(cairo_t* cr, int scale, const std::function<void(cairo_t*)>& draw) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const int left = static_cast<int>(std::floor(x1 * scale));
  const int top = static_cast<int>(std::floor(y1 * scale));
  const int width = static_cast<int>(std::ceil(x2 * scale)) - left;
  const int height = static_cast<int>(std::ceil(y2 * scale)) - top;
  if (width <= 0 || height <= 0) return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* target = cairo_create(image);
  cairo_translate(target, -left, -top);
  cairo_scale(target, scale, scale);
  cairo_rectangle(target, x1, y1, x2 - x1, y2 - y1);
  cairo_clip(target);
  draw(target);
  cairo_destroy(target);
  straightenColors(image);
  cairo_save(cr);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, left, top);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

void makeTransparent(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
}

}  // namespace

CanvasWindow::CanvasWindow(Kind kind, GtkScreens& screens, double width, double height)
    : kind_(kind), screens_(screens), width_(width), height_(height) {
  GtkWidget* window;
  if (kind == Kind::kPanel) {
    panel_ = std::make_unique<KeyablePanel>(true);
    window = GTK_WIDGET(panel_->window());
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_stick(GTK_WINDOW(window));
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  } else {
    popup_ = gtk_window_new(GTK_WINDOW_POPUP);
    g_object_ref_sink(popup_);
    window = popup_;
  }
  makeTransparent(window);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(width), static_cast<int>(height));
  gtk_widget_set_size_request(window, static_cast<int>(width), static_cast<int>(height));
  overlay_ = gtk_overlay_new();
  area_ = gtk_drawing_area_new();
  gtk_container_add(GTK_CONTAINER(overlay_), area_);
  gtk_container_add(GTK_CONTAINER(window), overlay_);
  gtk_widget_show_all(overlay_);
  g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) -> gboolean {
                     return draw(w, cr, self);
                   }),
                   this);
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer self) { mapped(w, self); }), this);
  shape_ = std::make_unique<WindowShape>(window, [this](cairo_t* cr) {
    drawContent(cr, gtk_widget_get_allocated_width(area_), gtk_widget_get_allocated_height(area_));
  });
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<CanvasWindow*>(self)->applyInputShape();
                   }),
                   this);
  tickId_ = gtk_widget_add_tick_callback(
      area_, +[](GtkWidget* w, GdkFrameClock* clock, gpointer self) -> gboolean { return tick(w, clock, self); },
      this, nullptr);
}

CanvasWindow::~CanvasWindow() {
  shape_.reset();
  if (tickId_) gtk_widget_remove_tick_callback(area_, tickId_);
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(GTK_WIDGET(window()), this);
  if (popup_) {
    gtk_widget_destroy(popup_);
    g_object_unref(popup_);
  }
}

GtkWindow* CanvasWindow::window() const { return panel_ ? panel_->window() : GTK_WINDOW(popup_); }

void bindCursorOverlay(presence::AgentCursor::Overlay& overlay, MainLoop& loop) {
  auto* window = dynamic_cast<CanvasWindow*>(&overlay.host());
  if (window == nullptr) return;
  auto now = [&loop] { return std::chrono::duration<double>(loop.clock().monotonicNow()).count(); };
  window->setCanvas([&overlay] { return &overlay.canvas(); }, [] { return 1.0; }, loop.clock());
  window->damage = [&overlay, now]() -> std::optional<draw::Rect> {
    const draw::Point at = overlay.cursor().presentedPosition(now());
    return draw::Rect{at.x - 60, at.y - 70, 120, 120};
  };
}

double CanvasWindow::drawTime() const {
  return clock_ ? std::chrono::duration<double>(clock_->monotonicNow()).count() : 0;
}

void CanvasWindow::setCanvas(std::function<draw::Layer*()> canvas, std::function<double()> alpha,
                             const Clock& clock) {
  canvas_ = std::move(canvas);
  alpha_ = std::move(alpha);
  clock_ = &clock;
}

void CanvasWindow::paintWithStoredPictures(std::function<std::vector<const draw::Layer*>()> moving) {
  moving_ = std::move(moving);
  painter_ = std::make_unique<draw::CanvasPainter>(width_, height_);
}

void CanvasWindow::setBackdrop(const draw::Color& material, double radius) {
  backdrop_ = material;
  bottomRadius_ = radius;
  gtk_widget_queue_draw(area_);
}

int CanvasWindow::draw(GtkWidget* widget, void* crPointer, void* selfPointer) {
  auto* self = static_cast<CanvasWindow*>(selfPointer);
  auto* cr = static_cast<cairo_t*>(crPointer);
  if (self->showsPicture(widget)) {
    // Drawn once this frame already, for the shape, in its colours at full opacity: outside
    // the picture's part the window is empty.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    const WindowShape::Area at = self->shape_->pictureArea();
    cairo_set_source_surface(cr, self->shape_->picture(), at.x, at.y);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
  }
  if (self->shape_->composited()) {
    self->drawFrame(widget, cr);
  } else {
    // Nothing blends the window with what lies below it: each pixel shows in its colour.
    paintStraightened(cr, gtk_widget_get_scale_factor(widget), [self, widget](cairo_t* target) {
      self->drawFrame(widget, target);
    });
  }
  return FALSE;
}

void CanvasWindow::drawFrame(GtkWidget* widget, cairo_t* cr) const {
  if (painter_) {
    draw::Layer* canvas = canvas_ ? canvas_() : nullptr;
    if (!canvas) return;
    // The alpha is applied here, so fades work with and without a compositor.
    painter_->paint(cr, *canvas, moving_(), gtk_widget_get_scale_factor(widget), drawTime(),
                    alpha_ ? alpha_() : 1);
    return;
  }
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  drawContent(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

bool CanvasWindow::showsPicture(GtkWidget* widget) const {
  if (painter_ || !shape_->picture() || gtk_widget_get_scale_factor(widget) != 1) return false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  return clock && gdk_frame_clock_get_frame_counter(clock) == pictureFrame_ && !shape_->composited();
}

void CanvasWindow::drawContent(cairo_t* cr, double width, double height) const {
  if (painter_) {
    // The stored pictures belong to the window's own frames; a whole drawing elsewhere
    // goes through the renderer.
    draw::Layer* canvas = canvas_ ? canvas_() : nullptr;
    const double alpha = alpha_ ? alpha_() : 1;
    if (!canvas || alpha <= 0) return;
    cairo_push_group(cr);
    draw::drawLayerTree(cr, *canvas, height_, 1, true, drawTime());
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
    return;
  }
  if (backdrop_) {
    // The material in the window's shape: square at the top, rounded at the bottom.
    const double r = std::min(bottomRadius_, std::min(width, height) / 2);
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, width, 0);
    cairo_arc(cr, width - r, height - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, height - r, r, M_PI / 2, M_PI);
    cairo_close_path(cr);
    const draw::Color& c = *backdrop_;
    // Without a compositor nothing blends the material with what lies below, and the window
    // is cut to the pixels it draws at least half opaque: a see-through material would cut
    // the whole panel away. It is drawn opaque then.
    cairo_set_source_rgba(cr, c.r, c.g, c.b, shape_->composited() ? c.a : 1.0);
    cairo_fill(cr);
  }
  if (paint) {
    paint(cr);
    return;
  }
  draw::Layer* canvas = canvas_ ? canvas_() : nullptr;
  if (!canvas) return;
  const double alpha = alpha_ ? alpha_() : 1;
  if (alpha <= 0) return;
  // The alpha is applied here, so fades work with and without a compositor.
  cairo_push_group(cr);
  draw::drawLayerTree(cr, *canvas, height_, 1, true, drawTime());
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, alpha);
}

int CanvasWindow::tick(GtkWidget* widget, void* clockPointer, void* selfPointer) {
  // Animations run on the loop's clock; a visible canvas is redrawn every frame.
  auto* self = static_cast<CanvasWindow*>(selfPointer);
  const std::int64_t frame = gdk_frame_clock_get_frame_counter(static_cast<GdkFrameClock*>(clockPointer));
  if (!gtk_widget_get_mapped(widget)) return G_SOURCE_CONTINUE;
  if (self->painter_) {
    draw::Layer* canvas = self->canvas_ ? self->canvas_() : nullptr;
    if (!canvas) return G_SOURCE_CONTINUE;
    const std::vector<draw::Rect> changed =
        self->painter_->damage(*canvas, self->moving_(), self->drawTime(), self->alpha_ ? self->alpha_() : 1);
    for (const draw::Rect& area : changed) {
      const int x = static_cast<int>(std::floor(area.x)), y = static_cast<int>(std::floor(area.y));
      gtk_widget_queue_draw_area(widget, x, y, static_cast<int>(std::ceil(area.x + area.width)) - x,
                                 static_cast<int>(std::ceil(area.y + area.height)) - y);
    }
    if (!changed.empty()) self->refreshShape();
    return G_SOURCE_CONTINUE;
  }
  if (!self->damage) {
    // Without a compositor the content is drawn once, offscreen: the shape is cut from that
    // picture and the frame shows it; an unchanged picture is already on screen.
    const bool changed = self->refreshShape();
    self->pictureFrame_ = frame;
    if (changed || !self->showsPicture(widget)) gtk_widget_queue_draw(widget);
    return G_SOURCE_CONTINUE;
  }
  const std::optional<draw::Rect> now = self->damage();
  for (const std::optional<draw::Rect>& area : {self->lastDamage_, now}) {
    if (!area) continue;
    gtk_widget_queue_draw_area(widget, static_cast<int>(area->x), static_cast<int>(self->height_ - area->y - area->height),
                               static_cast<int>(area->width) + 1, static_cast<int>(area->height) + 1);
  }
  self->lastDamage_ = now;
  // A window painted whole reports no damage between shows: its shape changes only when
  // it is asked to display again (setNeedsDisplay) or mapped.
  if (!self->paint || now) {
    self->refreshShape();
    self->pictureFrame_ = frame;
  }
  return G_SOURCE_CONTINUE;
}

bool CanvasWindow::refreshShape() {
  if (shape_->composited()) return false;
  if (!damage || paint) return shape_->refresh();
  // Only the damaged square can hold paint: the rest of a full-screen overlay is empty.
  const std::optional<draw::Rect> now = damage();
  if (!now) return shape_->refresh(WindowShape::Area{});
  const int x = static_cast<int>(std::floor(now->x));
  const int y = static_cast<int>(std::floor(height_ - now->y - now->height));
  return shape_->refresh(WindowShape::Area{x, y, static_cast<int>(std::ceil(now->width)) + 1,
                                           static_cast<int>(std::ceil(now->height)) + 1});
}

void CanvasWindow::mapped(GtkWidget* widget, void* selfPointer) {
  auto* self = static_cast<CanvasWindow*>(selfPointer);
  self->applyInputShape();
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (self->onMapped && surface && GDK_IS_X11_WINDOW(surface)) self->onMapped(GDK_WINDOW_XID(surface));
}

void CanvasWindow::applyInputShape() {
  shape_->setIgnoresMouse(ignoresMouse_);
  refreshShape();
}

void CanvasWindow::place() {
  const draw::Rect rect = screens_.space().toToolkit(draw::Rect{origin_.x, origin_.y, width_, height_});
  gtk_window_move(window(), static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)));
}

void CanvasWindow::orderFront() {
  place();
  if (panel_) {
    panel_->orderFront();
  } else {
    gtk_widget_show(popup_);
    if (GdkWindow* surface = gtk_widget_get_window(popup_)) gdk_window_raise(surface);
  }
}

void CanvasWindow::orderOut() { gtk_widget_hide(GTK_WIDGET(window())); }

bool CanvasWindow::isVisible() const { return gtk_widget_get_visible(GTK_WIDGET(window())) != FALSE; }

void CanvasWindow::setOrigin(draw::Point origin) {
  origin_ = origin;
  place();
}

void CanvasWindow::setContentSize(double width, double height) {
  width_ = width;
  height_ = height;
  gtk_widget_set_size_request(GTK_WIDGET(window()), static_cast<int>(width), static_cast<int>(height));
  gtk_window_resize(window(), static_cast<int>(width), static_cast<int>(height));
  place();
}

void CanvasWindow::setIgnoresMouse(bool ignores) {
  if (ignores == ignoresMouse_) return;
  ignoresMouse_ = ignores;
  shape_->setIgnoresMouse(ignores);
}

void CanvasWindow::makeKey() {
  if (panel_) panel_->makeKey();
}

void CanvasWindow::resignKey() { gtk_window_set_focus(window(), nullptr); }

void CanvasWindow::setNeedsDisplay() {
  // A painted canvas finds what changed on every frame by itself.
  if (painter_) return;
  gtk_widget_queue_draw(area_);
  if (paint) refreshShape();
}

void dressHomeWindow(CanvasWindow& window) {
  // The panel's material has no counterpart here: the frost fill the pill's glass uses
  // stands in for it.
  window.setBackdrop(draw::theme::frostFill, presence::kHomeCornerRadius);
}

PillView::PillView(GtkScreens& screens)
    : window_(CanvasWindow::Kind::kPanel, screens, presence::GlowPill::kCanvasWidth,
              presence::GlowPill::kCanvasHeight),
      entry_(gtk_entry_new()),
      send_(gtk_button_new()) {
  gtk_entry_set_has_frame(GTK_ENTRY(entry_), FALSE);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Ask Orvanel\u2026");
  gtk_widget_set_halign(entry_, GTK_ALIGN_START);
  gtk_widget_set_valign(entry_, GTK_ALIGN_START);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "entry { background: transparent; border: none; box-shadow: none; "
                                       "color: transparent; caret-color: #23206B; font: 14px 'DejaVu Sans'; "
                                       "min-height: 0; padding: 0; }",
                                  -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(entry_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  if (AtkObject* accessible = gtk_widget_get_accessible(entry_)) atk_object_set_name(accessible, "Type a request");
  gtk_overlay_add_overlay(GTK_OVERLAY(window_.overlay()), entry_);
  // The send button stands over the drawn one: it draws nothing itself, and a click leaves
  // the focus in the field.
  gtk_widget_set_halign(send_, GTK_ALIGN_START);
  gtk_widget_set_valign(send_, GTK_ALIGN_START);
  gtk_widget_set_focus_on_click(send_, FALSE);
  gtk_button_set_relief(GTK_BUTTON(send_), GTK_RELIEF_NONE);
  GtkCssProvider* clear = gtk_css_provider_new();
  gtk_css_provider_load_from_data(clear, "button { background: transparent; border: none; box-shadow: none; "
                                         "min-width: 0; min-height: 0; padding: 0; outline: none; }",
                                  -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(send_), GTK_STYLE_PROVIDER(clear),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(clear);
  gtk_widget_set_size_request(send_, 26, 26);
  if (AtkObject* accessible = gtk_widget_get_accessible(send_)) {
    atk_object_set_name(accessible, "Send request");
    atk_object_set_description(accessible, "Send request");
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(window_.overlay()), send_);
  g_signal_connect(send_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* view = static_cast<PillView*>(self);
                     if (view->pill_) view->pill_->sendTypedRequest();
                   }),
                   this);
  // Typing tools and input methods that bind a character to a spare key code unbind it again
  // right after the key event; GDK reads the keyboard map only when it handles the event, so
  // a busy main loop would find the code empty and lose the character.
  GdkDisplay* display = gtk_widget_get_display(entry_);
  if (GDK_IS_X11_DISPLAY(display)) {
    keySymbols_ = platform::input::x11::X11KeySymbolLog::acquire(gdk_display_get_name(display));
  }
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent* e, gpointer self) -> gboolean {
                     return keyPressed(w, e, self);
                   }),
                   this);
  g_signal_connect(entry_, "key-release-event", G_CALLBACK(+[](GtkWidget*, GdkEvent* e, gpointer self) -> gboolean {
                     static_cast<PillView*>(self)->restoreSymbol(e);
                     return FALSE;
                   }),
                   this);
  g_signal_connect(entry_, "changed", G_CALLBACK(+[](GtkEditable* w, gpointer self) {
                     changed(GTK_WIDGET(w), self);
                   }),
                   this);
}

PillView::~PillView() {
  g_signal_handlers_disconnect_by_data(entry_, this);
  g_signal_handlers_disconnect_by_data(send_, this);
}

void PillView::attach(presence::GlowPill& pill) {
  pill_ = &pill;
  // A busy loop dispatches key events before it draws a frame: the field must take the
  // focus as it opens, not at the next frame, or the keys typed meanwhile are lost.
  pill.onTypingChanged = [this] { syncEntry(); };
  window_.setCanvas([&pill] { return &pill.canvas(); }, [&pill] { return pill.presentedAlpha(); },
                    pill.clock());
  window_.paintWithStoredPictures([&pill] { return pill.movingLayers(); });
  // On the window's content, which ticks while the window is mapped (the entry is hidden
  // until typing opens).
  gtk_widget_add_tick_callback(
      window_.overlay(), +[](GtkWidget*, GdkFrameClock*, gpointer self) -> gboolean {
        static_cast<PillView*>(self)->syncEntry();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  syncEntry();
}

void PillView::syncEntry() {
  if (!pill_) return;
  if (!pill_->isTyping()) {
    if (gtk_widget_get_visible(entry_)) gtk_widget_hide(entry_);
    if (gtk_widget_get_visible(send_)) gtk_widget_hide(send_);
    return;
  }
  // The field's frame, in the window's coordinates (y down).
  const draw::Rect pill = pill_->pillFrame();
  const double top = presence::GlowPill::kCanvasHeight - (pill.y + pill.height);
  const int x = static_cast<int>(pill.x + 41);
  const int y = static_cast<int>(top + pill.height / 2 - 9.5);
  gtk_widget_set_margin_start(entry_, x);
  gtk_widget_set_margin_top(entry_, y);
  gtk_widget_set_size_request(entry_, static_cast<int>(pill.width - 90), 19);
  const draw::Rect button = pill_->sendFrame();
  gtk_widget_set_margin_start(send_, static_cast<int>(pill.x + button.x));
  gtk_widget_set_margin_top(send_, static_cast<int>(top + pill.height - (button.y + button.height)));
  if (!gtk_widget_get_visible(send_)) gtk_widget_show(send_);
  if (!gtk_widget_get_visible(entry_)) {
    syncing_ = true;
    gtk_entry_set_text(GTK_ENTRY(entry_), pill_->fieldText().c_str());
    syncing_ = false;
    gtk_widget_show(entry_);
    gtk_widget_grab_focus(entry_);
  }
}

int PillView::keyPressed(GtkWidget*, void* eventPointer, void* selfPointer) {
  auto* self = static_cast<PillView*>(selfPointer);
  auto* event = static_cast<GdkEventKey*>(eventPointer);
  self->restoreSymbol(event);
  if (!self->pill_) return FALSE;
  const char* command = nullptr;
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) command = "insertNewline:";
  if (event->keyval == GDK_KEY_Escape) command = "cancelOperation:";
  if (!command) return FALSE;
  return self->pill_->control(command) ? TRUE : FALSE;
}

void PillView::restoreSymbol(void* eventPointer) const {
  auto* event = static_cast<GdkEventKey*>(eventPointer);
  if (!keySymbols_) return;
  // The log's thread is at most a few events behind the server; the wait is bounded.
  const std::optional<platform::input::x11::KeySymbolsAt> then = keySymbols_->history().take(
      event->hardware_keycode, event->type == GDK_KEY_PRESS, event->time, std::chrono::milliseconds(200));
  if (!then) return;
  // GDK's symbol stands unless the key's map changed since the event (GDK then read the new
  // one, or none): its own reading also knows the modifiers the log does not follow.
  guint* keyvals = nullptr;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint now = 0;
  if (gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                         event->hardware_keycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count; ++i) {
      if (keys[i].group == event->group && keys[i].level == 0) now = keyvals[i];
    }
    g_free(keys);
    g_free(keyvals);
  }
  const bool lost = event->keyval == GDK_KEY_VoidSymbol || event->keyval == 0;
  if (!lost && then->symbol(event->group, false) == now) return;
  const unsigned long symbol = then->symbol(event->group, (event->state & GDK_SHIFT_MASK) != 0);
  if (symbol == 0) return;
  event->keyval = static_cast<guint>(symbol);
  // The event's text, which GTK still reads in places, follows the symbol.
  const gunichar character = gdk_keyval_to_unicode(event->keyval);
  g_free(event->string);
  gchar text[8] = {};
  const gint length = character != 0 && !g_unichar_iscntrl(character) ? g_unichar_to_utf8(character, text) : 0;
  event->string = g_strndup(text, length);
  event->length = length;
}

void PillView::changed(GtkWidget* widget, void* selfPointer) {
  auto* self = static_cast<PillView*>(selfPointer);
  if (self->syncing_ || !self->pill_) return;
  self->pill_->setFieldText(gtk_entry_get_text(GTK_ENTRY(widget)));
}

ReduceMotionSetting::ReduceMotionSetting(std::function<void(bool)> apply) : apply_(std::move(apply)) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  changed(settings, nullptr, this);
  handler_ = g_signal_connect(settings, "notify::gtk-enable-animations",
                              G_CALLBACK(+[](GObject* s, GParamSpec* p, gpointer self) { changed(s, p, self); }), this);
}

ReduceMotionSetting::~ReduceMotionSetting() {
  if (handler_) g_signal_handler_disconnect(gtk_settings_get_default(), handler_);
}

void ReduceMotionSetting::changed(void* settings, void*, void* selfPointer) {
  gboolean enabled = TRUE;
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  static_cast<ReduceMotionSetting*>(selfPointer)->apply_(!enabled);
}

}  // namespace orvanel::app::gtk
