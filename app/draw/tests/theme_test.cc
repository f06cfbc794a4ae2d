// The palette's values and the glass's two looks, its fallbacks and its weak hold on the host.
#include "app/draw/theme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvanel::app::draw {
namespace {

void expectColor(const Color& actual, const Color& expected) {
  // The tolerance is far below one channel step (1/255, about 0.0039), so a byte that is off by
  // one still fails.
  EXPECT_NEAR(actual.r, expected.r, 1e-4);
  EXPECT_NEAR(actual.g, expected.g, 1e-4);
  EXPECT_NEAR(actual.b, expected.b, 1e-4);
  EXPECT_NEAR(actual.a, expected.a, 1e-4);
}

TEST(Theme, EveryNamedColourHasItsValue) {
  // The expected channels are written as decimal bytes rather than through `theme::color`, so a
  // mistake in its shifts can't cancel itself out here.
  const Color inkRGB{35 / 255.0, 32 / 255.0, 107 / 255.0, 1};
  const struct {
    const char* name;
    Color expected;
  } cases[] = {
      {"ink", inkRGB},
      {"ink2", inkRGB.withAlpha(0.72)},
      {"ink3", inkRGB.withAlpha(0.5)},
      {"ink4", inkRGB.withAlpha(0.32)},
      {"line", inkRGB.withAlpha(0.1)},
      {"frostFill", {1, 1, 1, 0.42}},
      {"rim", {1, 1, 1, 0.88}},
      {"shadow", {61 / 255.0, 123 / 255.0, 1, 0.1}},
      {"rec", {1, 75 / 255.0, 67 / 255.0, 1}},
      {"ok", {47 / 255.0, 191 / 255.0, 113 / 255.0, 1}},
      {"floatingShadow", {40 / 255.0, 20 / 255.0, 60 / 255.0, 1}},
  };
  // This stops the test before the loop, which indexes both arrays with the same `i` and would
  // otherwise read past the shorter one.
  ASSERT_EQ(std::size(theme::kPalette), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Wrapping the name in a string compares the characters, not the two pointers.
    EXPECT_EQ(std::string(theme::kPalette[i].name), cases[i].name);
    expectColor(theme::kPalette[i].color, cases[i].expected);
  }
}

TEST(Theme, ColorSplitsTheHexValueIntoChannels) {
  EXPECT_EQ(theme::color(0x2FBF71, 1), theme::ok);
  // The three bytes differ, so swapped channels would show: 0xFF gives 1, 0x00 gives 0 and 0x80
  // gives 128/255.
  expectColor(theme::color(0xFF0080, 0.25), {1, 0, 128 / 255.0, 0.25});
  expectColor(theme::color(0xFFFFFFFF, 1), {1, 1, 1, 1});  // bits above the 24 are ignored
}

// The host gets its frame before a test builds the glass, because the glass's constructor lays
// itself out from the host's bounds. It is a shared pointer so that a test can let go of it.
class GlassTest : public testing::Test {
 protected:
  std::shared_ptr<Layer> host = std::make_shared<Layer>("host");
  GlassTest() { host->setFrame({0, 0, 300, 44}); }
};

TEST_F(GlassTest, CollapsingHidesTheMaterialRimAndLineAndTogglesBack) {
  FloatingGlass glass(host);
  glass.layout({0, 0, 300, 44}, std::nullopt, std::nullopt, 22, true);
  EXPECT_TRUE(glass.effect().hidden);
  EXPECT_TRUE(glass.rim().hidden);
  EXPECT_TRUE(glass.bottom().hidden);
  // Two equal opaque stops turn the gradient into a flat black fill, so the tint layer alone
  // paints the collapsed shape.
  EXPECT_EQ(glass.tint().gradient->colors, (std::vector<Color>{{0, 0, 0, 1}, {0, 0, 0, 1}}));
  EXPECT_EQ(host->shadow.opacity, 0);
  EXPECT_EQ(glass.contact().shadow.opacity, 0);

  // The same glass is laid out again, so a property that `layout` wrote only when collapsing would
  // stay stuck and fail below.
  glass.layout({0, 0, 300, 44}, std::nullopt, std::nullopt, 22, false);
  EXPECT_FALSE(glass.effect().hidden);
  EXPECT_FALSE(glass.rim().hidden);
  EXPECT_FALSE(glass.bottom().hidden);
  EXPECT_EQ(glass.tint().gradient->colors, (std::vector<Color>{{1, 1, 1, 0.72}, {1, 1, 1, 0.62}}));
  EXPECT_EQ(host->shadow.opacity, 0.18);
  EXPECT_EQ(glass.contact().shadow.opacity, 0.1);
  expectColor(host->shadow.color, theme::floatingShadow);
  EXPECT_EQ(host->shadow.radius, 15);
  EXPECT_EQ(host->shadow.offset.y, -12);
  EXPECT_EQ(glass.contact().shadow.radius, 1.5);
  EXPECT_EQ(glass.contact().shadow.offset.y, -1);
}

TEST_F(GlassTest, BottomLineSpansTheEdgeBetweenTheCornersOrNothing) {
  const struct {
    // The line starts at the radius and is as wide as the bounds less two radii: 300 − 44 = 256
    // and 40 − 40 = 0. For 30 with radius 20 the result is −10, which must be clamped to 0.
    double width, radius, lineX, lineWidth;
  } cases[] = {{300, 22, 22, 256}, {40, 20, 20, 0}, {30, 20, 20, 0}, {100, 0, 0, 100}};
  FloatingGlass glass(host);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    glass.layout({0, 0, c.width, 44}, std::nullopt, std::nullopt, c.radius);
    const Rect line = glass.bottom().frame();
    EXPECT_EQ(line.x, c.lineX);
    EXPECT_EQ(line.y, 0);
    EXPECT_EQ(line.width, c.lineWidth);
    EXPECT_EQ(line.height, 1);
  }
}

