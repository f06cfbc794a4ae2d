// Fuzzes what browser control reads from a profile folder and the process table: the owner
// receipt, the launch lock and pid file, the port file's lines, a process status record and
// an argument block. Each reader must answer without crashing; a receipt that reads back
// must write and read again to the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/browser/browser_process_identity.h"
#include "engine/browser/browser_profile.h"
#include "engine/browser/devtools_port_file.h"
#include "platform/processes/process_table.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel;
  using namespace orvanel::engine;
  const std::string_view input = fuzz::text(data, size);
  const std::string profile = "/home/u/Library/Application Support/Orvanel/browser-profiles/t1";

  BrowserResult<BrowserOwnerState> receipt = BrowserOwnerState::decode(input, profile);
  if (receipt.ok()) {
    fuzz::require(receipt.value().pid >= 1 && receipt.value().processGroup >= 1, "ids are positive");
    fuzz::require(receipt.value().profilePath == profile, "the expected profile");
    BrowserResult<std::string> bytes = receipt.value().data();
    if (bytes.ok()) {
      BrowserResult<BrowserOwnerState> again = BrowserOwnerState::decode(bytes.value(), profile);
      fuzz::require(again.ok(), "a written receipt reads back");
      fuzz::require(again.value().pid == receipt.value().pid &&
                        again.value().startSeconds == receipt.value().startSeconds &&
                        again.value().startMicroseconds == receipt.value().startMicroseconds &&
                        again.value().endpoint == receipt.value().endpoint &&
                        again.value().executable == receipt.value().executable,
                    "the same values");
    }
  }
  if (const std::optional<pid_t> pid = parseBrowserStatePid(input)) {
    fuzz::require(*pid >= 1, "a lock names a positive pid");
  }
  for (std::string_view line : devToolsPortFileLines(input)) {
    fuzz::require(!line.empty(), "no empty line");
  }
  if (const std::optional<platform::ProcessStat> stat = platform::parseProcessStat(input, 1000, 100)) {
    fuzz::require(stat->startMicroseconds >= 0 && stat->startMicroseconds < 1'000'000,
                  "microseconds within a second");
  }
  (void)platform::bootTimeFromSystemStat(input);
  (void)argumentBlockCarries(input, browserProfileArgument(profile));
  return 0;
}
