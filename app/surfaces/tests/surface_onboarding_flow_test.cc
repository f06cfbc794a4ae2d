/*
 * Checks the onboarding's rules on OnboardingFlow alone, without a window or page. The flow holds
 * the current scene, the two permission flags and typingOnly; next, back, skip and finish act on
 * them. Most tests use flowAt to walk a flow to a scene and then try one move from there. The last
 * one covers the decision to present the onboarding and the conversions between scenes, numbers
 * and names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/surfaces/onboarding/onboarding_flow.h"

namespace orvanel::app::surfaces {
namespace {

using Scene = OnboardingScene;

// Walks with the public moves, comparing scenes by their enum order. The flow begins signed in,
// hence in kWelcome, and goes back to reach kSignIn. That scene needs `account` to be true:
// without an account back() stays in kWelcome and the loop would not end.
OnboardingFlow flowAt(Scene scene, bool account, bool mic, bool accessibility) {
  OnboardingFlow flow(account, true);
  // Both permissions are granted for the walk, because next() does not leave kPermissions without
  // them.
  flow.microphoneAllowed = true;
  flow.accessibilityAllowed = true;
  while (flow.scene() != scene) {
    if (flow.scene() < scene) {
      flow.next(true);
    } else {
      flow.back();
    }
  }
  // The caller's flags are set only after the walk, so a flow can stand in kFinish with a
  // permission missing, a state the moves alone would not reach.
  flow.microphoneAllowed = mic;
  flow.accessibilityAllowed = accessibility;
  return flow;
}

// Sign-in comes first only when there is an account to use and it is not signed in yet.
TEST(OnboardingFlowRules, StartsInWelcomeUnlessAnAccountCanStillSignIn) {
  EXPECT_EQ(OnboardingFlow(false, false).scene(), Scene::kWelcome);
  EXPECT_EQ(OnboardingFlow(true, true).scene(), Scene::kWelcome);
  EXPECT_EQ(OnboardingFlow(true, false).scene(), Scene::kSignIn);
  EXPECT_FALSE(OnboardingFlow(true, false).completed());
}

TEST(OnboardingFlowRules, NextAndBackFollowTheTransitionTable) {
  struct Case {
    Scene scene;
    bool account;
    bool signedIn;
    bool mic;
    bool accessibility;
    Scene afterNext;
    Scene afterBack;
  };
  // The ends hold still: back from kSignIn and next from kFinish change nothing. In kPermissions
  // one granted permission is not enough; next moves to kYours only with both.
  const std::vector<Case> cases = {
      {Scene::kSignIn, true, false, true, true, Scene::kSignIn, Scene::kSignIn},
      {Scene::kSignIn, true, true, true, true, Scene::kWelcome, Scene::kSignIn},
      {Scene::kWelcome, true, true, true, true, Scene::kVoice, Scene::kSignIn},
      {Scene::kWelcome, false, false, true, true, Scene::kVoice, Scene::kWelcome},
      {Scene::kVoice, false, false, false, false, Scene::kSay, Scene::kWelcome},
      {Scene::kSay, false, false, false, false, Scene::kType, Scene::kVoice},
      {Scene::kType, false, false, false, false, Scene::kHandOff, Scene::kSay},
      {Scene::kHandOff, false, false, false, false, Scene::kTeach, Scene::kType},
      {Scene::kTeach, false, false, false, false, Scene::kNotch, Scene::kHandOff},
      {Scene::kNotch, false, false, false, false, Scene::kPermissions, Scene::kTeach},
      {Scene::kPermissions, false, false, true, false, Scene::kPermissions, Scene::kNotch},
      {Scene::kPermissions, false, false, false, true, Scene::kPermissions, Scene::kNotch},
      {Scene::kPermissions, false, false, true, true, Scene::kYours, Scene::kNotch},
      {Scene::kYours, false, false, false, false, Scene::kFinish, Scene::kPermissions},
      {Scene::kFinish, false, false, true, true, Scene::kFinish, Scene::kYours},
  };
  for (const Case& c : cases) {
    const std::string name = onboardingSceneName(c.scene);
    // The sign-in row starts from a flow that is not signed in, which opens in kSignIn without any
    // walk.
    OnboardingFlow forward = c.scene == Scene::kSignIn ? OnboardingFlow(true, false)
                                                       : flowAt(c.scene, c.account, c.mic, c.accessibility);
    forward.microphoneAllowed = c.mic;
    forward.accessibilityAllowed = c.accessibility;
    // A copy lets next and back be tried from the same starting state.
    OnboardingFlow backward = forward;
    forward.next(c.signedIn);
    backward.back();
    EXPECT_EQ(forward.scene(), c.afterNext) << name;
    EXPECT_EQ(backward.scene(), c.afterBack) << name;
  }
}

TEST(OnboardingFlowRules, SkipFinishAndCompletion) {
  for (Scene scene : allOnboardingScenes()) {
    // These flows have no account, so flowAt could never reach the sign-in scene.
    if (scene == Scene::kSignIn) continue;
    OnboardingFlow flow = flowAt(scene, false, false, false);
    flow.skip();
    // Skip leads to kPermissions from both sides, so from kYours and kFinish it goes backwards and
    // cannot be used to pass the permissions.
    EXPECT_EQ(flow.scene(), Scene::kPermissions) << onboardingSceneName(scene);
  }
  // Both permissions are granted here, so the refusal comes from the scene alone: finish()
  // completes the flow only in kFinish.
  OnboardingFlow yours = flowAt(Scene::kYours, false, true, true);
  yours.finish();
  EXPECT_FALSE(yours.completed());
  OnboardingFlow noAccessibility = flowAt(Scene::kFinish, false, true, false);
  noAccessibility.finish();
  EXPECT_FALSE(noAccessibility.completed());
  // Typing only stands in for the microphone, never for accessibility.
  OnboardingFlow typing = flowAt(Scene::kFinish, false, false, true);
  typing.finish();
  EXPECT_FALSE(typing.completed());
  // The refused finish() above left the flow usable, so setting typingOnly and calling it again
  // completes the same flow.
  typing.typingOnly = true;
  typing.finish();
  EXPECT_TRUE(typing.completed());
  OnboardingFlow typingAlone = flowAt(Scene::kFinish, false, false, false);
  typingAlone.typingOnly = true;
  typingAlone.finish();
  EXPECT_FALSE(typingAlone.completed());
  OnboardingFlow done = flowAt(Scene::kFinish, false, true, true);
  done.finish();
  ASSERT_TRUE(done.completed());
  // A completed flow ignores every move. Were they still active, back would lead to kYours, skip
  // to kPermissions and next to kYours again, not to kFinish.
  done.back();
  done.skip();
  done.next(true);
  EXPECT_EQ(done.scene(), Scene::kFinish);
}

TEST(OnboardingFlowRules, ShouldPresentAndSceneNames) {
  // A false first argument presents the onboarding by itself. Once it is true, these cases present
  // it only when the second is true and the third false.
  EXPECT_TRUE(OnboardingFlow::shouldPresent(false, false, true));
  EXPECT_TRUE(OnboardingFlow::shouldPresent(true, true, false));
  EXPECT_FALSE(OnboardingFlow::shouldPresent(true, true, true));
  EXPECT_FALSE(OnboardingFlow::shouldPresent(true, false, false));
  // Raw values run from 0 to 10 in scene order, so 11 is the first one past the end and 5 is
  // kHandOff. Values outside the range give no scene instead of the nearest one.
  EXPECT_EQ(onboardingSceneFromRaw(11), std::nullopt);
  EXPECT_EQ(onboardingSceneFromRaw(-1), std::nullopt);
  EXPECT_EQ(onboardingSceneFromRaw(5), Scene::kHandOff);
  std::vector<std::string> names;
  for (Scene scene : allOnboardingScenes()) names.push_back(onboardingSceneName(scene));
  EXPECT_EQ(names, (std::vector<std::string>{"signIn", "welcome", "voice", "say", "type", "handOff", "teach", "notch",
                                             "permissions", "yours", "finish"}));
  EXPECT_EQ(onboardingSceneNamed("handOff"), Scene::kHandOff);
}

}  // namespace
}  // namespace orvanel::app::surfaces
