// The vault namespace: argument shapes, the secret's input and the four commands over the
// secret store. Secrets never reach an error message, the log or any file.
#include "engine/local_tools/credential_vault.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/utf8.h"
#include "engine/local_tools/orvanel_local_tools.h"
#include "platform/secrets/secret_service_module.h"

namespace orvanel::engine {
namespace {

// Runs the vault commands against a secret store and shapes their answers as JSON documents. The
// public execute opens the store and passes it, with standard input, to the overload that does the
// work, so the same logic runs with any store or input. There each command checks its argument
// count, then the name, and only then reads input or calls the store. The prefix below ties
// writing, lookup and listing together: changing it would hide entries already stored.
constexpr std::string_view kServicePrefix = "computer.orvanel.vault.";
constexpr std::string_view kAccount = "orvanel";
constexpr std::size_t kMaximumSecretBytes = 65536;
constexpr std::size_t kReadChunkBytes = 4096;

bool isAsciiAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

LocalToolError vaultUsage(std::string message) { return {"usage", std::move(message)}; }

// Sets the two common fields last, so they win over fields of the same name in `own`.
Json vaultResult(std::string_view operation, Json own) {
  own["component"] = "vault";
  own["operation"] = std::string(operation);
  return OrvanelLocalTools::ok(std::move(own));
}

ToolResult<Json> listNames(platform::SecretStore& store) {
  Result<std::vector<std::string>> services = store.services();
  if (!services) return CredentialVault::keychainError(services.error());
  std::vector<std::string> names;
  for (const std::string& service : services.value()) {
    // The store's answer can include entries of other programs, so only prefixed services count,
    // and the prefix is cut: "computer.orvanel.vault.api-key" is listed as "api-key".
    if (service.starts_with(kServicePrefix)) names.push_back(service.substr(kServicePrefix.size()));
  }
  // Sorting makes the answer independent of the store's order. The comparison is bytewise, so
  // "Zeta" comes before "alpha".
  std::sort(names.begin(), names.end());
  return vaultResult("list", Json{{"names", names}});
}

}  // namespace

SecretInput standardInputSecret() {
  return [](std::size_t maximum) -> Result<std::string> {
    std::string chunk(maximum, '\0');
    for (;;) {
      const ssize_t count = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      if (count >= 0) {
        // A short read is normal for a pipe or terminal, so the buffer shrinks to what arrived. At
        // the end of input the count is 0 and the empty text tells the reader to stop.
        chunk.resize(static_cast<std::size_t>(count));
        return chunk;
      }
      if (errno != EINTR) return Error{std::string("read standard input: ") + std::strerror(errno)};
    }
  };
}

ToolResult<std::string> CredentialVault::validName(std::string_view name) {
  // The emptiness test has to come first, since front() on an empty view is undefined. Sizes count
  // bytes, and each byte of a non-ASCII letter fails the character test.
  const bool valid =
      !name.empty() && name.size() <= 128 && isAsciiAlphanumeric(name.front()) &&
      std::all_of(name.begin(), name.end(), [](char c) {
        return isAsciiAlphanumeric(c) || c == '.' || c == '_' || c == '-';
      });
  if (!valid) {
    return LocalToolError{"invalid_credential_name",
                          "Credential names contain an unsupported character or length"};
  }
  return std::string(name);
}

platform::SecretAttributes CredentialVault::query(std::string_view name) {
  return platform::SecretAttributes{std::string(kServicePrefix) + std::string(name),
                                    std::string(kAccount)};
}

ToolResult<std::string> CredentialVault::readSecret(const SecretInput& input) {
  std::string secret;
  // The loop goes on at exactly the maximum, to learn whether more input follows.
  while (secret.size() <= kMaximumSecretBytes) {
    // Asks for one byte beyond the limit at most. With 65537 bytes of input in full chunks,
    // sixteen reads give 65536, the next asks for 1 byte, and the total then exceeds the limit.
    // The result is never 0 inside the loop, so an empty chunk can only mean the end.
    const std::size_t wanted = std::min(kMaximumSecretBytes + 1 - secret.size(), kReadChunkBytes);
    Result<std::string> chunk = input(wanted);
    if (!chunk) return LocalToolError{"local_tool_failed", chunk.error()};
    if (chunk.value().empty()) break;
    // An input that answers more than asked is cut, so the bound holds for any input.
    secret.append(chunk.value(), 0, std::min(chunk.value().size(), wanted));
  }
  // The limit applies to the raw input, so a trailing line feed counts towards it.
  if (secret.empty() || secret.size() > kMaximumSecretBytes) {
    return LocalToolError{"invalid_secret", "Secret input must be between 1 byte and 64 KiB"};
  }
  // Drops the line ending that echo or an editor adds: "abc\r\n" becomes "abc", while "abc\n\n"
  // keeps one line feed. A carriage return without a line feed after it stays.
  if (secret.back() == '\n') {
    secret.pop_back();
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  }
  // Input of a single line ending passes the first check and is empty only now.
  if (secret.empty()) return LocalToolError{"invalid_secret", "Secret input is empty"};
  return secret;
}

LocalToolError CredentialVault::keychainError(const std::string& message) {
  return {"keychain_failed", message};
}

ToolResult<Json> CredentialVault::execute(const Words& arguments) {
  // The module is loaded before the arguments are examined, so a failure here is answered ahead of
  // any usage error.
  const Result<const platform::SecretServiceModule*> module = platform::secretServiceModule();
  if (!module) return keychainError(module.error());
  // The overload only borrows the store; this pointer keeps it alive until the answer is built.
  const std::unique_ptr<platform::SecretStore> store = module.value()->openStore();
  return execute(arguments, *store, standardInputSecret());
}

ToolResult<Json> CredentialVault::execute(const Words& arguments, platform::SecretStore& store,
                                          const SecretInput& input) {
  if (arguments.empty()) return vaultUsage("vault requires list, put, get, or delete");
  const std::string& command = arguments[0];
  if (command == "list") {
    if (arguments.size() != 1) return vaultUsage("vault list accepts no arguments");
    return listNames(store);
  }
  if (command == "put") {
    // The secret itself is not accepted as an argument, and the message does not repeat what was
    // given in its place.
    if (arguments.size() != 3 || arguments[2] != "--stdin") {
      return vaultUsage("vault put requires NAME --stdin");
    }
    ToolResult<std::string> name = validName(arguments[1]);
    if (!name) return name.error();
    // Read only after the name has passed, so a bad name leaves the input unconsumed.
    ToolResult<std::string> secret = readSecret(input);
    if (!secret) return secret.error();
    const Status<> stored = store.store(query(name.value()), std::string(kServicePrefix) + name.value(),
                                        secret.value());
    if (!stored) return keychainError(stored.error());
    // Reports the size after the line ending was dropped, 3 for "abc\n", and never the secret.
    return vaultResult("put", Json{{"name", name.value()},
                                   {"bytes", static_cast<std::int64_t>(secret.value().size())}});
  }
  if (command == "get") {
    if (arguments.size() != 2) return vaultUsage("vault get requires NAME");
    ToolResult<std::string> name = validName(arguments[1]);
    if (!name) return name.error();
    Result<std::optional<std::string>> loaded = store.load(query(name.value()));
    if (!loaded) return keychainError(loaded.error());
    // A lookup that worked but found nothing is kept apart from a failing store, so callers can
    // tell a missing name from an unusable keyring.
    if (!loaded.value()) {
      return LocalToolError{"secret_not_found",
                            "No local credential matches '" + name.value() + "'"};
    }
    const std::string& value = *loaded.value();
    // readSecret accepts arbitrary bytes, but JSON text must be UTF-8. The value is refused rather
    // than repaired, because an altered secret would be useless to the caller.
    if (!isValidUtf8(value)) {
      return LocalToolError{"secret_not_utf8", "Stored secret is not UTF-8 text"};
    }
    return vaultResult("get", Json{{"name", name.value()},
                                   {"value", value},
                                   {"bytes", static_cast<std::int64_t>(value.size())}});
  }
  if (command == "delete") {
    if (arguments.size() != 2) return vaultUsage("vault delete requires NAME");
    ToolResult<std::string> name = validName(arguments[1]);
    if (!name) return name.error();
    Result<bool> removed = store.remove(query(name.value()));
    if (!removed) return keychainError(removed.error());
    // A false from the store is not a failure; it is answered as "deleted": false.
    return vaultResult("delete", Json{{"name", name.value()}, {"deleted", removed.value()}});
  }
  return LocalToolError{"component_command_forbidden",
                        "Orvanel vault does not provide '" + command + "'"};
}

}  // namespace orvanel::engine
