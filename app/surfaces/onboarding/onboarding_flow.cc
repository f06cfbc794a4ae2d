/*
 * Maps onboarding scenes to and from their names and raw numbers, and walks a flow through them. A
 * flow's position is the enum's integer value, so next() adds one and back() subtracts one, which
 * makes the declaration order the running order. Once finish() has marked the flow completed,
 * next(), back() and skip() leave the scene alone.
 */
#include "app/surfaces/onboarding/onboarding_flow.h"

#include <algorithm>

namespace orvanel::app::surfaces {

const std::vector<OnboardingScene>& allOnboardingScenes() {
  static const std::vector<OnboardingScene> kScenes = {
      OnboardingScene::kSignIn, OnboardingScene::kWelcome, OnboardingScene::kVoice,       OnboardingScene::kSay,
      OnboardingScene::kType,   OnboardingScene::kHandOff, OnboardingScene::kTeach,       OnboardingScene::kNotch,
      OnboardingScene::kPermissions, OnboardingScene::kYours, OnboardingScene::kFinish};
  return kScenes;
}

const char* onboardingSceneName(OnboardingScene scene) {
  switch (scene) {
    case OnboardingScene::kSignIn:
      return "signIn";
    case OnboardingScene::kWelcome:
      return "welcome";
    case OnboardingScene::kVoice:
      return "voice";
    case OnboardingScene::kSay:
      return "say";
    case OnboardingScene::kType:
      return "type";
    case OnboardingScene::kHandOff:
      return "handOff";
    case OnboardingScene::kTeach:
      return "teach";
    case OnboardingScene::kNotch:
      return "notch";
    case OnboardingScene::kPermissions:
      return "permissions";
    case OnboardingScene::kYours:
      return "yours";
    case OnboardingScene::kFinish:
      return "finish";
  }
  return "welcome";
}

std::optional<OnboardingScene> onboardingSceneFromRaw(int raw) {
  // kFinish is the upper bound, so 0 to 10 convert while -1 and 11 give none; a scene declared
  // after kFinish would be refused.
  if (raw < 0 || raw > static_cast<int>(OnboardingScene::kFinish)) return std::nullopt;
  return static_cast<OnboardingScene>(raw);
}

std::optional<OnboardingScene> onboardingSceneNamed(const std::string& name) {
  for (OnboardingScene scene : allOnboardingScenes()) {
    if (name == onboardingSceneName(scene)) return scene;
  }
  return std::nullopt;
}

OnboardingFlow::OnboardingFlow(bool accountAvailable, bool signedIn)
    : scene_(signedIn || !accountAvailable ? OnboardingScene::kWelcome : OnboardingScene::kSignIn),
      accountAvailable_(accountAvailable) {}

void OnboardingFlow::next(bool signedIn) {
  if (completed_ || scene_ == OnboardingScene::kFinish) return;
  if (scene_ == OnboardingScene::kPermissions && !permissionsReady()) return;
  if (scene_ == OnboardingScene::kSignIn && !signedIn) return;
  scene_ = static_cast<OnboardingScene>(static_cast<int>(scene_) + 1);
}

void OnboardingFlow::back() {
  if (completed_) return;
  // Without accounts the floor is kWelcome: from there max(1 - 1, 1) stays at 1, so the sign-in
  // scene is out of reach.
  const int floor = accountAvailable_ ? 0 : 1;
  scene_ = static_cast<OnboardingScene>(std::max(static_cast<int>(scene_) - 1, floor));
}

void OnboardingFlow::skip() {
  if (completed_) return;
  scene_ = OnboardingScene::kPermissions;
}

void OnboardingFlow::finish() {
  // The permission flags are public and may change after the permissions scene, so they are tested
  // again here.
  if (scene_ == OnboardingScene::kFinish && permissionsReady()) completed_ = true;
}

bool OnboardingFlow::shouldPresent(bool done, bool accountAvailable, bool signedIn) {
  if (!done) return true;
  // A finished onboarding comes back when accounts are available and nobody is signed in.
  return accountAvailable && !signedIn;
}

}  // namespace orvanel::app::surfaces
