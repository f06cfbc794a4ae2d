/*
 * Checks how a server text becomes an event and how an error is judged fatal. decodeServerEvent
 * parses one JSON text and gives an empty optional for what it doesn't take as an event;
 * classifyFatal turns a message and a code into the problem to show, or nothing. The two meet in
 * the code string: the decoder joins the error's code and type with a space, and the classifier is
 * tried with that joined form as well as with bare codes.
 */
#include "app/speech/realtime/realtime_event.h"

#include <gtest/gtest.h>

namespace orvanel::app {
namespace {

TEST(RealtimeEventDecoding, IgnoresTextsThatAreNoEvent) {
  // These fail at different depths: bad JSON, a root that is no object, a type that is missing or
  // no string, a type the decoder doesn't report, and a message with the byte 0xff, which is not
  // valid UTF-8. The last text lacks its closing brace.
  const std::string_view cases[] = {
      "not json",
      "",
      "[]",
      R"(["type","error"])",
      R"("session.updated")",
      R"({"type":42})",
      R"({"type":null})",
      R"({"kind":"error"})",
      R"({"type":"rate_limits.updated"})",
      "{\"type\":\"error\",\"error\":{\"message\":\"\xff\"}}",
      R"({"type":"session.updated")",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeServerEvent(text).has_value());
  }
}

TEST(RealtimeEventDecoding, ErrorFieldsTakeTheirDefaults) {
  struct Case {
    const char* text;
    const char* message;
    const char* code;
  };
  // The space between code and type stays even when both are missing. A message that is no string
  // gives the default text, while a code of 42 or null is printed as its JSON text.
  const Case cases[] = {
      {R"({"type":"error"})", "realtime error", " "},
      {R"({"type":"error","error":"boom"})", "realtime error", " "},
      {R"({"type":"error","error":{"message":"m","code":"c","type":"t"}})", "m", "c t"},
      {R"({"type":"error","error":{"message":7,"code":42}})", "realtime error", "42 "},
      {R"({"type":"error","error":{"code":null,"type":"invalid_request_error"}})", "realtime error",
       "null invalid_request_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ServerEvent> event = decodeServerEvent(c.text);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, ServerEvent::Type::kError);
    EXPECT_EQ(event->errorMessage, c.message);
    EXPECT_EQ(event->errorCode, c.code);
  }
}

TEST(RealtimeFatalClassifier, SortsErrorsIntoTheThreeClasses) {
  const FatalProblem credits{"The voice service's account has run out of credits.",
                             "Add credits for the key in .env (or set AZURE_OPENAI_REALTIME_DEPLOYMENT), then tap "
                             "Right Ctrl."};
  const FatalProblem key{"The voice service rejected the API key.", "Check the key in .env, then reopen Orvanel."};
  const FatalProblem model{"The voice model or deployment in .env doesn't exist.",
                           "Fix the model/deployment name in .env, then reopen Orvanel."};
  struct Case {
    const char* message;
    const char* code;
    std::optional<FatalProblem> expected;
  };
  // Letter case doesn't matter in the credit texts. http_401 must stand at the start of the code
  // and end there: http_4011 and a leading space both yield nothing.
  const Case cases[] = {
      {"x", "insufficient_quota insufficient_quota", credits},
      {"x", "Credit_Balance_Too_Low ", credits},
      {"You have no credits remaining.", "", credits},
      {"You EXCEEDED your current quota, please check", "", credits},
      {"Incorrect API key provided: sk-...", "invalid_api_key", key},
      {"x", "invalid_api_key ", key},
      {"HTTP 401", "http_401", key},
      {"x", "http_4011", std::nullopt},
      {"x", " http_401", std::nullopt},
      {"incorrect api key provided", "", key},
      {"x", "model_not_found invalid_request_error", model},
      {"x", "DeploymentNotFound", model},
      {"HTTP 404", "http_404", model},
      {"HTTP 500", "", std::nullopt},
      {"Unsupported turn_detection type", "invalid_value invalid_request_error", std::nullopt},
      // The classes are tried in order: credits before a rejected key.
      {"incorrect api key provided", "insufficient_quota", credits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " / " + c.code);
    EXPECT_EQ(classifyFatal(c.message, c.code), c.expected);
  }
}

}  // namespace
}  // namespace orvanel::app
