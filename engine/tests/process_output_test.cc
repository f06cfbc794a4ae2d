#include "engine/protocol/process_output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/unique_fd.h"

namespace orvanel::engine {
namespace {

// Everything written to `fd` (a memfd) since it was made.
std::string contentsOf(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

UniqueFd memoryFile(const char* name) {
  UniqueFd fd(::memfd_create(name, MFD_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  return fd;
}

// A pipe whose reader has gone.
UniqueFd brokenPipe() {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  return UniqueFd(ends[1]);
}

TEST(ProcessOutput, AnAnswerThatCannotBeWrittenFailsTheCommandWithOneLine) {
  const std::string prefix = "orvanel-engine: the answer could not be written to standard output: ";
  struct Case {
    const char* name;
    std::function<UniqueFd()> output;
    CommandOutcome outcome;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"a full disk fails an engine result", [] { return UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)); },
       {"{\"ok\":true}\n", "", 0}, 1, prefix + "No space left on device\n"},
      {"a reader that has gone fails a knowledge answer with its failure status", brokenPipe,
       {"{}\n", "", 0, 2}, 2, prefix + "Broken pipe\n"},
      {"a standard output held read-only after it was closed", [] { return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); },
       {"{}\n", "", 0}, 1, prefix + "Bad file descriptor\n"},
      {"a closed descriptor", [] { return UniqueFd(-1); },
       {"{}\n", "", 0, 2}, 2, prefix + "Bad file descriptor\n"},
      {"a failed result keeps its status, its own error first", [] { return UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)); },
       {"{\"ok\":false}\n", "warning\n", 1, 2}, 1, "warning\n" + prefix + "No space left on device\n"},
      {"nothing to write is no failure", [] { return UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)); },
       {"", "{\"ok\":false}\n", 2, 2}, 2, "{\"ok\":false}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd output = c.output();
    UniqueFd error = memoryFile("standard-error");
    const int outputFd = output.valid() ? output.get() : 1000;
    EXPECT_EQ(writeOutcome(c.outcome, outputFd, error.get()), c.status);
    EXPECT_EQ(contentsOf(error.get()), c.error);
    // A lost answer leaves its descriptor open.
    if (output.valid()) {
      EXPECT_NE(::fcntl(outputFd, F_GETFD), -1);
    }
  }
}

TEST(ProcessOutput, AWrittenAnswerEndsWithTheCommandsOwnStatus) {
  for (const int status : {0, 1, 2}) {
    SCOPED_TRACE(status);
    UniqueFd output = memoryFile("standard-output");
    UniqueFd error = memoryFile("standard-error");
    const int outputFd = ::dup(output.get());
    ASSERT_GE(outputFd, 0);
    EXPECT_EQ(writeOutcome({"{\"ok\":true}\n", "note\n", status, 2}, outputFd, error.get()), status);
    EXPECT_EQ(contentsOf(output.get()), "{\"ok\":true}\n");
    EXPECT_EQ(contentsOf(error.get()), "note\n");
    EXPECT_EQ(::fcntl(outputFd, F_GETFD), -1) << "the written standard output is closed";
  }
}

}  // namespace
}  // namespace orvanel::engine
