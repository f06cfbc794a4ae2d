// Reading the simulated audio device's description.
#include "platform/audio/sim/sim_audio_config.h"

#include <algorithm>
#include <cmath>

#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::platform::sim {
namespace {

// Turns the JSON description into a SimAudioConfig, stopping at the first problem. The small
// helpers each read one member, supply the default when it is absent and word the error with its
// key, and parseSimAudioConfig passes those errors on. Numbers are range-checked in place, and the
// list of device changes is sorted at the end because the device walks it in time order.
constexpr double kMaxReportedRate = 1'000'000.0;
constexpr long long kMaxReportedChannels = 64;

// An absent key is a success holding an empty optional, which is distinct from an error. Only the
// leading slash is checked, not whether the path exists, and an empty text is refused.
Result<std::optional<std::string>> absolutePath(const Json& object, const char* key) {
  const Json* member = jsonMember(object, key);
  if (member == nullptr) return std::optional<std::string>();
  if (!member->is_string()) return Error{std::string(key) + " must be a text"};
  std::string path = member->get<std::string>();
  if (!path.starts_with("/")) return Error{std::string(key) + " must be an absolute path"};
  return std::optional<std::string>(std::move(path));
}

// The first allowed option is the default, so the order of the list matters and it must not be
// empty. A value that is not a text gets the same error as an unknown one, such as "start must be
// one of ok, fail_with_voice_processing, fail".
Result<std::string> choice(const Json& object, const char* key, std::initializer_list<const char*> allowed) {
  const Json* member = jsonMember(object, key);
  if (member == nullptr) return std::string(*allowed.begin());
  if (member->is_string()) {
    const std::string value = member->get<std::string>();
    for (const char* option : allowed) {
      if (value == option) return value;
    }
  }
  std::string names;
  for (const char* option : allowed) names += (names.empty() ? "" : ", ") + std::string(option);
  return Error{std::string(key) + " must be one of " + names};
}

Result<bool> flag(const Json& object, const char* key) {
  const Json* member = jsonMember(object, key);
  if (member == nullptr) return false;
  if (!member->is_boolean()) return Error{std::string(key) + " must be true or false"};
  return member->get<bool>();
}

}  // namespace

Result<SimAudioConfig> parseSimAudioConfig(std::string_view text) {
  Result<Json> parsed = parseJsonDocument(text);
  if (!parsed.ok()) return Error{parsed.error()};
  const Json& root = parsed.value();
  if (!root.is_object()) return Error{"the description must be a JSON object"};
  SimAudioConfig config;

  auto input = absolutePath(root, "input");
  if (!input.ok()) return Error{input.error()};
  config.input = input.value();
  auto output = absolutePath(root, "output_dir");
  if (!output.ok()) return Error{output.error()};
  config.outputDir = output.value();

  if (const Json* rate = jsonMember(root, "input_rate")) {
    const std::optional<double> value = jsonNumber(root, "input_rate");
    // Zero and negative rates pass on purpose of the format: -48000 is accepted, 1000001 is not.
    // Code that divides by the rate must therefore check it.
    if (!rate->is_number() || !value || !std::isfinite(*value) || std::fabs(*value) > kMaxReportedRate) {
      return Error{"input_rate must be a number between -1000000 and 1000000"};
    }
    config.inputRate = *value;
  }
  if (jsonMember(root, "input_channels") != nullptr) {
    const std::optional<std::int64_t> value = jsonWholeNumber(root, "input_channels");
    // Zero and negative counts are kept as given, so -1 passes and 65 is refused.
    if (!value || *value > kMaxReportedChannels || *value < -kMaxReportedChannels) {
      return Error{"input_channels must be a whole number between -64 and 64"};
    }
    config.inputChannels = *value;
  }

  auto voiceProcessing = choice(root, "voice_processing", {"ok", "refuse"});
  if (!voiceProcessing.ok()) return Error{voiceProcessing.error()};
  config.refuseVoiceProcessing = voiceProcessing.value() == "refuse";
  auto start = choice(root, "start", {"ok", "fail_with_voice_processing", "fail"});
  if (!start.ok()) return Error{start.error()};
  // choice() has already refused other texts, so the last branch can only mean "ok" or an absent
  // key.
  config.start = start.value() == "fail"                         ? SimStart::kFail
                 : start.value() == "fail_with_voice_processing" ? SimStart::kFailWithVoiceProcessing
                                                                 : SimStart::kOk;
  auto stopAfterAttach = flag(root, "stop_after_attach");
  if (!stopAfterAttach.ok()) return Error{stopAfterAttach.error()};
  config.stopAfterAttach = stopAfterAttach.value();

  if (const Json* changes = jsonMember(root, "changes")) {
    if (!changes->is_array()) return Error{"changes must be a list"};
    for (const Json& entry : *changes) {
      const std::optional<double> at = jsonNumber(entry, "at");
      if (!entry.is_object() || !at || !std::isfinite(*at) || *at < 0) {
        return Error{"each change needs \"at\": seconds at or after 0"};
      }
      auto restart = choice(entry, "restart", {"ok", "fails"});
      // Reads, for example, "a change's restart must be one of ok, fails".
      if (!restart.ok()) return Error{"a change's " + restart.error()};
      config.changes.push_back(SimDeviceChange{*at, restart.value() == "ok"});
    }
    // The device stops at the first change that is still ahead, so an unsorted list would hold
    // back earlier ones: times 5 and 2 must become 2 and 5. The stable sort keeps changes at equal
    // times in their written order.
    std::stable_sort(config.changes.begin(), config.changes.end(),
                     [](const SimDeviceChange& a, const SimDeviceChange& b) { return a.at < b.at; });
  }
  return config;
}

}  // namespace orvanel::platform::sim
