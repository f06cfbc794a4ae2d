/*
 * Tests the vault commands list, put, get and delete against a secret store held in memory and an
 * input scripted by the test. A command goes through CredentialVault::execute, which checks its
 * words and the name first, then reads the secret for a put, and turns to the store last. The
 * tests rely on that order: the input records the requests made to it and the store counts its
 * calls, so a refusal can be shown to have come before either was used. Name checks and secret
 * reading are also tested directly.
 */
#include "engine/local_tools/credential_vault.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/secrets/memory_secret_store.h"

namespace orvanel::engine {
namespace {

using platform::MemorySecretStore;
using platform::SecretAttributes;

// Serves `bytes` in reads of the asked size (or less), recording every request.
struct ScriptedInput {
  explicit ScriptedInput(std::string served = "") : bytes(std::move(served)) {}

  std::string bytes;
  // Count of bytes handed out so far, which is also where the next chunk starts.
  std::size_t served = 0;
  // One entry for each call, holding the size asked for and not the size returned. Calls that fail
  // are recorded too.
  std::vector<std::size_t> requests;
  bool endless = false;                   // like /dev/zero: never ends
  std::optional<std::string> readError;   // every read fails with this

  // The returned function keeps a pointer to this object, so the object has to outlive it and must
  // not be moved meanwhile.
  SecretInput reader() {
    return [this](std::size_t maximum) -> Result<std::string> {
      requests.push_back(maximum);
      if (readError) return Error{*readError};
      if (endless) return std::string(maximum, '\0');
      // For "abc\n" and a maximum of 4096 the first call returns 4 bytes. The next finds 4 - 4 = 0
      // left and returns an empty string, which stands for the end of input.
      const std::size_t count = std::min(maximum, bytes.size() - served);
      std::string chunk = bytes.substr(served, count);
      served += count;
      return chunk;
    };
  }
  std::size_t totalRequested() const {
    std::size_t total = 0;
    for (const std::size_t request : requests) total += request;
    return total;
  }
};

void expectError(const ToolResult<Json>& result, const std::string& code,
                 const std::string& message) {
  // A failed ASSERT leaves this helper but not the test that called it. It is needed here because
  // a successful result has no error to compare.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, code);
  EXPECT_EQ(result.error().message, message);
}

TEST(CredentialVault, RefusesWrongShapesAndNamesBeforeReadingInputOrTheStore) {
  const std::string invalidName = "Credential names contain an unsupported character or length";
  struct Case {
    Words arguments;
    std::string code;
    std::string message;
  };
  // The refusals fall into three groups: a wrong number or order of words, an unknown command
  // (commands are case-sensitive, so LIST is unknown), and a bad name. The bad names cover the
  // empty name, one of 129 characters, a first character that is not a letter or digit, and
  // separators, blanks, control characters and non-ASCII bytes further on.
  const Case cases[] = {
      {{}, "usage", "vault requires list, put, get, or delete"},
      {{"list", "x"}, "usage", "vault list accepts no arguments"},
      {{"put", "k"}, "usage", "vault put requires NAME --stdin"},
      {{"put", "k", "--stdn"}, "usage", "vault put requires NAME --stdin"},
      {{"put", "k", "--stdin", "x"}, "usage", "vault put requires NAME --stdin"},
      {{"put", "--stdin", "k"}, "usage", "vault put requires NAME --stdin"},
      {{"get"}, "usage", "vault get requires NAME"},
      {{"get", "a", "b"}, "usage", "vault get requires NAME"},
      {{"delete"}, "usage", "vault delete requires NAME"},
      {{"delete", "a", "b"}, "usage", "vault delete requires NAME"},
      {{"rm", "k"}, "component_command_forbidden", "Orvanel vault does not provide 'rm'"},
      {{"LIST"}, "component_command_forbidden", "Orvanel vault does not provide 'LIST'"},
      {{"put", "../x", "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", std::string(129, 'a'), "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", ".hidden", "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", "-x", "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", "_x", "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", "a b", "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", "a/b", "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", "", "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", "caf\xc3\xa9", "--stdin"}, "invalid_credential_name", invalidName},
      {{"put", "a\n", "--stdin"}, "invalid_credential_name", invalidName},
      {{"get", "a:b"}, "invalid_credential_name", invalidName},
      {{"delete", "a*"}, "invalid_credential_name", invalidName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    MemorySecretStore store;
    ScriptedInput input("secret\n");
    expectError(CredentialVault::execute(c.arguments, store, input.reader()), c.code, c.message);
    // An untouched input and store show that the refusal came from the arguments alone.
    EXPECT_TRUE(input.requests.empty());
    EXPECT_EQ(store.calls(), 0);
  }
}

TEST(CredentialVault, AcceptsNamesUpToTheirLimits) {
  // The last name has 1 + 127 = 128 characters, the longest accepted; 129 are refused in the table
  // above. Dots, dashes and underscores are allowed after the first character.
  for (const std::string& name : {std::string("a"), std::string("9"), std::string("api.key"),
                                 std::string("A.b_c-9"), "x" + std::string(127, '-')}) {
    SCOPED_TRACE(name);
    const ToolResult<std::string> valid = CredentialVault::validName(name);
    ASSERT_TRUE(valid.ok());
    EXPECT_EQ(valid.value(), name);
  }
}

TEST(CredentialVault, ReadsTheSecretWithinItsBounds) {
  const std::string sizes = "Secret input must be between 1 byte and 64 KiB";
  struct Case {
    std::string name;
    std::string input;
    std::string secret;  // empty: the error below
    std::string message;
  };
  // The size limit applies to the raw input, before a line end is dropped. 65536 letters and a
  // line feed make 65537 bytes and are refused, although the secret itself would fit. At most one
  // line feed is dropped, together with one carriage return right before it. An input that has
  // bytes but nothing left after that gets its own message.
  const Case cases[] = {
      {"letters", "abc", "abc", ""},
      {"line feed dropped", "abc\n", "abc", ""},
      {"carriage return and line feed dropped", "abc\r\n", "abc", ""},
      {"lone carriage return kept", "abc\r", "abc\r", ""},
      {"only one line feed dropped", "abc\n\n", "abc\n", ""},
      {"only one carriage return dropped", "abc\r\r\n", "abc\r", ""},
      {"carriage return inside kept", "a\rb\n", "a\rb", ""},
      {"binary bytes kept", std::string("a\0\xff", 3), std::string("a\0\xff", 3), ""},
      {"one line feed", "\n", "", "Secret input is empty"},
      {"carriage return and line feed", "\r\n", "", "Secret input is empty"},
      {"nothing", "", "", sizes},
      {"64 KiB", std::string(65536, 'x'), std::string(65536, 'x'), ""},
      {"64 KiB and a byte", std::string(65537, 'x'), "", sizes},
      {"64 KiB and a line feed", std::string(65536, 'x') + "\n", "", sizes},
      {"far too much", std::string(200000, 'x'), "", sizes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedInput input(c.input);
    const ToolResult<std::string> secret = CredentialVault::readSecret(input.reader());
    // An empty secret can mark the failing cases because a successful read does not return one.
    if (c.secret.empty()) {
      ASSERT_FALSE(secret.ok());
      EXPECT_EQ(secret.error().code, "invalid_secret");
      EXPECT_EQ(secret.error().message, c.message);
    } else {
      ASSERT_TRUE(secret.ok()) << secret.error().message;
      EXPECT_EQ(secret.value(), c.secret);
    }
    // One byte more than the limit is enough to tell 65536 bytes from a longer input, so nothing
    // beyond it may be taken.
    EXPECT_LE(input.served, 65537u);
    for (const std::size_t request : input.requests) EXPECT_LE(request, 4096u);
  }
}

TEST(CredentialVault, StopsReadingAnEndlessInputAndReportsReadErrors) {
  ScriptedInput endless;
  endless.endless = true;
  const ToolResult<std::string> tooLong = CredentialVault::readSecret(endless.reader());
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error().code, "invalid_secret");
  // An endless input does not advance the served count, so the sizes asked for are added up
  // instead. The sum is exactly 65536 + 1, which also means that the last request was cut to what
  // was still needed.
  EXPECT_EQ(endless.totalRequested(), 65537u);

  ScriptedInput broken;
  broken.readError = "read standard input: Input/output error";
  MemorySecretStore store;
  // A failed read keeps its own message and gets the general code, not invalid_secret, which is
  // for input that was read but does not qualify.
  expectError(CredentialVault::execute({"put", "k", "--stdin"}, store, broken.reader()),
              "local_tool_failed", "read standard input: Input/output error");
  EXPECT_EQ(store.calls(), 0);
}

TEST(CredentialVault, PutGetAndDeleteRoundTripThroughTheStore) {
  MemorySecretStore store;
  // The input has 8 bytes; without the carriage return and line feed the secret has 6, the number
  // the answer reports.
  ScriptedInput first("s3cr3t\r\n");
  const ToolResult<Json> put = CredentialVault::execute({"put", "api.key", "--stdin"}, store,
                                                        first.reader());
  ASSERT_TRUE(put.ok()) << put.error().message;
  // The whole object is compared, so an extra field, such as one holding the secret, would fail
  // the test.
  EXPECT_EQ(put.value(), (Json{{"ok", true},
                               {"protocol", "orvanel.local-tools.v1"},
                               {"source_owned", true},
                               {"remote", false},
                               {"component", "vault"},
                               {"operation", "put"},
                               {"name", "api.key"},
                               {"bytes", 6}}));
  ASSERT_EQ(store.items().size(), 1u);
  // The name is appended to the vault's prefix to form the service, and the label repeats the
  // service.
  EXPECT_EQ(store.items()[0].attributes.service, "computer.orvanel.vault.api.key");
  EXPECT_EQ(store.items()[0].attributes.account, "orvanel");
  EXPECT_EQ(store.items()[0].label, "computer.orvanel.vault.api.key");
  EXPECT_EQ(store.items()[0].secret, "s3cr3t");

  // A second put replaces the data of the same item.
  ScriptedInput second("n\xc3\xa9w");
  ASSERT_TRUE(CredentialVault::execute({"put", "api.key", "--stdin"}, store, second.reader()).ok());
  ASSERT_EQ(store.items().size(), 1u);

  // An empty reader will do, since get takes its value from the store and reads no input.
  const ToolResult<Json> got = CredentialVault::execute({"get", "api.key"}, store, {});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value()["value"], "n\xc3\xa9w");
  // The size is in bytes, not characters: the accented letter takes two, so the three characters
  // make 4.
  EXPECT_EQ(got.value()["bytes"], 4);
  EXPECT_EQ(got.value()["name"], "api.key");
  EXPECT_EQ(got.value()["operation"], "get");

  const ToolResult<Json> deleted = CredentialVault::execute({"delete", "api.key"}, store, {});
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted.value()["deleted"], true);
  // Deleting a name that is gone succeeds and says so in the deleted field, whereas getting it is
  // an error.
  const ToolResult<Json> again = CredentialVault::execute({"delete", "api.key"}, store, {});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value()["deleted"], false);
  expectError(CredentialVault::execute({"get", "api.key"}, store, {}), "secret_not_found",
              "No local credential matches 'api.key'");
}

