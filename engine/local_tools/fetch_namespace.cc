// The fetch namespace handler: argument checks, the bounded download and the answer.
#include "engine/local_tools/fetch_namespace.h"

#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "engine/core/caller_named_file.h"
#include "engine/local_tools/curl_transfer.h"
#include "engine/local_tools/local_tool_options.h"
#include "engine/local_tools/orvanel_local_tools.h"

namespace orvanel::engine {
namespace {

LocalToolError notAnHttpURL() { return {"invalid_url", "fetch requires an http or https URL"}; }

bool isSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Whether the text has an http or https scheme and nothing a URL cannot hold (blanks,
// control characters). Whether it has a host is BoundedHTTP's question.
bool looksLikeHTTPURL(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!isSchemeCharacter(url[i], i == 0)) return false;
  }
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return scheme == "http" || scheme == "https";
}

// Whether libcurl reads the text as a URL; without libcurl the fetch itself says why.
bool curlParses(const std::string& url) {
  const Result<const CurlTransferModule*> curl = curlTransferModule();
  return !curl || curl.value()->parsesURL(url);
}

constexpr std::string_view kOutputName = "fetch output";

}  // namespace

ToolResult<Json> fetch(const Words& arguments, const LocalToolsContext& context,
                       const FetchLimits& limits) {
  if (arguments.size() < 2 || arguments[0] != "fetch") return notAnHttpURL();
  const std::string& url = arguments[1];
  if (!looksLikeHTTPURL(url)) return notAnHttpURL();
  if (HTTPOrigin::of(url) && !curlParses(url)) return notAnHttpURL();
  const ToolResult<std::int64_t> maximumBytes = intOption(arguments, "--max-bytes", 5000000, 1, 25000000);
  if (!maximumBytes) return maximumBytes.error();
  const std::optional<std::string> output = stringOption(arguments, "--output");
  const std::vector<std::string> privatePaths = enginePrivatePaths(context.environment);
  if (output) {
    // Nothing is downloaded for a file that could not be written.
    const Result<std::string, CallerNamedFileError> writable =
        checkCallerNamedFile(*output, kOutputName, "local_tool_failed", privatePaths);
    if (!writable.ok()) return LocalToolError{writable.error().code, writable.error().message};
  }
  ToolResult<std::string> body = BoundedHTTP::fetch(url, maximumBytes.value(), limits);
  if (!body) return body.error();
  Json document{{"component", "fetch"},
                {"operation", "fetch"},
                {"url", url},
                {"bytes", static_cast<std::int64_t>(body.value().size())}};
  if (output) {
    const Result<std::string, CallerNamedFileError> written = orvanel::writeCallerNamedFile(
        *output, body.value(), kOutputName, "local_tool_failed", privatePaths);
    if (!written.ok()) return LocalToolError{written.error().code, written.error().message};
    document["output"] = written.value();
  } else {
    document["content"] = validUtf8(body.value());
  }
  return OrvanelLocalTools::ok(std::move(document));
}

}  // namespace orvanel::engine
