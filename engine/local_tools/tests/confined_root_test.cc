/*
 * Tests which roots can be opened and which paths can be opened below them. One test opens roots
 * in a forked child, because a process running as root would not be stopped by permissions. The
 * others build a tree with links and climbing paths, open each path and turn the descriptor into a
 * short text, either the contents or the errno name, so that one table can compare successes and
 * failures. The kernel-based open and the walk are run on the same paths, since they answer
 * differently for links in the middle of a path.
 */
#include "engine/local_tools/confined_root.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/testing/temp_directory.h"

namespace orvanel::engine {
namespace {

// Serves as user id and as group id for the child.
constexpr uid_t kNobody = 65534;

// The error ConfinedRoot::open gives for `root` as "code: message", or "opened". When the
// test runs as root (whom permissions do not bind) the open runs in a child that has
// given root up.
std::string openFailure(const std::string& root) {
  // Carries the child's answer to the parent. Expectations made in the child would be lost with
  // its copy of the process, so it only sends text.
  int channel[2];
  EXPECT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    std::string answer = "could not give up root";
    // The order matters: once the user id is given up, the process may no longer change its
    // groups, so the groups go first and the user id last.
    if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 &&
                             ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                             ::setresuid(kNobody, kNobody, kNobody) == 0)) {
      const ToolResult<ConfinedRoot> opened = ConfinedRoot::open(root);
      answer = opened.ok() ? "opened" : opened.error().code + ": " + opened.error().message;
    }
    const ssize_t ignored = ::write(channel[1], answer.data(), answer.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(channel[1]);
  // The parent has closed its own write end by now, so the loop below meets end of file when the
  // child exits. With that end still open the read would block forever.
  std::string answer;
  char buffer[512];
  ssize_t count;
  while ((count = ::read(channel[0], buffer, sizeof buffer)) > 0) answer.append(buffer, count);
  ::close(channel[0]);
  // Waiting collects the child, which would otherwise remain as a zombie until the test program
  // ends.
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

TEST(ConfinedRoot, RefusesARootThatIsNoUsableFolderNamingIt) {
  test_support::TempDirectory tree;
  ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);  // open to the unprivileged child
  tree.write("file.md", "");
  tree.folder("locked");
  ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0700), 0);
  tree.folder("listable");
  ASSERT_EQ(::chmod(tree.path("listable").c_str(), 0755), 0);
  struct Case {
    std::string root;
    std::string answer;
  };
  const Case cases[] = {
      {tree.path("missing"),
       "root_unavailable: root " + tree.path("missing") + " is not usable: No such file or directory"},
      {tree.path("file.md"),
       "root_unavailable: root " + tree.path("file.md") + " is not usable: Not a directory"},
      {tree.path("locked"),
       "root_unavailable: root " + tree.path("locked") + " is not usable: Permission denied"},
      {tree.path("listable"), "opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(openFailure(c.root), c.answer);
  }
}

// What an open below the root found: the file's first bytes, or the errno name.
std::string outcome(UniqueFd fd) {
  // The errno of the failed open is still in place here, as long as no other call is put between
  // that open and this line.
  if (!fd.valid()) return std::string("errno ") + ::strerrorname_np(errno);
  char buffer[64];
  const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
  return count < 0 ? std::string("read errno ") + ::strerrorname_np(errno)
                   : std::string(buffer, static_cast<std::size_t>(count));
}

TEST(ConfinedRoot, OpensBelowTheRootAndNeverOutsideIt) {
  test_support::TempDirectory tree;
  const std::string root = tree.folder("root");
  tree.write("root/doc.md", "inside");
  tree.write("root/sub/inner.md", "inner");
  tree.write("secret.md", "outside");
  tree.link(tree.path("secret.md"), "root/escape.md");
  tree.link(tree.path("root/doc.md"), "root/absolute-inside.md");
  tree.link("..", "root/up");
  tree.link("sub", "root/inlink");
  // The link's target lies inside the root, and it is still refused below: a link as the last part
  // of the path gives ELOOP wherever it points.
  tree.link("doc.md", "root/link.md");
  // A chain of 41 folder links, one more than the kernel follows, ending outside.
  tree.folder("outer");
  tree.write("outer/secret.md", "outside");
  for (int i = 0; i < 41; ++i) {
    // l0 points to l1 and so on up to l39, which points to l40, and l40 points to ../outer.
    tree.link(i == 40 ? "../outer" : "l" + std::to_string(i + 1), "root/l" + std::to_string(i));
  }
  const int rootFd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootFd, 0);
  struct Case {
    std::string path;
    std::string kernel;  // openBeneath
    std::string walk;    // openBeneathByWalk
  };
  // The two columns differ where a folder on the way is a link. The kernel follows inlink, which
  // stays inside, and gives EXDEV for up, which leaves the root. The walk follows neither and
  // gives ENOTDIR for both, as it does for l0.
  const Case cases[] = {
      {"doc.md", "inside", "inside"},
      {"sub/inner.md", "inner", "inner"},
      {"sub//inner.md", "inner", "inner"},
      {"inlink/inner.md", "inner", "errno ENOTDIR"},
      {"link.md", "errno ELOOP", "errno ELOOP"},
      {"escape.md", "errno ELOOP", "errno ELOOP"},
      {"absolute-inside.md", "errno ELOOP", "errno ELOOP"},
      {"up/secret.md", "errno EXDEV", "errno ENOTDIR"},
      {"../secret.md", "errno EXDEV", "errno EXDEV"},
      {"/etc/hostname", "errno EXDEV", "errno EXDEV"},
      {"l0/secret.md", "errno ELOOP", "errno ENOTDIR"},
      {"missing/x.md", "errno ENOENT", "errno ENOENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(openBeneath(rootFd, c.path, O_RDONLY)), c.kernel);
    EXPECT_EQ(outcome(openBeneathByWalk(rootFd, c.path, O_RDONLY)), c.walk);
  }
  ::close(rootFd);
}

TEST(ConfinedRoot, OpensOnlyPathsThatNameTheRootOrLieBelowIt) {
  test_support::TempDirectory tree;
  const std::string root = tree.folder("root");
  tree.write("root/doc.md", "inside");
  // The neighbour's path begins with the same characters as the root's, so a comparison of bare
  // text prefixes would take it for a path below the root.
  tree.write("rooted.md", "neighbour");
  ToolResult<ConfinedRoot> opened = ConfinedRoot::open(root);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(outcome(opened.value().openBelow(root + "/doc.md", O_RDONLY)), "inside");
  EXPECT_EQ(outcome(opened.value().openBelow(tree.path("rooted.md"), O_RDONLY)), "errno EXDEV");
  // This path does begin with the root and a slash, but its second part climbs out again.
  EXPECT_EQ(outcome(opened.value().openBelow(root + "/../rooted.md", O_RDONLY)), "errno EXDEV");
  EXPECT_TRUE(opened.value().openBelow(root, O_RDONLY | O_DIRECTORY).valid());
}

}  // namespace
}  // namespace orvanel::engine
