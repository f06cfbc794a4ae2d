// The platform tests draw texts, on the simulated screen (through the imaging module) and
// into pictures of their own (through the renderer linked in). What that leaves in cairo's
// and fontconfig's process-wide caches is released once every test has run, as the engine
// does at its end, so the leak check at exit reports only what the tests and the code they
// run leave behind. No toolkit runs in this program, so nothing else holds those caches.
#include <gtest/gtest.h>

#include "platform/imaging/framebuffer_renderer.h"
#include "platform/imaging/imaging_module.h"

namespace {

class TextCachesReleasedAtEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    orvanel::platform::releaseImagingCaches();
    orvanel::platform::releaseTextCaches();
  }
};

[[maybe_unused]] ::testing::Environment* const kReleasedAtEnd =
    ::testing::AddGlobalTestEnvironment(new TextCachesReleasedAtEnd);

}  // namespace
