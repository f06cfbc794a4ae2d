#include "engine/front/standard_input_text.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

// A descriptor that reads `text` from its start and then ends.
UniqueFd inputHolding(const std::string& text) {
  UniqueFd fd(::memfd_create("standard-input", MFD_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  EXPECT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  return fd;
}

TEST(StandardInputText, ReplacesTheStdinWordOfTheTextVerbsOnly) {
  struct Case {
    const char* name;
    Words words;
    std::string input;
    Words expected;
  };
  const std::string longest(kMaximumStandardInputText, 'p');
  const Case cases[] = {
      {"type", {"type", "--stdin", "--expect-app", "Mail"}, "hunter2",
       {"type", "hunter2", "--expect-app", "Mail"}},
      {"paste keeps a last line feed", {"paste", "--stdin"}, "two\nlines\n",
       {"paste", "two\nlines\n"}},
      {"clipboard-write", {"clipboard-write", "--stdin", "--dry-run"}, "s\xC3\xA9same",
       {"clipboard-write", "s\xC3\xA9same", "--dry-run"}},
      {"empty input", {"type", "--stdin"}, "", {"type", ""}},
      {"invalid UTF-8 as on the command line", {"type", "--stdin"}, "a\xFF" "b",
       {"type", "a\xEF\xBF\xBD" "b"}},
      {"the largest input", {"type", "--stdin"}, longest, {"type", longest}},
      {"text given on the command line", {"type", "--stdin-not"}, "x", {"type", "--stdin-not"}},
      {"stdin after the text word", {"type", "hello", "--stdin"}, "x",
       {"type", "hello", "--stdin"}},
      {"another verb", {"key", "--stdin"}, "x", {"key", "--stdin"}},
      {"no text word", {"type"}, "x", {"type"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd input = inputHolding(c.input);
    Words words = c.words;
    EXPECT_EQ(takeTextFromStandardInput(words, input.get()), std::nullopt);
    EXPECT_EQ(words, c.expected);
  }
}

TEST(StandardInputText, RefusesInputItCannotTakeWhole) {
  struct Case {
    const char* name;
    int fd;
    std::string message;
  };
  UniqueFd tooLong = inputHolding(std::string(kMaximumStandardInputText + 1, 'p'));
  UniqueFd writeOnly(::memfd_create("write-only", MFD_CLOEXEC));
  UniqueFd unreadable(::open(("/proc/self/fd/" + std::to_string(writeOnly.get())).c_str(),
                             O_WRONLY | O_CLOEXEC));
  const Case cases[] = {
      {"one byte too long", tooLong.get(), "the text on standard input exceeds 1048576 bytes"},
      {"unreadable", unreadable.get(), "the text on standard input could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Words words{"type", "--stdin"};
    const std::optional<Json> refused = takeTextFromStandardInput(words, c.fd);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ((*refused)["error"]["code"], "invalid_request");
    EXPECT_EQ((*refused)["error"]["message"], c.message);
    EXPECT_EQ(words, (Words{"type", "--stdin"}));
  }
}

}  // namespace
}  // namespace orvanel::engine
