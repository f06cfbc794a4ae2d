#include "engine/desktop/message_verification.h"

#include <gtest/gtest.h>

namespace orvanel::engine {
namespace {

TEST(MessageVerification, ProvesOnlyEvidenceBeyondTheBaseline) {
  struct Case {
    const char* name;
    MessageEvidenceCounts baseline;
    MessageEvidenceCounts observed;
    MessageCompletion completion;
    bool sentNew;
    bool deliveredNew;
    bool met;
    const char* status;
  };
  using C = MessageCompletion;
  const Case cases[] = {
      {"one more sent", {2, 2, false}, {3, 2, false}, C::kDelivered, true, false, false, "sent"},
      {"one more delivered", {2, 2, false}, {3, 3, false}, C::kDelivered, true, true, true, "delivered"},
      // Delivery is measured against the baseline's sent count: 1 does not exceed 1.
      {"delivery not beyond earlier sends", {1, 0, false}, {2, 1, false}, C::kDelivered, true, false, false, "sent"},
      {"sent asked, both proven", {0, 0, false}, {1, 1, false}, C::kSent, true, true, true, "delivered"},
      {"sent asked, sent proven", {0, 0, false}, {1, 0, false}, C::kSent, true, false, true, "sent"},
      {"nothing new", {1, 1, false}, {1, 1, false}, C::kSent, false, false, false, "sent_unverified"},
      {"a truncated observation", {0, 0, false}, {3, 3, true}, C::kSent, false, false, false, "sent_unverified"},
      {"a truncated baseline", {0, 0, true}, {3, 3, false}, C::kDelivered, false, false, false, "sent_unverified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MessageVerification verification(c.baseline, c.observed, c.completion);
    EXPECT_EQ(verification.sentProofNew, c.sentNew);
    EXPECT_EQ(verification.deliveryProofNew, c.deliveredNew);
    EXPECT_EQ(verification.completionMet, c.met);
    EXPECT_EQ(verification.status(), c.status);
  }
}

TEST(MessageVerification, BoundsTheWaitAndTheTimeOut) {
  EXPECT_EQ(messageVerificationWaitSeconds(0.05), 0.05);
  EXPECT_EQ(messageVerificationWaitSeconds(3), 0.1);
  EXPECT_EQ(messageVerificationWaitSeconds(-1), 0);
  EXPECT_EQ(messageVerificationWaitSeconds(0), 0);
  struct Case {
    Json request;
    std::int64_t timeoutMs;
  };
  const Case cases[] = {{{{"timeout_ms", 100}}, 250},
                        {{{"timeout_ms", 60000}}, 15000},
                        {{{"timeout_ms", "300"}}, 5000},
                        {Json::object(), 5000},
                        {{{"timeout_ms", 700}}, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(messageVerificationTimeoutMs(c.request), c.timeoutMs);
  }
}

TEST(MessageCompletion, ReadsOnlyTheTwoLowerCaseNames) {
  EXPECT_EQ(parseMessageCompletion("sent"), MessageCompletion::kSent);
  EXPECT_EQ(parseMessageCompletion("delivered"), MessageCompletion::kDelivered);
  EXPECT_EQ(parseMessageCompletion("Delivered"), std::nullopt);
  EXPECT_EQ(parseMessageCompletion(""), std::nullopt);
  EXPECT_EQ(completionName(MessageCompletion::kDelivered), "delivered");
}

}  // namespace
}  // namespace orvanel::engine
