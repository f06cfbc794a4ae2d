#include "engine/audit/audit_record.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/json_writer.h"

namespace orvanel::engine {
namespace {

constexpr std::time_t kJanuary31 = 1769846709;  // 2026-01-31T08:05:09Z

TEST(AuditRecord, IntentOfTypeKeepsOnlyTheDigestOfTheText) {
  const Json record = buildAuditRecord(
      Json{{"op", "type"}, {"text", "hello"}, {"dry_run", true}, {"path", "/secret"},
           {"test_fail_audit_phase", "intent"}},
      Json::object(), "intent", 4242, kJanuary31);
  EXPECT_EQ(writeJson(record).value(),
            R"({"ok":false,"operation":"type","phase":"intent","process_id":4242,"status":"",)"
            R"("text_sha256":"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824",)"
            R"("text_utf8_bytes":5,"ts":"2026-01-31T08:05:09Z"})");
}

TEST(AuditRecord, CopiesKeysOnlyWithTheExpectedKindOfValue) {
  struct Case {
    const char* name;
    Json request;
    Json expectedExtra;  // the record's keys beyond the six that are always present
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"texts copied verbatim", Json{{"app", "a\u2028b"}, {"key", "cmd+z"}, {"verb", "press"}},
       Json{{"app", "a\u2028b"}, {"key", "cmd+z"}, {"verb", "press"}}},
      {"number given as text left out", Json{{"x", "10"}, {"y", 20}}, Json{{"y", 20}}},
      {"text given as number left out", Json{{"app", 5}, {"bundle_id", "com.x"}},
       Json{{"bundle_id", "com.x"}}},
      {"boolean under a number key stays a boolean", Json{{"dx", true}}, Json{{"dx", true}}},
      {"non-finite number left out", Json{{"width", infinity}, {"height", 2.5}},
       Json{{"height", 2.5}}},
      {"value expression and template digested",
       Json{{"value", ""}, {"expression", "1+1"}, {"message_template", "é"}},
       Json{{"value_sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
            {"value_utf8_bytes", 0},
            {"expression_sha256",
             "4a1b21d876ae00c8ed5c4d1cde09c61f8a61b50fe370a801b10c339831f370ab"},
            {"expression_utf8_bytes", 3},
            {"message_template_sha256",
             "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"},
            {"message_template_utf8_bytes", 2}}},
      {"recipient keeps its digest alone", Json{{"recipient", "abc"}},
       Json{{"recipient_sha256",
             "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = c.request;
    request["op"] = "key";
    Json record = buildAuditRecord(request, Json::object(), "intent", 1, kJanuary31);
    for (const char* always : {"ok", "operation", "phase", "process_id", "status", "ts"}) {
      EXPECT_TRUE(record.contains(always)) << always;
      record.erase(always);
    }
    EXPECT_EQ(record, c.expectedExtra);
  }
}

TEST(AuditRecord, ResultTakesOkStatusAndErrorCodeFromTheReply) {
  struct Case {
    const char* name;
    Json response;
    Json ok;
    Json status;
    Json errorCode;  // null: absent
  };
  const Case cases[] = {
      {"verified success", Json{{"ok", true}, {"status", "verified"}}, true, "verified", nullptr},
      {"failure with a code", Json{{"ok", false}, {"error", {{"code", "unknown_operation"}}}},
       false, "", "unknown_operation"},
      {"error without a string code", Json{{"ok", false}, {"error", {{"code", 7}}}}, false, "",
       ""},
      {"error that is no object", Json{{"ok", false}, {"error", "x"}}, false, "", nullptr},
      {"ok and status of other kinds", Json{{"ok", "true"}, {"status", 1}}, false, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json record = buildAuditRecord(Json{{"op", "key"}}, c.response, "result", 1, kJanuary31);
    EXPECT_EQ(record["ok"], c.ok);
    EXPECT_EQ(record["status"], c.status);
    EXPECT_EQ(record["phase"], "result");
    if (c.errorCode.is_null()) {
      EXPECT_FALSE(record.contains("error_code"));
    } else {
      EXPECT_EQ(record["error_code"], c.errorCode);
    }
  }
}

}  // namespace
}  // namespace orvanel::engine
