// BoundedProcess: runs one outside program to its end under a time limit, one output cap
// shared by standard output and standard error, standard input from /dev/null and an
// environment scrubbed of git configuration injection and interactive prompts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/result.h"

namespace orvanel {

struct BoundedProcessResult {
  std::int32_t status = 0;  // exit code, or the signal number that ended the child
  std::string output;       // kept bytes of standard output
  std::string error;        // kept bytes of standard error
  bool timedOut = false;    // the deadline passed while the child ran and the cap held
  bool exceeded = false;    // the two streams together delivered more than the cap
};

class BoundedProcess {
 public:
  // Runs `executable` (an absolute path, no PATH search, no shell) with `arguments` (not
  // including the program name) in the caller's working folder, on the calling thread;
  // safe to call from several threads at once. Never forks: the child is a SpawnedProcess,
  // with default signal dispositions, an empty signal mask and no descriptor but 0, 1 and 2.
  //
  // The child's environment is `environment`, with GIT_TERMINAL_PROMPT=0,
  // GIT_PAGER=/usr/bin/cat, GIT_CONFIG_GLOBAL=/dev/null, GIT_CONFIG_NOSYSTEM=1,
  // GIT_ATTR_NOSYSTEM=1, GIT_OPTIONAL_LOCKS=0 and PAGER=/usr/bin/cat set, and without
  // GIT_EXTERNAL_DIFF, GIT_DIFF_OPTS, GIT_CONFIG_PARAMETERS, GIT_CONFIG_COUNT and every
  // GIT_CONFIG_KEY_* and GIT_CONFIG_VALUE_*.
  //
  // The child leads a process group of its own. When the deadline passes (timedOut) or
  // its output passes the cap (exceeded, and then output and error hold exactly
  // `maximumOutputBytes` bytes together) the whole group is stopped: SIGTERM, then SIGKILL
  // after 500 ms, and SIGKILL to whatever of it is left before the child is reaped, so
  // that nothing the child started outlives the run (unless it left the group). A child
  // that ends by itself leaves what it started running: after it has exited, the call
  // waits at most 1 s more for the pipes to close (a background grandchild may hold them);
  // a pipe still open then keeps being drained and discarded by a background reader until
  // it closes, so the grandchild never meets a broken pipe.
  //
  // Fails, having started nothing, when the program cannot be launched; the error is the
  // platform's text (strerror).
  static Result<BoundedProcessResult> run(const std::string& executable,
                                          const std::vector<std::string>& arguments,
                                          const Environment& environment,
                                          std::int64_t timeoutMilliseconds,
                                          std::int64_t maximumOutputBytes);

  // The environment the child gets, built from `environment`.
  static Environment childEnvironment(const Environment& environment);
};

}  // namespace orvanel
