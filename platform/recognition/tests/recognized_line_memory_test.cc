// The recognizer's line memory: what it keeps, what it hands back and what it drops first.
#include "platform/recognition/recognized_line_memory.h"

#include <gtest/gtest.h>

namespace orvanel::platform {
namespace {

TEST(RecognizedLineMemory, KeepsTheMostRecentlyUsedReadingsUpToItsCapacity) {
  // Each step: an operation on a memory of capacity 3, then the keys it holds, newest first.
  struct Step {
    const char* name;
    char op;  // 'r' remember `key` as `text`, 'f' find `key`
    const char* key;
    const char* text;
    std::optional<std::string> found;  // for 'f'
    std::vector<std::string> keys;
  };
  const Step steps[] = {
      {"a first reading", 'r', "a", "alpha", std::nullopt, {"a"}},
      {"an unknown key", 'f', "b", "", std::nullopt, {"a"}},
      {"two more", 'r', "b", "beta", std::nullopt, {"b", "a"}},
      {"the third", 'r', "c", "", std::nullopt, {"c", "b", "a"}},
      {"finding makes it the newest", 'f', "a", "", "alpha", {"a", "c", "b"}},
      {"a fourth drops the least recently used", 'r', "d", "delta", std::nullopt, {"d", "a", "c"}},
      {"the dropped one is gone", 'f', "b", "", std::nullopt, {"d", "a", "c"}},
      {"an empty reading is a reading", 'f', "c", "", "", {"c", "d", "a"}},
      {"remembering a kept key replaces it and drops nothing",
       'r',
       "a",
       "ALPHA",
       std::nullopt,
       {"a", "c", "d"}},
      {"the replaced reading", 'f', "a", "", "ALPHA", {"a", "c", "d"}},
  };
  RecognizedLineMemory memory(3);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.op == 'r') {
      memory.remember(step.key, RecognizedLineMemory::Reading{step.text, 0.5f});
    } else {
      const std::optional<RecognizedLineMemory::Reading> reading = memory.find(step.key);
      ASSERT_EQ(reading.has_value(), step.found.has_value());
      if (reading) {
        EXPECT_EQ(reading->text, *step.found);
      }
    }
    EXPECT_EQ(memory.keys(), step.keys);
    EXPECT_EQ(memory.size(), step.keys.size());
  }
}

}  // namespace
}  // namespace orvanel::platform
