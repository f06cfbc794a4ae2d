// Gives a test program an audit log of its own: the audited operations its tests dispatch
// append to a fresh temporary folder, never to the log under the home of whoever runs them.
// Included by the test files that dispatch audited operations; the program registers it
// once however many of its files include it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace orvanel::engine::testing {

class OwnAuditLog final : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/orvanel-audit-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    ::setenv("ORVANEL_AUDIT_PATH", (folder_ + "/logs/audit.jsonl").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

// gtest owns the environment it is given.
inline ::testing::Environment* const kOwnAuditLog =
    ::testing::AddGlobalTestEnvironment(new OwnAuditLog);

}  // namespace orvanel::engine::testing
