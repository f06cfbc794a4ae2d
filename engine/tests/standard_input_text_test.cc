#include "engine/front/standard_input_text.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "base/unique_fd.h"
#include "engine/service/local_socket.h"
#include "engine/verbs/request_translation.h"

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
      {"one byte too long", tooLong.get(),
       "the text on standard input is too long: its request must fit the local service's line "
       "of 1048576 bytes once escaped"},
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

// The request the verb builds for `text`, as the command line would.
Json requestFor(const Words& words, const std::string& text) {
  Words withText = words;
  withText[1] = text;
  Translation translation = requestFromArguments(withText, Environment{});
  EXPECT_TRUE(std::holds_alternative<Json>(translation));
  return std::holds_alternative<Json>(translation) ? std::get<Json>(translation) : Json();
}

// A text of `unit` repeated, padded with "p" so that the request line, escaped, is
// `spare` bytes longer than the service's limit (negative: shorter).
std::string textFilling(const Words& words, const std::string& unit, std::size_t escapedUnit,
                        long spare) {
  const std::size_t frame = LocalSocket::encodeLine(requestFor(words, "")).value().size() - 1;
  const std::size_t room =
      static_cast<std::size_t>(static_cast<long>(LocalSocket::kMaximumRequestBytes - frame) + spare);
  std::string text;
  for (std::size_t i = 0; i < room / escapedUnit; ++i) text += unit;
  text.append(room % escapedUnit, 'p');
  return text;
}

// Escaping makes a text longer than its bytes: a line feed takes two bytes on the line, a
// control character six. The limit is what the service's line carries, for every verb.
TEST(StandardInputText, RefusesATextWhoseRequestWouldNotFitTheServiceLine) {
  struct Case {
    const char* name;
    Words words;
    std::string unit;
    std::size_t escapedUnit;
  };
  const Case cases[] = {
      {"type, line feeds", {"type", "", "--expect-app", "Mail"}, "\n", 2},
      {"paste, control characters", {"paste", "", "--dry-run"}, "\x01", 6},
      {"clipboard-write, mixed", {"clipboard-write", ""}, "a\n\x1f\"/", 1 + 2 + 6 + 2 + 2},
      {"type, plain text", {"type", ""}, "p", 1},
  };
  for (const Case& c : cases) {
    for (const long spare : {-1L, 0L, 1L}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(spare) + " past the limit");
      const std::string text = textFilling(c.words, c.unit, c.escapedUnit, spare);
      ASSERT_LE(text.size(), kMaximumStandardInputText);
      const Json request = requestFor(c.words, text);
      ASSERT_EQ(request["text"], text);
      ASSERT_EQ(LocalSocket::encodeLine(request).value().size() - 1,
                LocalSocket::kMaximumRequestBytes + spare);
      const std::optional<Json> refused = standardInputRequestTooLong(request);
      if (spare <= 0) {
        EXPECT_EQ(refused, std::nullopt);
        continue;
      }
      ASSERT_TRUE(refused.has_value());
      EXPECT_EQ((*refused)["error"]["code"], "invalid_request");
      EXPECT_EQ((*refused)["error"]["message"],
                "the text on standard input is too long: its request must fit the local "
                "service's line of 1048576 bytes once escaped");
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
