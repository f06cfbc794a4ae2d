// Fuzzes the vault's reading of a secret from standard input, served in pieces cut where the
// input holds a 0x01 byte: the secret is never empty, never above 64 KiB, never ends with
// the line end it drops, and no read asks past the first 65537 bytes (however many reads the
// pieces take).
#include <cstddef>
#include <cstdint>

#include "engine/local_tools/credential_vault.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvanel::engine;
  const std::vector<std::string> pieces = orvanel::fuzz::split(orvanel::fuzz::text(data, size), '\x01');
  std::string whole;
  for (const std::string& piece : pieces) whole += piece;
  std::size_t next = 0;
  std::size_t offset = 0;
  std::size_t consumed = 0;
  const SecretInput input = [&](std::size_t maximum) -> orvanel::Result<std::string> {
    orvanel::fuzz::require(maximum >= 1 && maximum <= 4096, "a read outside 1 to 4096 bytes");
    orvanel::fuzz::require(consumed + maximum <= 65537, "a read asks past 64 KiB and a byte");
    while (next < pieces.size() && offset == pieces[next].size()) {
      ++next;
      offset = 0;
    }
    if (next == pieces.size()) return std::string();
    const std::string chunk = pieces[next].substr(offset, maximum);
    offset += chunk.size();
    consumed += chunk.size();
    return chunk;
  };
  const ToolResult<std::string> secret = CredentialVault::readSecret(input);
  if (!secret) {
    orvanel::fuzz::require(secret.error().code == "invalid_secret", "an error other than invalid_secret");
    return 0;
  }
  const std::string& value = secret.value();
  orvanel::fuzz::require(!value.empty() && value.size() <= 65536, "a secret outside 1 byte to 64 KiB");
  orvanel::fuzz::require(whole.starts_with(value), "the secret is not the start of the input");
  const std::string_view rest = std::string_view(whole).substr(value.size());
  orvanel::fuzz::require(rest.empty() || rest == "\n" || rest == "\r\n", "more than the line end dropped");
  return 0;
}
