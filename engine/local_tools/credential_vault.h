// CredentialVault: the "vault" namespace. Named secrets for agents, kept in the user's secret
// store (the Secret Service keyring) so that a command line can store one once from standard
// input and read it back by name without writing it to a file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "engine/protocol/argument_readers.h"
#include "engine/protocol/local_tool_error.h"
#include "platform/secrets/secret_store.h"

namespace orvanel::engine {

// Reads at most `maximum` bytes of the secret's input; the empty text at its end, or the
// read's error message.
using SecretInput = std::function<Result<std::string>(std::size_t maximum)>;

// The input that reads the process's standard input (EINTR retried).
SecretInput standardInputSecret();

class CredentialVault {
 public:
  // Runs one vault command ("list", "put NAME --stdin", "get NAME", "delete NAME") against
  // the session's Secret Service, reading a put's secret from standard input. The document
  // is already passed through OrvanelLocalTools::ok.
  static ToolResult<Json> execute(const Words& arguments);

  // The same against a given store and input. The name is checked, and the argument shape,
  // before the input is read or the store is called.
  static ToolResult<Json> execute(const Words& arguments, platform::SecretStore& store,
                                  const SecretInput& input);

  // The name when it is 1 to 128 characters, the first an ASCII letter or digit and the
  // others ASCII letters, digits, ".", "_" or "-"; else "invalid_credential_name".
  static ToolResult<std::string> validName(std::string_view name);

  // The attributes that name an entry: service "computer.orvanel.vault.NAME", account
  // "orvanel".
  static platform::SecretAttributes query(std::string_view name);

  // Reads the secret of "put": never more than 65537 bytes, in reads of at most 4096; one
  // trailing line feed is dropped, and then one carriage return before it. Fails with
  // "invalid_secret" when the input is empty, above 64 KiB or nothing is left, and with
  // "local_tool_failed" when the input cannot be read.
  static ToolResult<std::string> readSecret(const SecretInput& input);

  // "keychain_failed" with the store's message.
  static LocalToolError keychainError(const std::string& message);
};

}  // namespace orvanel::engine
