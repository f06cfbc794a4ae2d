// The two phases of application matching: exact, then containment.
#include "engine/desktop/application_matching.h"

#include "engine/desktop/text_folding.h"

namespace orvanel::engine {

std::vector<platform::RunningApplication> matchingApplications(
    const std::vector<platform::RunningApplication>& applications, const std::string& key) {
  // Both sides are normalized because std::string equality and find compare bytes: an accented
  // letter typed as one code point must match the same letter stored as base plus combining mark.
  const std::string wanted = nfcNormalized(key);
  std::vector<platform::RunningApplication> exact;
  std::vector<platform::RunningApplication> containing;
  for (const platform::RunningApplication& application : applications) {
    const std::string name = nfcNormalized(appSearchKey(application.name.value_or("")));
    const std::string bundle = nfcNormalized(appSearchKey(application.bundleId.value_or("")));
    // The emptiness test in the second branch matters because find reports an empty text at
    // position 0 of any string, which would make every application a containment match.
    if (name == wanted || bundle == wanted) {
      exact.push_back(application);
    } else if (!wanted.empty() && (name.find(wanted) != std::string::npos ||
                                   bundle.find(wanted) != std::string::npos)) {
      containing.push_back(application);
    }
  }
  return exact.empty() ? containing : exact;
}

}  // namespace orvanel::engine
