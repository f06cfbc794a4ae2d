// OnboardingFlow: where the first-run onboarding stands (its scene and four flags) and the
// rules for going forward, back, skipping to the permissions and finishing. A plain value
// with no side effects; the onboarding window adds its own gates on top.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanel::app::surfaces {

enum class OnboardingScene {
  kSignIn = 0,
  kWelcome,
  kVoice,
  kSay,
  kType,
  kHandOff,
  kTeach,
  kNotch,
  kPermissions,
  kYours,
  kFinish,
};

const std::vector<OnboardingScene>& allOnboardingScenes();
// The scene's name on the wire: "signIn", "welcome", … "handOff", … "finish".
const char* onboardingSceneName(OnboardingScene scene);
std::optional<OnboardingScene> onboardingSceneFromRaw(int raw);
std::optional<OnboardingScene> onboardingSceneNamed(const std::string& name);

class OnboardingFlow {
 public:
  OnboardingFlow(bool accountAvailable, bool signedIn);

  OnboardingScene scene() const { return scene_; }
  bool accountAvailable() const { return accountAvailable_; }
  bool completed() const { return completed_; }
  bool microphoneAllowed = false;
  bool accessibilityAllowed = false;
  // The user chose to go on with typing only, as no microphone answers.
  bool typingOnly = false;
  // The microphone (or typing only) and accessibility; screen recording never gates the flow.
  bool permissionsReady() const { return (microphoneAllowed || typingOnly) && accessibilityAllowed; }

  void next(bool signedIn);
  void back();
  void skip();
  void finish();

  // Whether the onboarding must be shown at launch.
  static bool shouldPresent(bool done, bool accountAvailable, bool signedIn);

 private:
  OnboardingScene scene_;
  bool accountAvailable_;
  bool completed_ = false;
};

}  // namespace orvanel::app::surfaces