TEST(CredentialVault, GetRefusesSecretsThatAreNotUtf8) {
  MemorySecretStore store;
  // Added to the store directly under the query that get uses. The literal is split because b is a
  // hexadecimal digit and would otherwise become part of the escape before it.
  store.add({CredentialVault::query("bin"), "x", "a\xff" "b"});
  expectError(CredentialVault::execute({"get", "bin"}, store, {}), "secret_not_utf8",
              "Stored secret is not UTF-8 text");
}

TEST(CredentialVault, ListsOnlyServicesUnderTheVaultPrefix) {
  MemorySecretStore empty;
  const ToolResult<Json> none = CredentialVault::execute({"list"}, empty, {});
  ASSERT_TRUE(none.ok());
  // With no names the field is an empty array and not null, so a reader of the answer can loop
  // over it without a special case.
  EXPECT_EQ(none.value()["names"], Json::array());
  EXPECT_EQ(none.value()["operation"], "list");

  MemorySecretStore store;
  const auto add = [&](std::string service, std::string account) {
    store.add({SecretAttributes{std::move(service), std::move(account)}, "label", "s"});
  };
  add("computer.orvanel.vault.zeta", "orvanel");
  add("computer.orvanel.vault.alpha", "orvanel");
  add("computer.orvanel.vault.Beta", "someone-else");   // any account is listed
  add("computer.orvanel.vault.alpha", "second-copy");   // listed as often as it occurs
  add("x.computer.orvanel.vault.hidden", "orvanel");    // prefix not at the start
  // Shares all letters of the prefix but lacks the dot that ends it, so it is not a vault item.
  add("computer.orvanel.vaultless", "orvanel");
  add("org.example.other", "orvanel");
  const ToolResult<Json> listed = CredentialVault::execute({"list"}, store, {});
  ASSERT_TRUE(listed.ok());
  // Names come without the prefix and in byte order, where capitals precede small letters: Beta
  // stands before alpha although it was added after it.
  EXPECT_EQ(listed.value()["names"], (Json{"Beta", "alpha", "alpha", "zeta"}));
}

TEST(CredentialVault, StoreFailuresAreKeychainFailures) {
  MemorySecretStore store;
  store.failWith("Cannot autolaunch D-Bus without X11 $DISPLAY");
  // All four are well formed, so each gets past the argument checks and reaches the failing store.
  const Words commands[] = {{"list"}, {"put", "k", "--stdin"}, {"get", "k"}, {"delete", "k"}};
  for (const Words& arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    // The message is compared in full below, so this text would be noticed if it were added to the
    // error.
    ScriptedInput input("plaintext-canary");
    const ToolResult<Json> result = CredentialVault::execute(arguments, store, input.reader());
    expectError(result, "keychain_failed", "Cannot autolaunch D-Bus without X11 $DISPLAY");
  }
  EXPECT_TRUE(store.items().empty());
}

}  // namespace
}  // namespace orvanel::engine
