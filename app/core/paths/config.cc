// Configuration values are read from the sources of the build kind at each call; the
// paths and the Info.plist are read once when the value is built, the ".env" values then
// and again whenever the owner asks.
#include "app/core/paths/config.h"

#include <curl/curl.h>

#include <filesystem>
#include <memory>

#include "app/core/files/bounded_file.h"
#include "base/private_directory.h"
#include "base/utf8.h"

#ifndef ORVANEL_REALTIME_HOST
// A build that defines this name itself replaces the host in the address defaultAddress makes;
// azureAddress takes its host from the endpoint instead.
#define ORVANEL_REALTIME_HOST "api.openai.com"
#endif

namespace orvanel::app {
namespace {

struct CurlUrlFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;

// libcurl allocates the text it returns, so it is copied into a string and released with
// curl_free. A part the URL does not have, such as a missing query, counts as an error to libcurl
// and gives nothing here.
std::optional<std::string> urlPart(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// The Azure realtime address: the endpoint with the scheme wss, "realtime" appended to its
// path and the query replaced by model=<deployment>. Nothing when the endpoint is not an
// absolute URL with a host.
std::optional<std::string> azureAddress(const std::string& endpoint, const std::string& deployment) {
  CurlUrl url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::optional<std::string> host = urlPart(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  // The slash is added only when it is missing: "/openai/v1" becomes "/openai/v1/realtime", and
  // the bare "/" becomes "/realtime".
  std::string path = urlPart(url.get(), CURLUPART_PATH).value_or("/");
  if (path.empty() || path.back() != '/') path += '/';
  path += "realtime";
  // The query must be cleared before the model is appended, or an endpoint ending in "?x=1" would
  // give "?x=1&model=...". With the two query flags together libcurl leaves the first "=" alone
  // and encodes the rest, so a deployment "a&b" becomes "model=a%26b" and cannot start a second
  // parameter.
  if (curl_url_set(url.get(), CURLUPART_SCHEME, "wss", CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_QUERY, ("model=" + deployment).c_str(),
                   CURLU_APPENDQUERY | CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  return urlPart(url.get(), CURLUPART_URL);
}

// The public endpoint with the model appended as it is; percent-encoded only when the
// plain text would not be a valid URL.
std::string defaultAddress(const std::string& model) {
  const std::string base = std::string("wss://") + ORVANEL_REALTIME_HOST + "/v1/realtime";
  const std::string plain = base + "?model=" + model;
  CurlUrl url(curl_url());
  if (!url) return plain;
  // The handle serves only as a validity check here: the caller gets the text as composed, not
  // libcurl's rewritten form of it.
  if (curl_url_set(url.get(), CURLUPART_URL, plain.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    return plain;
  }
  // The base is set without a query so that the model passes through the encoder alone. A model
  // "my model" is rejected above for its space and ends as "?model=my+model". If encoding fails
  // too, the plain text is still returned, so the caller always has an address.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_QUERY, ("model=" + model).c_str(),
                   CURLU_APPENDQUERY | CURLU_URLENCODE) != CURLUE_OK) {
    return plain;
  }
  return urlPart(url.get(), CURLUPART_URL).value_or(plain);
}

// The root folder already ends in a slash; without this case "/" and "x" would give "//x".
std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::optional<std::string> readDotEnvFile(const std::string& path) {
  std::optional<std::string> text = readBoundedFile(path, kMiB);
  // One difference between the text and validUtf8's result refuses the whole file, so no half-read
  // set of keys comes into use.
  if (!text || validUtf8(*text) != *text) return std::nullopt;
  return text;
}

// The order matters: the Info.plist may name the repository, the repository decides the paths and
// the build kind, and the paths say where the ".env" file lies. Readers that were not injected are
// replaced by the real ones.
Config Config::build(ConfigInputs inputs) {
  Config config;
  config.environment_ = std::move(inputs.environment);
  config.home_ = inputs.folders.home;
  config.pid_ = inputs.pid;
  config.storedVoice_ = std::move(inputs.storedVoice);
  auto readPlist = inputs.readInfoPlist ? inputs.readInfoPlist : readInfoPlist;
  config.infoPlist_ = readPlist(joined(lexicallyNormalPath(inputs.bundle), "Contents/Info.plist"));

  // An installed development copy names its repository in the Info.plist. Only the copy
  // used for the paths changes; children of a development build see the real environment.
  Environment forPaths = config.environment_;
  // Presence counts here, not content. An empty CORVANTIS_REPO keeps the Info.plist's repository
  // out, and RuntimePaths::make then ignores the empty value and judges by the bundle's location.
  if (!forPaths.count("CORVANTIS_REPO")) {
    const auto install = config.infoPlist_.find("OrvanelDevelopmentInstall");
    const auto repo = config.infoPlist_.find("CorvantisDevelopmentRepo");
    // The mark must be a Boolean true: a variant holding the string "true" compares unequal to
    // PlistValue(true).
    if (install != config.infoPlist_.end() && install->second == PlistValue(true) &&
        repo != config.infoPlist_.end() && std::holds_alternative<std::string>(repo->second)) {
      forPaths["CORVANTIS_REPO"] = std::get<std::string>(repo->second);
    }
  }
  config.paths_ = RuntimePaths::make(inputs.bundle, forPaths, inputs.folders.data,
                                     inputs.isCheckout ? inputs.isCheckout : isSourceCheckout);
  config.readDotEnv_ = inputs.readDotEnv ? inputs.readDotEnv : readDotEnvFile;
  config.isExecutable_ = inputs.isExecutable ? std::move(inputs.isExecutable) : isExecutableProgram;
  config.dotEnv_ = config.paths_.readEnvironment(config.readDotEnv_);
  return config;
}

// The whole map is replaced: keys deleted from the file disappear, and a file that can no longer
// be read leaves no values.
void Config::rereadDotEnv() { dotEnv_ = paths_.readEnvironment(readDotEnv_); }

std::optional<std::string> Config::value(const std::string& key) const {
  std::optional<std::string> found;
  if (isRelease()) {
    // Refused before the lookup, so a speech key written into the Info.plist has no effect. As a
    // result azureRealtime() is false in every release build.
    if (key == "OPENAI_API_KEY" || key == "AZURE_OPENAI_API_KEY") return std::nullopt;
    const auto it = infoPlist_.find(key);
    if (it != infoPlist_.end() && std::holds_alternative<std::string>(it->second)) {
      found = std::get<std::string>(it->second);
    }
  } else if (auto fromEnvironment = lookup(environment_, key)) {
    found = fromEnvironment;
  } else {
    // Reached only when the key is absent from the environment. A key set there to an empty text
    // hides the file's entry: with X="" in the environment and X=abc in the file, the result is
    // nothing.
    found = lookup(dotEnv_, key);
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::string Config::orvanelExecutable() const {
  if (!isRelease()) {
    // Asked through value() so that an ORVANEL_BIN from the ".env" file counts too; paths_.orvanel
    // is given only the process environment.
    if (auto bin = value("ORVANEL_BIN")) return *bin;
  }
  return paths_.orvanel(environment_, home_, isExecutable_);
}

// helperArguments() and processEnvironment() both take the path from here, so the argument and the
// variable name the same socket.
std::string Config::helperSocket() const { return joined(paths_.data, "s-" + std::to_string(pid_) + ".sock"); }

std::vector<std::string> Config::helperArguments() const {
  if (!isRelease()) return {};
  return {"--socket", helperSocket()};
}

// A release child starts from an empty environment and gets just what is set below, so a variable
// a child newly needs must be added here. A development child inherits everything, but ".env"
// values are not passed on, apart from their effect on ORVANEL_BIN.
Environment Config::processEnvironment() const {
  Environment child;
  if (isRelease()) {
    child["HOME"] = home_;
    child["PATH"] = std::string("/usr/bin:/bin:/usr/sbin:/sbin");
    child["LANG"] = std::string("en_US.UTF-8");
  } else {
    child = environment_;
  }
  // Set after the copy, so it replaces an inherited ORVANEL_BIN.
  child["ORVANEL_BIN"] = orvanelExecutable();
  if (isRelease()) {
    const std::string& data = paths_.data;
    child["CORVANTIS_RELEASE"] = std::string("1");
    child["ORVANEL_SOCKET_PATH"] = helperSocket();
    child["ORVANEL_AUDIT_PATH"] = joined(data, "logs/helper.jsonl");
    child["PYTHONNOUSERSITE"] = std::string("1");
    child["CORVANTIS_RESOURCES"] = paths_.resources;
    child["CORVANTIS_DATA_DIR"] = data;
    child["CORVANTIS_SKILLS_DIR"] = joined(data, "skills");
    child["CORVANTIS_HISTORY_DIR"] = joined(data, "history");
    child["CORVANTIS_CHROME_PROFILE"] = joined(data, "Chrome");
    child["CORVANTIS_LOGS_DIR"] = joined(data, "logs/tasks");
    // An engine on Linux needs these to reach the display server and the accessibility bus.
    for (const char* key : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
      if (auto inherited = lookup(environment_, key); inherited && !inherited->empty()) child[key] = *inherited;
    }
  }
  // Read from the real environment because value() in a release build looks only at the
  // Info.plist. A development child already has it from the copy.
  if (auto chrome = lookup(environment_, "CORVANTIS_CHROME"); chrome && !chrome->empty()) {
    child["CORVANTIS_CHROME"] = *chrome;
  }
  return child;
}

std::string Config::handsSetupMessage() const {
  if (isRelease()) return "The app's action service is missing. Download a fresh copy of Orvanel.";
  // The action service is an outside program: no command of this checkout installs it.
  return "The action service is not installed: Orvanel looks for it at " + handsExecutable() +
         ". It is a separate program that this project does not include; conversation, chats, history and "
         "teaching recordings work without it.";
}

// All three values must be non-empty; with two of them set the app stays with the public service.
// model() and realtimeURL() dereference these values without a check of their own and rely on this
// condition.
bool Config::azureRealtime() const {
  return value("AZURE_OPENAI_REALTIME_DEPLOYMENT") && value("AZURE_OPENAI_ENDPOINT") &&
         value("AZURE_OPENAI_API_KEY");
}

std::optional<std::string> Config::openAIKey() const {
  return azureRealtime() ? value("AZURE_OPENAI_API_KEY") : value("OPENAI_API_KEY");
}

std::string Config::model() const {
  if (azureRealtime()) return *value("AZURE_OPENAI_REALTIME_DEPLOYMENT");
  return value("CORVANTIS_REALTIME_MODEL").value_or("gpt-realtime-2.1");
}

std::string Config::realtimeURL() const {
  const std::string name = model();
  if (azureRealtime()) {
    if (auto address = azureAddress(*value("AZURE_OPENAI_ENDPOINT"), name)) return *address;
  }
  return defaultAddress(name);
}

std::string Config::voice() const {
  // The stored voice is asked for on each call and wins even when it is empty; the configured
  // voice and the default count only when none is stored.
  if (storedVoice_) {
    if (auto stored = storedVoice_()) return *stored;
  }
  return value("CORVANTIS_REALTIME_VOICE").value_or("marin");
}

std::error_code prepareWorkingDirectory(const Config& config) {
  if (config.isRelease()) {
    return makeUserFolder(config.paths().dataFolder);
  }
  std::error_code error;
  std::filesystem::create_directories(config.repo(), error);
  return error;
}

}  // namespace orvanel::app
