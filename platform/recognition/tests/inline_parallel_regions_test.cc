#include "platform/recognition/inline_parallel_regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/recognition/tesseract_text_recognizer.h"
#include "platform/recognition/tests/drawn_pictures.h"

// The runtime's own start of a section construct outside any parallel region.
extern "C" unsigned GOMP_sections_start(unsigned count);

namespace orvanel::platform {
namespace {

// What a region's body did: the sections it was handed, in order, with nested regions in
// brackets.
struct Trace {
  std::string log;
  unsigned nestedIn = 0;  // the outer section that opens a region inside it; 0 for none
  bool nestedSections = true;
};

void plainBody(void* data) { static_cast<Trace*>(data)->log += "[]"; }

void nestedBody(void* data) {
  auto& trace = *static_cast<Trace*>(data);
  trace.log += "[";
  for (unsigned section = inlineSectionsNext(); section != 0; section = inlineSectionsNext())
    trace.log += std::to_string(section);
  inlineSectionsEndNowait();
  trace.log += "]";
}

void runSections(void* data) {
  auto& trace = *static_cast<Trace*>(data);
  for (unsigned section = inlineSectionsNext(); section != 0; section = inlineSectionsNext()) {
    trace.log += std::to_string(section);
    if (section != trace.nestedIn) continue;
    if (trace.nestedSections) {
      inlineParallelSections(&nestedBody, data, 2, 2, 0);
    } else {
      // A plain region takes none of the sections of the one around it.
      inlineParallel(&plainBody, data, 4, 0);
    }
  }
  inlineSectionsEndNowait();
}

TEST(TesseractParallelRegions, EachSectionRunsOnceInOrderAndNestedRegionsKeepTheirOwn) {
  struct Case {
    const char* name;
    unsigned count;
    unsigned nestedIn;
    bool nestedSections;
    const char* log;
  };
  const Case cases[] = {
      {"no sections", 0, 0, true, ""},
      {"one section", 1, 0, true, "1"},
      {"four sections", 4, 0, true, "1234"},
      {"a sections region inside the second", 3, 2, true, "12[12]3"},
      {"a plain region inside the first", 2, 1, false, "1[]2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trace trace{"", c.nestedIn, c.nestedSections};
    const std::uint64_t before = inlineRegionsRun();
    inlineParallelSections(&runSections, &trace, 4, c.count, 0);
    EXPECT_EQ(trace.log, c.log);
    EXPECT_EQ(inlineRegionsRun() - before, c.nestedIn != 0 ? 2u : 1u);
  }
}

TEST(TesseractParallelRegions, TesseractReadsTheSameTextThroughThemAndOtherSectionsStayTheRuntimes) {
  TesseractTextRecognizer recognizer;
  ASSERT_TRUE(runTesseractRegionsInline());
  const RgbaImage image = drawnInvoice();
  const std::uint64_t before = inlineRegionsRun();
  const auto lines = recognizer.recognize(image, {"en"});
  ASSERT_TRUE(lines.ok()) << lines.error();
  ASSERT_EQ(lines.value().size(), 1u);
  EXPECT_EQ(lines.value()[0].text, "INVOICE 4471");
  // Every region of the reading ran inline: the line network opens them at each step.
  EXPECT_GT(inlineRegionsRun() - before, 100u);

  // A section construct the runtime began outside the inline regions goes on with the runtime.
  std::string handed = std::to_string(GOMP_sections_start(3));
  for (unsigned section = inlineSectionsNext(); section != 0; section = inlineSectionsNext())
    handed += std::to_string(section);
  inlineSectionsEndNowait();
  EXPECT_EQ(handed, "123");
}

}  // namespace
}  // namespace orvanel::platform
