// Draws the teaching card with cairo and Pango. The model keeps frames with the origin at
// the bottom left; `flipped` turns them into the canvas's top-left coordinates, the one
// place where that happens.
#include "app/teach/teach_card_view.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "app/draw/layer.h"
#include "app/draw/text_layout.h"

namespace orvanel::app {
namespace {

// Paints the card model onto a cairo context, back to front, and offers the same drawing as a PNG
// or a loader image. `drawTeachCard` clears the canvas, lays the rounded background and hands the
// list, the bar and the loader to their own helpers. Text for both drawing and measuring is set up
// by `makeLayout`, so the sizes the layout code asks for come from the fonts that are drawn. The
// field and the loader's content can be left out by flags, and two functions return the places
// they occupy.
struct Rgba {
  double r, g, b, a;
};

constexpr Rgba kHud{0x1E / 255.0, 0x1E / 255.0, 0x1E / 255.0, 0.86};
constexpr Rgba kRed{1.0, 0x3B / 255.0, 0x30 / 255.0, 1};
constexpr Rgba kBadgeRed{1.0, 0.23, 0.19, 0.92};
constexpr Rgba kOrange{1.0, 0x9F / 255.0, 0x0A / 255.0, 1};
constexpr Rgba kAccent{0x0A / 255.0, 0x84 / 255.0, 1.0, 1};
constexpr Rgba kLabel{1, 1, 1, 0.85};
constexpr Rgba kSecondary{1, 1, 1, 0.55};
constexpr Rgba kTertiary{1, 1, 1, 0.25};
constexpr Rgba kWhite{1, 1, 1, 1};

// Replaces the alpha instead of multiplying it; a caller that wants to keep the colour's own alpha
// has to multiply it in, as `drawPixelLoader` does.
Rgba withAlpha(Rgba c, double a) { return {c.r, c.g, c.b, a}; }

void setColor(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// `height` is that of the space the frame lies in. In a card 250 high a frame with y = 34 and
// height 18 lands at 250 - 34 - 18 = 198. Applying it twice gives the first frame back.
Rect flipped(const Rect& r, double height) { return {r.x, height - r.y - r.height, r.width, r.height}; }

// Only builds the path; the caller fills, strokes or clips it. The radius is held to half the
// shorter side, so a radius of 12 on a frame 22 high becomes 11 and gives round ends. Starting a
// new sub-path prevents a line from an earlier current point to the first arc, and cairo joins the
// arcs with the straight sides.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  radius = std::min({radius, r.width / 2, r.height / 2});
  const double x = r.x, y = r.y, w = r.width, h = r.height;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void fillRounded(cairo_t* cr, const Rect& r, double radius, Rgba color) {
  roundedRect(cr, r, radius);
  setColor(cr, color);
  cairo_fill(cr);
}

// The caller owns the layout and must release it with `g_object_unref`.
PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const TextStyle& style) {
  PangoWeight weight = PANGO_WEIGHT_NORMAL;
  switch (style.weight) {
    case FontWeight::kRegular:
      weight = PANGO_WEIGHT_NORMAL;
      break;
    case FontWeight::kMedium:
      weight = PANGO_WEIGHT_MEDIUM;
      break;
    case FontWeight::kSemibold:
      weight = PANGO_WEIGHT_SEMIBOLD;
      break;
    case FontWeight::kBold:
      weight = PANGO_WEIGHT_BOLD;
      break;
  }
  return draw::newTextLayout(cr, text, style.monospace ? draw::kMonospaceFamily : draw::kSansFamily,
                                 weight, style.size);
}

// Runs `use` with a layout on a scratch surface.
template <typename Use>
double measure(const std::string& text, const TextStyle& style, Use use) {
  // One pixel is enough, since the text is laid out but never drawn. The surface, context and
  // layout live for this call only, so `use` has to return a plain number and keep no hold on the
  // layout.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = makeLayout(cr, text, style);
  const double value = use(layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return value;
}

enum class Align { kLeft, kCenter };

// Text in a frame: `lines` lines at most, wrapped by words and cut with an ellipsis.
void drawText(cairo_t* cr, const std::string& text, const TextStyle& style, Rgba color, const Rect& frame,
              int lines = 1, Align align = Align::kLeft, bool centerVertically = false) {
  // A narrow frame less its padding can reach zero or below, and Pango takes a negative width as
  // no limit at all, which would switch off the wrapping and the ellipsis.
  if (text.empty() || frame.width <= 0) return;
  PangoLayout* layout = makeLayout(cr, text, style);
  pango_layout_set_width(layout, static_cast<int>(frame.width * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  if (lines > 1) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Pango reads a negative height as a number of lines per paragraph, not as a size. With one
    // line the layout keeps its default of -1, which means the same for a single line.
    pango_layout_set_height(layout, -lines);
  }
  pango_layout_set_alignment(layout, align == Align::kCenter ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double y = frame.y;
  if (centerVertically) y += (frame.height - double(logical.height) / PANGO_SCALE) / 2;
  cairo_save(cr);
  // Two points of slack above and below spare the ascenders and descenders of a line slightly
  // taller than its frame. The sides get none, so nothing reaches a neighbour there.
  cairo_rectangle(cr, frame.x, frame.y - 2, frame.width, frame.height + 4);
  cairo_clip(cr);
  setColor(cr, color);
  cairo_move_to(cr, frame.x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

// `inset` is the distance from the frame's edges to the ends of the strokes: in a square of 24, an
// inset of 8.5 leaves a cross 7 wide, plus the round caps.
void drawXmark(cairo_t* cr, const Rect& r, double inset, Rgba color, double width) {
  cairo_save(cr);
  setColor(cr, color);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, r.x + inset, r.y + inset);
  cairo_line_to(cr, r.x + r.width - inset, r.y + r.height - inset);
  cairo_move_to(cr, r.x + r.width - inset, r.y + inset);
  cairo_line_to(cr, r.x + inset, r.y + r.height - inset);
  cairo_stroke(cr);
  cairo_restore(cr);
}

Rgba listColor(ListColor color) {
  switch (color) {
    case ListColor::kLabel:
      return kLabel;
    case ListColor::kSecondary:
      return kSecondary;
    case ListColor::kTertiary:
      return kTertiary;
    case ListColor::kOrange:
      return kOrange;
    case ListColor::kAccent:
      return kAccent;
    case ListColor::kSeparator:
      // The two factors give a white of 5% opacity.
      return withAlpha(kWhite, 0.1 * 0.5);
  }
  return kLabel;
}

void drawSkillList(cairo_t* cr, const SkillList& list, const Rect& frame) {
  cairo_save(cr);
  cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
  cairo_clip(cr);
  // After this shift the items' frames can be used as they are: the list counts from its top left
  // with y down, as the canvas does, so no flipping is needed. The clip set before it cuts
  // whatever runs past the frame.
  cairo_translate(cr, frame.x, frame.y);
  for (const SkillListItem& item : list.items()) {
    const Rect& r = item.frame;
    switch (item.kind) {
      case SkillListItem::Kind::kChip:
        fillRounded(cr, r, 6, withAlpha(kAccent, 0.16));
        // Takes off the 12 points that `SkillList::chipWidth` added. A chip held to its share of
        // the row is narrower than that, and its text ends in an ellipsis.
        drawText(cr, item.text, item.style, kAccent, {r.x + 6, r.y + 2, r.width - 12, 16});
        break;
      case SkillListItem::Kind::kNumber:
        // The fill or stroke before each arc has emptied the path, so no line leads from an
        // earlier shape to the circle. The radius of 9 fills the 18-point frame.
        cairo_arc(cr, r.x + r.width / 2, r.y + r.height / 2, 9, 0, 2 * M_PI);
        setColor(cr, withAlpha(kWhite, 0.1));
        cairo_fill(cr);
        drawText(cr, item.text, item.style, kSecondary, r, 1, Align::kCenter, true);
        break;
      case SkillListItem::Kind::kSeparator:
        setColor(cr, listColor(item.color));
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_fill(cr);
        break;
      case SkillListItem::Kind::kSymbol: {
        const Rgba color = listColor(item.color);
        // The item's text selects the drawing and is not shown itself; any other name gets the
        // bulb.
        if (item.text == "questionmark.circle.fill") {
          cairo_arc(cr, r.x + 8, r.y + 8, 6.5, 0, 2 * M_PI);
          setColor(cr, color);
          cairo_fill(cr);
          drawText(cr, "?", {10, FontWeight::kBold, false}, {0.1, 0.1, 0.1, 1}, r, 1, Align::kCenter, true);
        } else {
          // A bulb: a ring over a short base.
          setColor(cr, color);
          cairo_set_line_width(cr, 1.3);
          // The ring ends at 6.5 + 4.5 = 11 below the frame's top and the base spans 12 to 14.5,
          // so both stay within the 16-point frame.
          cairo_arc(cr, r.x + 8, r.y + 6.5, 4.5, 0, 2 * M_PI);
          cairo_stroke(cr);
          cairo_rectangle(cr, r.x + 6, r.y + 12, 4, 2.5);
          cairo_fill(cr);
        }
        break;
      }
      // Headers, the "needs" label, steps, questions and facts differ only in the style, colour
      // and line limit that the item carries.
      default:
        drawText(cr, item.text, item.style, listColor(item.color), r, item.maxLines);
        break;
    }
  }
  cairo_restore(cr);
}

// A solid pill is white with dark content, the other kind has a fully transparent fill and white
// content. Without a title the glyph stands alone, with no trailing blank that would push it off
// centre.
void drawPill(cairo_t* cr, const Rect& r, const std::string& glyph, const std::string& title, bool solid) {
  fillRounded(cr, r, 12, solid ? kWhite : Rgba{1, 1, 1, 0});
  const Rgba content = solid ? Rgba{0.08, 0.08, 0.08, 1} : kWhite;
  const std::string text = title.empty() ? glyph : glyph + " " + title;
  drawText(cr, text, {12.5, FontWeight::kMedium, false}, content, r, 1, Align::kCenter, true);
}

// `frame` is already in canvas coordinates, while the controls' frames still have to be turned
// over within the bar, which `place` does. The busy row's two frames are written in the bar's
// coordinates too and take the same way.
void drawImproveBar(cairo_t* cr, const ImproveBar& bar, const Rect& frame, bool drawField) {
  fillRounded(cr, frame, bar.cornerRadius(), withAlpha(kWhite, 0.07));
  auto at = [&](ImproveBar::Control control) { return bar.frameOf(control); };
  // The bar's own frames count from its bottom left.
  auto place = [&](const Rect& r) { return Rect{frame.x + r.x, frame.y + frame.height - r.y - r.height, r.width, r.height}; };
  using C = ImproveBar::Control;
  switch (bar.state()) {
    case ImproveBar::State::kChoice:
      drawPill(cr, place(at(C::kKeep)), "✓", "Keep", true);
      drawPill(cr, place(at(C::kImprove)), "✦", "Improve", false);
      break;
    case ImproveBar::State::kRequest: {
      drawPill(cr, place(at(C::kCancel)), "✕", "", false);
      drawPill(cr, place(at(C::kSend)), "↑", "", true);
      // Without `drawField` the text area stays empty while both buttons are still drawn;
      // `teachCardFieldFrame` gives the same area to whoever puts a field there.
      if (drawField) {
        const bool empty = bar.text().empty();
        drawText(cr, empty ? "What should change?" : bar.text(), {12.5, FontWeight::kRegular, false},
                 empty ? kTertiary : kLabel, place(at(C::kField)));
      }
      break;
    }
    case ImproveBar::State::kBusy: {
      const Rect spinner = place({12, (frame.height - 16) / 2, 16, 16});
      cairo_save(cr);
      setColor(cr, kSecondary);
      cairo_set_line_width(cr, 2);
      // Three quarters of a circle at a fixed angle, so repeated drawing gives a still picture.
      cairo_arc(cr, spinner.x + 8, spinner.y + 8, 6, 0, 1.5 * M_PI);
      cairo_stroke(cr);
      cairo_restore(cr);
      // Starts 6 points after the spinner, which ends at 28, and is 46 narrower than the bar: 34
      // on the left and 12 on the right.
      drawText(cr, "Improving…", {12.5, FontWeight::kRegular, false}, kSecondary,
               place({34, (frame.height - 16) / 2, frame.width - 46, 16}));
      break;
    }
  }
}

// The loader's view within its pill.
Rect loaderView(const Rect& pill) { return {pill.x + 9, pill.y + 2, 260, 22}; }

// With `content` false just the dark pill is painted, leaving the squares and the text to a view
// that draws the loader by itself.
void drawLoader(cairo_t* cr, const PixelLoader& loader, const Rect& pill, bool content) {
  fillRounded(cr, pill, 13, {0, 0, 0, 0.62});
  if (content) drawPixelLoader(cr, loader, loaderView(pill));
}

Rgba rgba(const draw::Color& c) { return {c.r, c.g, c.b, c.a}; }

// The shimmer's colour at `offset` along the text: the band's three stops, the outer
// colour beyond them.
draw::Color shimmerColorAt(const std::array<double, 3>& stops, const std::array<draw::Color, 3>& colors,
                               double offset) {
  // Outside the band the nearest end colour holds. Within it the two neighbouring stops are
  // blended: with stops 0.2, 0.5 and 0.8, an offset of 0.35 lies halfway between the first and the
  // second colour.
  if (offset <= stops[0]) return colors[0];
  if (offset >= stops[2]) return colors[2];
  const std::size_t i = offset < stops[1] ? 0 : 1;
  const double span = stops[i + 1] - stops[i];
  const double t = span > 0 ? (offset - stops[i]) / span : 1;
  const draw::Color a = colors[i], b = colors[i + 1];
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace

// `view` has its origin at the top left. The loader's text and counter frames are added to it
// without flipping, so they count downwards from the view's top, unlike the card's own frames.
void drawPixelLoader(cairo_t* cr, const PixelLoader& loader, const Rect& view) {
  const double top = view.y + (view.height - PixelLoader::kGrid) / 2;
  const Rgba cell = rgba(loader.cellColor());
  for (int i = 0; i < 9; ++i) {
    // Cells are numbered row by row from the top: cell 5 is in row 1, column 2.
    const int row = i / 3, column = i % 3;
    roundedRect(cr, {view.x + PixelLoader::kPitch * column, top + PixelLoader::kPitch * row, PixelLoader::kCell,
                     PixelLoader::kCell},
                1);
    // The cell's opacity scales the colour's own alpha, so a colour that is already translucent
    // stays so at full opacity.
    setColor(cr, withAlpha(cell, cell.a * loader.cellOpacity(i)));
    cairo_fill(cr);
  }
  // The text is only the mask of the shimmer's gradient.
  const Rect text = loader.textFrame();
  if (!loader.text().empty() && text.width > 0) {
    cairo_save(cr);
    // Collects the text on a layer of its own, from which only the alpha is used later. The black
    // of the glyphs never shows, but it has to be opaque for the gradient to come through in full.
    cairo_push_group(cr);
    PangoLayout* layout = makeLayout(cr, loader.text(), {13, FontWeight::kMedium, false});
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, view.x + text.x + 1, view.y + text.y + 1);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    cairo_pattern_t* band = cairo_pattern_create_linear(view.x + text.x, 0, view.x + text.x + text.width, 0);
    const std::array<double, 3> stops = loader.shimmerLocations();
    const std::array<draw::Color, 3> colors = loader.shimmerColors();
    // The band may lie partly outside the text, and a gradient stop has to be between 0 and 1. The
    // colours at both ends are therefore computed, and only stops strictly inside are added. Stops
    // of -0.2, 0.1 and 0.4 give the offsets 0, 0.1, 0.4 and 1, where offset 0 is already two
    // thirds of the way to the middle colour.
    std::vector<double> offsets{0, 1};
    for (double stop : stops) {
      if (stop > 0 && stop < 1) offsets.push_back(stop);
    }
    std::sort(offsets.begin(), offsets.end());
    for (double offset : offsets) {
      const draw::Color c = shimmerColorAt(stops, colors, offset);
      cairo_pattern_add_color_stop_rgba(band, offset, c.r, c.g, c.b, c.a);
    }
    cairo_set_source(cr, band);
    // Paints the gradient through the glyphs' alpha. Both patterns belong to this function and are
    // released right after it.
    cairo_mask(cr, mask);
    cairo_pattern_destroy(band);
    cairo_pattern_destroy(mask);
    cairo_restore(cr);
  }
  const Rect counter = loader.counterFrame();
  drawText(cr, loader.counterText(), {12, FontWeight::kRegular, false}, rgba(loader.tertiaryColor()),
           {view.x + counter.x, view.y + counter.y, counter.width, counter.height});
}

std::shared_ptr<draw::Image> renderPixelLoader(const PixelLoader& loader, double width, double height,
                                                   double scale) {
  // Points become pixels, rounded up so that no partial pixel is lost: 260 by 22 at scale 2 gives
  // 520 by 44. An empty size still yields a surface of one pixel.
  const int w = static_cast<int>(std::ceil(width * scale)), h = static_cast<int>(std::ceil(height * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // Cairo reports a failed creation through a surface in an error state, not a null pointer, so
    // it is destroyed like any other. The caller gets null.
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto image = std::make_shared<draw::Image>(surface);
  cairo_t* cr = cairo_create(surface);
  // From here on the drawing code works in points, whatever the scale.
  cairo_scale(cr, scale, scale);
  drawPixelLoader(cr, loader, {0, 0, width, height});
  cairo_destroy(cr);
  // Completes pending drawing before the pixels are read from the surface directly.
  cairo_surface_flush(surface);
  return image;
}

// No width is set on the layout, so the text does not wrap. The result can be fractional;
// `SkillList` rounds it up so that a frame is not a fraction too narrow for its text.
double PangoTextMeasurer::width(const std::string& text, const TextStyle& style) const {
  return measure(text, style, [](PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return double(logical.width) / PANGO_SCALE;
  });
}

double PangoTextMeasurer::height(const std::string& text, const TextStyle& style, double width) const {
  return measure(text, style, [width](PangoLayout* layout) {
    // A step's text width can turn negative in a very narrow list: at w = 30 it is 30 - 26 - 18 =
    // -14. Passed on, that would switch wrapping off and report one line; held to 1 it gives a
    // tall result instead.
    pango_layout_set_width(layout, static_cast<int>(std::max(1.0, width) * PANGO_SCALE));
    // The same wrap mode as in `drawText`, so that measured and drawn lines break alike. No line
    // limit or ellipsis is set, so the full height is counted.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return double(logical.height) / PANGO_SCALE;
  });
}

// Turns over twice: the bar within the card, then the field within the bar. With the bar at y =
// 200 and 40 high, a field at 11.5 and 17 high lands at 200 + 40 - 11.5 - 17 = 211.5. It has to
// agree with `place` in `drawImproveBar`, or the field would sit off the spot drawn for it.
Rect teachCardFieldFrame(const TeachCard& card) {
  const Rect bar = flipped(card.frameOf(TeachCard::Element::kImproveBar), card.height());
  const Rect field = card.improveBar().frameOf(ImproveBar::Control::kField);
  return {bar.x + field.x, bar.y + bar.height - field.y - field.height, field.width, field.height};
}

// Shares `loaderView` with `drawLoader`, so content drawn separately falls on the same place
// within the pill.
Rect teachCardLoaderFrame(const TeachCard& card) {
  return loaderView(flipped(card.frameOf(TeachCard::Element::kLoader), card.height()));
}

void drawTeachCard(cairo_t* cr, const TeachCard& card, bool drawField, bool drawLoaderContent) {
  using E = TeachCard::Element;
  const double h = card.height();
  auto frame = [&](E element) { return flipped(card.frameOf(element), h); };
  cairo_save(cr);
  // The source operator overwrites the canvas with transparency, where the usual one would leave
  // old pixels unchanged. Without it the last picture would show through the translucent
  // background and in the corners outside the rounding.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  const Rect whole{0, 0, TeachCard::kWidth, h};
  fillRounded(cr, whole, 16, kHud);
  roundedRect(cr, whole, 16);
  // Holds until the restore at the end, so no element can paint into the card's rounded corners.
  cairo_clip(cr);

  if (card.visible(E::kShot)) {
    const Rect shot = frame(E::kShot);
    // The black backing and the picture are gathered in a group and faded as one by `shotAlpha`.
    // Faded separately, the backing would shimmer through the picture.
    cairo_push_group(cr);
    fillRounded(cr, shot, 8, {0, 0, 0, 0.85});
    // An image without a surface or with an empty size is passed over, which also keeps the scale
    // below from dividing by zero; the placeholder text, when there is one, takes its place.
    if (const auto& image = card.shot(); image && image->surface() && image->width() > 0 && image->height() > 0) {
      cairo_save(cr);
      roundedRect(cr, shot, 8);
      cairo_clip(cr);
      // The smaller ratio fits the whole picture in and the rest stays black. A frame of 1920 by
      // 1080 in 272 by 170 is scaled by 0.1417 to 272 by 153, with 8.5 free above and below.
      const double f = std::min(shot.width / image->width(), shot.height / image->height());
      const double w = image->width() * f, ih = image->height() * f;
      cairo_translate(cr, shot.x + (shot.width - w) / 2, shot.y + (shot.height - ih) / 2);
      cairo_scale(cr, f, f);
      cairo_set_source_surface(cr, image->surface(), 0, 0);
      // The filter belongs to the current source pattern, so it can be set only after the source.
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_restore(cr);
    } else if (const std::optional<std::string> placeholder = card.shotPlaceholder()) {
      drawText(cr, *placeholder, {12, FontWeight::kRegular, false}, kSecondary,
               {shot.x + 12, shot.y, shot.width - 24, shot.height}, 2, Align::kCenter, true);
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, card.shotAlpha());
  }
  if (card.visible(E::kBadge)) {
    const Rect badge = frame(E::kBadge);
    fillRounded(cr, badge, 11, kBadgeRed);
    const Rect text = card.badgeTextFrame();
    // The text frame counts from the badge's bottom left, so it is turned over within the badge
    // and not within the card.
    drawText(cr, card.badge(), TeachCard::kBadgeStyle, kWhite,
             {badge.x + text.x, badge.y + badge.height - text.y - text.height, text.width, text.height});
  }
  if (card.visible(E::kLoader)) drawLoader(cr, card.loader(), frame(E::kLoader), drawLoaderContent);
  if (card.visible(E::kHand)) {
    const Rect hand = frame(E::kHand);
    fillRounded(cr, hand, 16, withAlpha(kOrange, 0.22));
    // The line is 2 wide and centred on its path; moved in by 1, its outer edge meets the edge of
    // the fill.
    roundedRect(cr, {hand.x + 1, hand.y + 1, hand.width - 2, hand.height - 2}, 15);
    setColor(cr, kOrange);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }

  drawText(cr, card.title(), {13, FontWeight::kSemibold, false}, kLabel, frame(E::kTitle));
  if (card.visible(E::kDetail)) {
    // The model grows the frame along with `detailLines`, so the limit passed on has to be that
    // same number.
    drawText(cr, card.detail(), TeachCard::kDetailStyle, kSecondary, frame(E::kDetail), card.detailLines());
  }
  if (card.visible(E::kEnd)) {
    const Rect end = frame(E::kEnd);
    fillRounded(cr, end, 7, kRed);
    drawText(cr, "End", {11, FontWeight::kMedium, false}, kWhite, end, 1, Align::kCenter, true);
  }
  if (card.visible(E::kRetry)) {
    const Rect retry = frame(E::kRetry);
    fillRounded(cr, retry, 7, withAlpha(kWhite, 0.16));
    drawText(cr, "Try again", {11, FontWeight::kMedium, false}, kWhite, retry, 1, Align::kCenter, true);
  }
  // No visibility test is needed: an empty list of options draws nothing.
  for (const TeachCard::OptionButton& option : card.options()) {
    const Rect r = flipped(option.frame, h);
    fillRounded(cr, r, 7, withAlpha(kWhite, 0.12));
    drawText(cr, option.title, {12.5, FontWeight::kMedium, false}, kLabel, {r.x + 10, r.y, r.width - 20, r.height}, 1,
             Align::kLeft, true);
  }
  if (card.visible(E::kSkillList)) drawSkillList(cr, card.skillList(), frame(E::kSkillList));
  if (card.visible(E::kImproveBar)) drawImproveBar(cr, card.improveBar(), frame(E::kImproveBar), drawField);

  // Comes last so that it lies above everything else, and is drawn in every mode without a
  // visibility test.
  const Rect dismiss = frame(E::kDismiss);
  cairo_arc(cr, dismiss.x + 12, dismiss.y + 12, 12, 0, 2 * M_PI);
  setColor(cr, {0, 0, 0, 0.62});
  cairo_fill(cr);
  // Half a point inside the disc, so the 1-point ring ends exactly at the disc's edge.
  cairo_arc(cr, dismiss.x + 12, dismiss.y + 12, 11.5, 0, 2 * M_PI);
  setColor(cr, withAlpha(kWhite, 0.28));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  drawXmark(cr, dismiss, 8.5, kWhite, 1.8);
  cairo_restore(cr);
}

// Writes one pixel per point, with a fractional height rounded up, so 250.5 becomes 251. False
// means that the surface could not be made or the file could not be written.
bool writeTeachCardPNG(const TeachCard& card, const std::string& path) {
  const int width = static_cast<int>(std::ceil(TeachCard::kWidth));
  const int height = static_cast<int>(std::ceil(card.height()));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  drawTeachCard(cr, card);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // The result is kept first, so the surface is released whether or not the write succeeded.
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace orvanel::app
