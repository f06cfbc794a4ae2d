// The probe's audio commands, over the conversion and the WAV image the app uses.
#include "app/testing/probe/audio_command.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "app/testing/probe/probe_setup.h"
#include "app/speech/audio/mic_conversion.h"
#include "app/speech/voice_capture.h"
#include "app/speech/wav_image.h"
#include "base/json_members.h"
#include "base/json_reader.h"

namespace orvanel::app::probe {
namespace {

constexpr std::size_t kMaxWrapBytes = 64u * 1024u * 1024u;

// Takes the text only when the whole of it is one finite number: "48000x" fails because parsing
// stops before the end, while "inf" and "nan" parse but fail isfinite. An empty text or a leading
// space gives none as well.
std::optional<double> numberArgument(const std::string& text) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Reads standard input whole, up to `limit` bytes; none when it holds more.
std::optional<std::string> readStandardInput(std::size_t limit) {
  std::string data;
  char block[65536];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, stdin);
    if (got == 0) break;
    // Checked before the block is appended, so `data` never passes the limit; input of exactly
    // `limit` bytes is accepted. Empty input gives an empty string, which is not the same answer
    // as none.
    if (data.size() + got > limit) return std::nullopt;
    data.append(block, got);
  }
  return data;
}

}  // namespace

int runMicConvertCommand(const std::vector<std::string>& arguments) {
  std::optional<double> rate;
  std::optional<double> frames;
  std::optional<std::string> out;
  for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
    if (arguments[i] == "--rate") {
      rate = numberArgument(arguments[i + 1]);
    } else if (arguments[i] == "--frames") {
      frames = numberArgument(arguments[i + 1]);
    } else if (arguments[i] == "--out") {
      out = arguments[i + 1];
    } else {
      // Clearing the rate makes the check below print the usage, and leaving the loop keeps a
      // later --rate from setting it again.
      rate.reset();
      break;
    }
  }
  if (arguments.size() % 2 != 0 || !rate || *rate <= 0 || !out || (frames && *frames < 1)) {
    std::fprintf(stderr, "usage: corvantis-probe mic-convert --rate R [--frames F] --out FILE\n");
    return kUsage;
  }
  // Without --frames a buffer is a tenth of a second: a rate of 44100 gives 4410 frames. A rate
  // under 10 gives 0, which is refused below because the loop would then never advance.
  const auto bufferFrames = static_cast<std::size_t>(frames ? *frames : std::floor(*rate / 10.0));
  const std::optional<std::string> input = readStandardInput(kMaxWrapBytes);
  if (!input || bufferFrames == 0) {
    std::fprintf(stderr, "corvantis-probe: mic-convert needs at most 64 MiB and a whole buffer\n");
    return 1;
  }
  // The division drops a trailing part of a sample: 10 bytes give 2 floats and leave 2 bytes out.
  std::vector<float> samples(input->size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), input->data(), samples.size() * sizeof(float));
  std::ofstream file(*out, std::ios::binary | std::ios::app);
  if (!file) {
    std::fprintf(stderr, "corvantis-probe: cannot open %s\n", out->c_str());
    return 1;
  }
  // One state goes with every buffer in order; made inside the loop, it would start each buffer
  // afresh.
  MicConversionState state;
  for (std::size_t at = 0; at < samples.size(); at += bufferFrames) {
    const std::size_t count = std::min(bufferFrames, samples.size() - at);
    const auto chunk = convertMicBuffer(state, std::span(samples).subspan(at, count), *rate);
    const auto bytes = wireBytes(chunk);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the line is printed, so a reader that sees the line can already find its
    // chunk in the file.
    file.flush();
    printJson(Json{{"samples", chunk.size()}});
  }
  // A failed write leaves the stream in its failed state, so an error in any pass ends in 1 here.
  return file ? 0 : 1;
}

int runWavWrapCommand(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) {
    std::fprintf(stderr, "usage: corvantis-probe wav-wrap < AUDIO > WAV\n");
    return kUsage;
  }
  const std::optional<std::string> input = readStandardInput(kMaxWrapBytes);
  if (!input) {
    std::fprintf(stderr, "corvantis-probe: wav-wrap reads at most 64 MiB\n");
    return 1;
  }
  const auto image = wavImage(std::as_bytes(std::span(input->data(), input->size())));
  if (!image) return 1;
  std::fwrite(image->data(), 1, image->size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int runMicSwitchCommand(const std::vector<std::string>& arguments) {
  // Spelled out: the shell's neighbour interface of the same name may be in sight here.
  using MicSwitch = ::orvanel::app::VoiceCapture;
  std::vector<Json> steps;
  // All steps are checked before the switch exists, so a bad one stops the command before any
  // event is printed.
  for (const std::string& text : arguments) {
    Result<Json> parsed = parseJsonDocument(text);
    const std::string op = parsed.ok() && parsed.value().is_object() ? jsonString(parsed.value(), "op").value_or("") : "";
    if (op != "set" && op != "access" && op != "engine") {
      std::fprintf(stderr, "corvantis-probe: unknown step: %s\n", text.c_str());
      return kUsage;
    }
    steps.push_back(std::move(parsed).value());
  }
  MicSwitch capture;
  // Slots are emptied after an answer but not removed, so a printed request number, counted from
  // 1, keeps naming the same completion.
  std::vector<MicSwitch::Completion> accessRequests;
  std::vector<MicSwitch::Completion> starts;
  capture.requestAccess = [&](MicSwitch::Completion done) {
    accessRequests.push_back(std::move(done));
    printJson(Json{{"event", "request_access"}, {"request", accessRequests.size()}});
  };
  capture.start = [&](MicSwitch::Completion done) {
    starts.push_back(std::move(done));
    printJson(Json{{"event", "start"}, {"request", starts.size()}});
  };
  capture.stop = [] { printJson(Json{{"event", "stop"}}); };
  capture.ready = [](bool value) { printJson(Json{{"event", "ready"}, {"value", value}}); };
  capture.failed = [](const std::string& text) { printJson(Json{{"event", "failed"}, {"text", text}}); };
  for (const Json& step : steps) {
    const std::string op = jsonString(step, "op").value_or("");
    // A `set` step reads "on" and the other two read "answer"; a missing or non-boolean member
    // counts as false.
    const bool value = step.contains(op == "set" ? "on" : "answer") && step[op == "set" ? "on" : "answer"].is_boolean() &&
                       step[op == "set" ? "on" : "answer"].get<bool>();
    if (op == "set") {
      capture.setEnabled(value);
      continue;
    }
    std::vector<MicSwitch::Completion>& pending = op == "access" ? accessRequests : starts;
    const std::optional<double> request = jsonNumber(step, "request");
    // Without "request" the newest one is meant: after three requests, index 3. Negative numbers
    // become 0, which the check below refuses, as it does a request already answered.
    const std::size_t index = request ? static_cast<std::size_t>(std::max(0.0, *request)) : pending.size();
    if (index == 0 || index > pending.size() || !pending[index - 1]) {
      std::fprintf(stderr, "corvantis-probe: no pending %s %zu\n", op.c_str(), index);
      return 1;
    }
    // Each answer is given once; the completion is consumed.
    MicSwitch::Completion done = std::move(pending[index - 1]);
    pending[index - 1] = nullptr;
    // Called through a local, because the switch may ask for access or a start from inside the
    // call; that grows the vector and would invalidate a reference into it.
    done(value);
  }
  return 0;
}

}  // namespace orvanel::app::probe
