// Knowledge reads in a process that has run short of file descriptors, as a busy local
// service may: each answers the store's own answer or says that it ran short, never a
// verdict on the store drawn from an open that failed for want of a descriptor.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "knowledge/cli/orvanel_knowledge_cli.h"
#include "knowledge/cli/watched_knowledge_reads.h"
#include "knowledge/tests/transcript_test_support.h"

namespace orvanel::knowledge {
namespace {

// Holds every descriptor this process may still open but `free` of them, for its life. The
// soft limit is lowered meanwhile, so that few opens fill it, and restored after.
class FewDescriptorsFree {
 public:
  explicit FewDescriptorsFree(int free) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
    lowered_ = true;
    for (;;) {
      UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!fd.valid()) break;
      held_.push_back(std::move(fd));
    }
    for (int i = 0; i < free && !held_.empty(); ++i) held_.pop_back();
  }
  ~FewDescriptorsFree() {
    held_.clear();
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  FewDescriptorsFree(const FewDescriptorsFree&) = delete;
  FewDescriptorsFree& operator=(const FewDescriptorsFree&) = delete;

 private:
  rlimit saved_{};
  bool lowered_ = false;
  std::vector<UniqueFd> held_;
};

std::string spoken(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += word + " ";
  return text;
}

// The same words with 0 descriptors free and more, up to a few beyond the last count at
// which a read ran short, run as a command's own process runs them
// (a fresh run each time) and as the local service does (one watching reader kept from run
// to run): every run answers exactly what it answers with descriptors to spare, or has
// descriptorsExhausted; a shortage leaves nothing behind that changes the next answer.
TEST(KnowledgeReadsWithFewDescriptors, AnswerTheStoresOwnAnswerOrSayTheyRanShort) {
  testing::TempFolder folder;
  testing::generateFixtures("reading", folder.path());
  const Environment environment = testing::isolatedEnvironment(folder);
  const ProgramFolders folders = resolveProgramFolders(Program::kEngine, environment);
  const Clock& clock = testing::machineClock();
  ASSERT_EQ(OrvanelKnowledgeCLI::run({"remember", "note", "Resume parser", "--body", "kept"},
                                     environment, folders, clock)
                .status,
            0);
  const std::vector<std::vector<std::string>> reads = {
      {"search", "resume"},
      {"recall", "parser", "--limit", "1"},
      {"sessions", "list"},
      {"search", "   "},  // an error answer of the store's own
  };
  std::vector<RunOutput> expected;
  for (const std::vector<std::string>& words : reads) {
    expected.push_back(OrvanelKnowledgeCLI::run(words, environment, folders, clock));
  }

  WatchedKnowledgeReads kept;
  const struct {
    const char* name;
    std::function<RunOutput(const std::vector<std::string>&)> run;
  } modes[] = {
      {"the command's own run",
       [&](const std::vector<std::string>& words) {
         return OrvanelKnowledgeCLI::run(words, environment, folders, clock);
       }},
      {"a watching process's run",
       [&](const std::vector<std::string>& words) {
         return kept.run(KnowledgeRequest::read(words), environment, folders, clock, {});
       }},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    int shortages = 0;
    // Up to the first count at which no read runs short, and two more beyond it.
    int calm = 0;
    for (int free = 0; free <= 64 && calm < 3; ++free) {
      bool ranShort = false;
      for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(spoken(reads[i]) + "with " + std::to_string(free) + " descriptors free");
        RunOutput answered;
        {
          const FewDescriptorsFree few(free);
          answered = mode.run(reads[i]);
        }
        if (answered.descriptorsExhausted) {
          ++shortages;
          ranShort = true;
          EXPECT_EQ(answered.status, 2);
        } else {
          EXPECT_EQ(answered.status, expected[i].status);
          EXPECT_EQ(answered.standardOutput, expected[i].standardOutput);
          EXPECT_EQ(answered.standardError, expected[i].standardError);
        }
        const RunOutput after = mode.run(reads[i]);
        EXPECT_FALSE(after.descriptorsExhausted);
        EXPECT_EQ(after.standardOutput, expected[i].standardOutput) << "after the shortage";
        EXPECT_EQ(after.standardError, expected[i].standardError) << "after the shortage";
      }
      calm = ranShort ? 0 : calm + 1;
    }
    EXPECT_GT(shortages, 0) << "no run ran short: the case shows nothing";
  }
}

}  // namespace
}  // namespace orvanel::knowledge
