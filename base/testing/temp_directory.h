// TempDirectory: a private scratch folder for one test, removed with everything in it when
// the test ends. Test binaries get it through the orvanel_test_support library.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace orvanel::test_support {

class TempDirectory {
 public:
  // Makes a new folder (mode 0700) named `prefix` plus six random characters under
  // `parent`, by default the system's temporary folder (TMPDIR or /tmp). Its path is
  // resolved, so that paths in answers compare equal to the ones built from it. A failure
  // fails the test.
  explicit TempDirectory(std::string_view prefix = "orvanel-", std::string parent = "") {
    if (parent.empty()) parent = std::filesystem::temp_directory_path().string();
    std::string pattern = parent + "/" + std::string(prefix) + "XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << "mkdtemp " << pattern;
    std::error_code ignored;
    path_ = made != nullptr ? std::filesystem::canonical(pattern, ignored).string() : pattern;
    if (path_.empty()) path_ = pattern;
  }
  ~TempDirectory() {
    // Folders a test made unreadable must not stop the clean-up.
    unlock(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  // The path of `relative` below the folder (nothing is made).
  std::string path(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  std::string operator/(std::string_view relative) const { return path(relative); }

  // Writes `content` to the file `relative`, making its folders; returns its path.
  std::string write(std::string_view relative, std::string_view content) const {
    const std::filesystem::path full = path(relative);
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full.string();
  }

  // Makes the folder `relative` with its parents; returns its path.
  std::string folder(std::string_view relative) const {
    std::filesystem::create_directories(path(relative));
    return path(relative);
  }

  // Makes `relative` a symbolic link to `target`, making its parent folders.
  void link(const std::string& target, std::string_view relative) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    std::filesystem::create_symlink(target, path(relative));
  }

 private:
  // Gives the owner full access to `folder` and every folder below it (links not followed).
  static void unlock(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) unlock(it->path());
    }
  }

  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvanel::test_support
