// Temporary homes for engine tests.
#include "engine/testing/engine_test_home.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvanel::engine {

EngineTestHome::EngineTestHome() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "orvanel-engine-home-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so `pattern` names the folder only once the call has
  // succeeded.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

EngineTestHome::~EngineTestHome() {
  std::error_code ignored;
  // A test may have taken away its own rights to the folder, and remove_all could then not empty
  // it, so they are given back first. Errors are dropped because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

Environment EngineTestHome::environment() const {
  return Environment{{"HOME", path_},
                     {"XDG_DATA_HOME", path_ + "/.local/share"},
                     {"XDG_STATE_HOME", path_ + "/.local/state"},
                     {"XDG_CONFIG_HOME", path_ + "/.config"},
                     {"XDG_CACHE_HOME", path_ + "/.cache"},
                     {"XDG_RUNTIME_DIR", path_ + "/.run"},
                     {"ORVANEL_AUDIT_PATH", path_ + "/.local/state/orvanel/audit.jsonl"}};
}

Environment hermeticEngineEnvironment() {
  // Static on purpose: the homes are removed when the test program ends.
  static std::vector<std::unique_ptr<EngineTestHome>> homes;
  // The homes are held by pointer because an EngineTestHome can be neither copied nor moved when
  // the vector grows.
  homes.push_back(std::make_unique<EngineTestHome>());
  return homes.back()->environment();
}

}  // namespace orvanel::engine
