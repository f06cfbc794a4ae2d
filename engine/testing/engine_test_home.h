// EngineTestHome: a private home folder for one engine under test, so that no test reads
// or writes the home of whoever runs it. The folder is created empty under the system's
// temporary folder and removed, with everything in it, when the object goes.
#pragma once

#include <string>

#include "base/environment.h"

namespace orvanel::engine {

class EngineTestHome {
 public:
  EngineTestHome();
  ~EngineTestHome();
  EngineTestHome(const EngineTestHome&) = delete;
  EngineTestHome& operator=(const EngineTestHome&) = delete;

  const std::string& path() const { return path_; }

  // HOME is the folder; the XDG folders (their defaults; the runtime folder one that does
  // not exist) and the audit log (ORVANEL_AUDIT_PATH) lie inside it, and nothing else of
  // the running process's environment is copied.
  Environment environment() const;

 private:
  std::string path_;
};

// A fresh environment as EngineTestHome gives it, for a test that needs nothing else: its
// folder lives until the test program ends.
Environment hermeticEngineEnvironment();

}  // namespace orvanel::engine