TEST_F(GlassTest, WithoutShapesTheMasksAndRimAreRoundedRectanglesOfTheRadius) {
  FloatingGlass glass(host);  // laid out once by the constructor, radius 20
  // Gives x, y, width, height and radius, or an empty list when the path is missing or isn't a
  // single rounded rectangle, so a wrong shape fails the comparison instead of being read as
  // numbers.
  const auto roundedRect = [](const std::optional<Path>& path) -> std::vector<double> {
    if (!path || path->elements().size() != 1 || path->elements()[0].op != Path::Op::kRoundedRect)
      return {};
    const double* v = path->elements()[0].v;
    return {v[0], v[1], v[2], v[3], v[4]};
  };
  EXPECT_EQ(roundedRect(glass.effect().mask->path), (std::vector<double>{0, 0, 300, 44, 20}));
  EXPECT_EQ(roundedRect(glass.tint().mask->path), (std::vector<double>{0, 0, 300, 44, 20}));
  // The rim's rectangle is inset by 0.5 on each side, so 300 × 44 becomes 299 × 43, while the
  // radius stays 20.
  EXPECT_EQ(roundedRect(glass.rim().path), (std::vector<double>{0.5, 0.5, 299, 43, 20}));
  EXPECT_EQ(roundedRect(host->shadow.path), (std::vector<double>{0, 0, 300, 44, 20}));

  Path shape, outline;
  shape.addEllipse({0, 0, 300, 44});
  outline.addEllipse({1, 1, 298, 42});
  // Holding the old mask keeps it alive, so a new one can't be allocated at the same address and
  // pass for it.
  const std::shared_ptr<Layer> maskBefore = glass.effect().mask;
  glass.layout({0, 0, 300, 44}, shape, outline, 12);
  EXPECT_NE(glass.effect().mask, maskBefore);  // every layout gives fresh masks
  EXPECT_EQ(glass.effect().mask->path->elements()[0].op, Path::Op::kEllipse);
  // The 1 is the outline's own x; the half-point inset would have given 0.5, so a given outline is
  // used untouched.
  EXPECT_EQ(glass.rim().path->elements()[0].v[0], 1);
  // The bottom line follows the radius argument even when the shape and outline are given.
  EXPECT_EQ(glass.bottom().frame().x, 12);
}

TEST_F(GlassTest, LayoutAfterTheHostIsGoneStillStylesTheGlass) {
  FloatingGlass glass(host);
  // The glass must not keep the host alive: `layout` then finds its weak pointer expired and
  // leaves out only the host's shadow.
  host.reset();
  glass.layout({0, 0, 120, 30}, std::nullopt, std::nullopt, 10, true);
  EXPECT_TRUE(glass.rim().hidden);
  EXPECT_EQ(glass.effect().frame().width, 120);
  EXPECT_EQ(glass.contact().shadow.opacity, 0);
}

}  // namespace
}  // namespace orvanel::app::draw
