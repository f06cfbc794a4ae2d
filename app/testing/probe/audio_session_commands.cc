// The probe's commands that run the app's audio objects on the backend of ORVANEL_AUDIO:
// `audio` (AudioIO), `sounds` (Sounds) and `preview-play` (VoicePreview). Each runs its
// steps on the GLib loop and prints one JSON line per event.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/core/files/bounded_file.h"
#include "app/core/log/app_log.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/testing/probe/audio_command.h"
#include "app/testing/probe/probe_setup.h"
#include "app/testing/probe/step_runner.h"
#include "app/speech/audio/audio_io.h"
#include "app/speech/sounds/mp3_decoder.h"
#include "app/speech/sounds/sounds.h"
#include "app/speech/voice_preview.h"
#include "base/clock.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "platform/audio/audio_selection.h"

namespace orvanel::app::probe {
namespace {

// Spelled out: the shell's neighbour interfaces of the same names may be in sight here.
using EngineIO = ::orvanel::app::AudioIO;
using SoundEffects = ::orvanel::app::Sounds;
using SamplePlayer = ::orvanel::app::VoicePreview;
using Effect = ::orvanel::app::Sound;

std::string effectName(Effect sound) { return std::string(::orvanel::app::rawValue(sound)); }

constexpr double kAwaitSeconds = 30;
constexpr std::size_t kMaxAudioFile = 64 * kMiB;
// One chunk of 4800 bytes per 100 ms streams a file at 48,000 bytes a second; a file of 12,000
// bytes goes out as 4800, 4800 and 2400.
constexpr std::size_t kStreamedChunkBytes = 4800;
constexpr auto kStreamedChunkPeriod = std::chrono::milliseconds(100);

// What parseAudioSteps has checked: `op` is known to the command, and a `wait` or `await` has the
// member that AudioScript reads from `fields` without testing.
struct AudioStep {
  std::string op;
  Json fields;
};

// The next `count` bytes of the test tone from sample `n`: an odd count ends in a zero byte.
std::string nextToneBytes(std::size_t count, std::size_t& n) {
  std::string bytes = testTone(count, n);
  if (count % 2 == 1) bytes.push_back('\0');
  return bytes;
}

AudioBytes asAudioBytes(const std::string& bytes) {
  AudioBytes out(bytes.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

int audioUsage(const std::string& command, const std::string& why) {
  std::fprintf(stderr, "corvantis-probe: %s\nusage: corvantis-probe [global options] %s STEP…\n", why.c_str(),
               command.c_str());
  return kUsage;
}

// Reads leading `--name value` options that `accept` takes; the index of the first step.
std::optional<std::size_t> readOptions(const std::vector<std::string>& arguments,
                                       const std::function<bool(const std::string&, const std::string&)>& accept) {
  std::size_t at = 0;
  // Options end at the first argument that does not start with "--", as a JSON object does not.
  // For `--for 2` followed by steps the result is 2, the index where parseAudioSteps begins.
  while (at < arguments.size() && arguments[at].rfind("--", 0) == 0) {
    if (at + 1 >= arguments.size() || !accept(arguments[at], arguments[at + 1])) return std::nullopt;
    at += 2;
  }
  return at;
}

// Refuses trailing characters, negative numbers, infinity and NaN. `seconds` is written even when
// the result is false, so a caller must go by the result.
bool readSeconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && seconds >= 0 && std::isfinite(seconds);
}

Result<std::vector<AudioStep>> parseAudioSteps(const std::vector<std::string>& texts, std::size_t first,
                                               const std::vector<std::string>& ops) {
  std::vector<AudioStep> steps;
  for (std::size_t i = first; i < texts.size(); ++i) {
    Result<Json> parsed = parseJsonDocument(texts[i]);
    if (!parsed.ok() || !parsed.value().is_object()) return Error{"a step is not a JSON object: " + texts[i]};
    // The members of a braced list are initialised left to right, so "op" is read before `parsed`
    // is moved from.
    AudioStep step{jsonString(parsed.value(), "op").value_or(""), std::move(parsed).value()};
    const bool known = std::find(ops.begin(), ops.end(), step.op) != ops.end() || step.op == "wait" || step.op == "await";
    if (!known) return Error{"unknown step: " + texts[i]};
    // AudioScript::runAt dereferences the optional for this member, so its presence has to be
    // settled before the script starts. The same holds for "event" below.
    if (step.op == "wait" && !jsonNumber(step.fields, "seconds")) return Error{"wait needs seconds"};
    if (step.op == "await" && !jsonString(step.fields, "event")) return Error{"await needs an event"};
    steps.push_back(std::move(step));
  }
  return steps;
}

// Runs the steps of one command on the loop: `wait` and `await` pause, every other step is
// handed to `run`. After the last step and the linger time, `finished` is set.
class AudioScript {
 public:
  AudioScript(GlibMainLoop& loop, std::vector<AudioStep> steps, double linger,
              std::function<void(std::size_t, const AudioStep&)> run)
      : loop_(loop), steps_(std::move(steps)), linger_(linger), run_(std::move(run)) {}

  // Prints an event, unless the script has finished, and resumes an `await` for it.
  void print(const Json& line) {
    // The audio command still turns the loop for its closing stop after the script has ended, and
    // callbacks that arrive then must not print.
    if (finished_) return;
    printJson(line);
    // The line is printed before the runner hears of the event, so output from the steps it
    // resumes comes after it.
    runner_.eventSeen(jsonStringOr(line, "event", ""));
  }

  // Returns once the linger timer has set `finished_`. That timer runs on this same loop, so the
  // loop has to be turned here for the script to end.
  void runToEnd() {
    runner_.start();
    while (!finished_) loop_.iterate(true);
  }

 private:
  // Called by the runner with a step's index. `wait` and `await` return what the runner answers;
  // any other op is handed to `run_` and counts as done at once, even when the audio work it began
  // is still going on.
  StepRunner::StepEnd runAt(std::size_t index) {
    const AudioStep& step = steps_[index];
    if (step.op == "wait") return runner_.waitFor(index, *jsonNumber(step.fields, "seconds"));
    if (step.op == "await") {
      return runner_.awaitEvent(index, *jsonString(step.fields, "event"),
                                jsonNumber(step.fields, "timeout").value_or(kAwaitSeconds),
                                [this, index] { print(Json{{"event", "timeout"}, {"step", index}}); });
    }
    run_(index, step);
    return StepRunner::StepEnd::kDone;
  }

  GlibMainLoop& loop_;
  std::vector<AudioStep> steps_;
  double linger_;
  std::function<void(std::size_t, const AudioStep&)> run_;
  bool finished_ = false;
  // Declared last because its initialisers use `loop_` and the size of `steps_`, which must
  // already hold the moved-in steps. The second callback runs after the last step and only starts
  // a timer, so events go on being printed for `linger_` seconds.
  StepRunner runner_{loop_, steps_.size(), [this](std::size_t index) { return runAt(index); },
                     [this] { loop_.runAfter(seconds(linger_), [this] { finished_ = true; }); }};
};

// The loop, the log and the audio layer every one of these commands runs on. Members are
// destroyed in reverse order: the layer before the clock it runs on.
struct AudioRig {
  explicit AudioRig(const ProbeContext& context)
      : loop(context.options.speed), log(context.options.appLog, loop.clock()), clock(loop.clock()) {}

  // Kept apart from the constructor because making the layer can fail. On false the error is
  // already printed and `layer` is still null, so a caller has to return before it dereferences
  // it.
  bool open(const ProbeContext& context) {
    Result<std::unique_ptr<platform::AudioLayer>> made = platform::audioFromEnvironment(context.environment, clock);
    if (!made.ok()) {
      std::fprintf(stderr, "corvantis-probe: %s\n", made.error().c_str());
      return false;
    }
    layer = std::move(made).value();
    return true;
  }

  GlibMainLoop loop;
  AppLog log;
  const Clock& clock;
  std::unique_ptr<platform::AudioLayer> layer;
};

bool stepFlag(const AudioStep& step, const char* key) { return jsonIsTrue(step.fields, key); }

// The contents of the "file" of every step whose op is `op`, by step index; nothing, after
// saying which, when one cannot be read. Read before anything runs, so that a missing file
// stops the probe at once.
std::optional<std::map<std::size_t, std::string>> readStepFiles(const std::vector<AudioStep>& steps,
                                                                 const std::string& op) {
  // Keyed by step index and not by path, so a handler that is given an index finds the bytes of
  // that very step; steps with other ops have no entry.
  std::map<std::size_t, std::string> files;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].op != op) continue;
    const std::string path = jsonStringOr(steps[i].fields, "file", "");
    std::optional<std::string> bytes = readBoundedFile(path, kMaxAudioFile);
    if (!bytes) {
      std::fprintf(stderr, "corvantis-probe: cannot read %s\n", path.c_str());
      return std::nullopt;
    }
    files[i] = std::move(*bytes);
  }
  return files;
}

}  // namespace

// What can be refused without audio comes first: options, steps, files to play and the microphone
// file. Then the rig and the AudioIO are built, the script runs on the loop, and a last stop is
// waited for.
int runAudioCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  std::optional<std::string> micOut;
  double linger = 0;
  const std::optional<std::size_t> first = readOptions(arguments, [&](const std::string& name, const std::string& value) {
    if (name == "--mic-out") micOut = value;
    else if (name == "--for") return readSeconds(value, linger);
    else return false;
    return true;
  });
  if (!first) return audioUsage("audio [--mic-out FILE] [--for SECONDS]", "malformed options");
  Result<std::vector<AudioStep>> steps =
      parseAudioSteps(arguments, *first, {"start", "stop", "flush", "mute", "play", "play_file"});
  if (!steps.ok()) return audioUsage("audio [--mic-out FILE] [--for SECONDS]", steps.error());
  std::optional<std::map<std::size_t, std::string>> files = readStepFiles(steps.value(), "play_file");
  if (!files) return 1;
  std::ofstream mic;
  if (micOut) {
    mic.open(*micOut, std::ios::binary | std::ios::app);
    if (!mic) {
      std::fprintf(stderr, "corvantis-probe: cannot open %s\n", micOut->c_str());
      return 1;
    }
  }

  AudioRig rig(context);
  if (!rig.open(context)) return 1;
  EngineIO audio(*rig.layer, std::make_unique<WorkerQueue>(EngineIO::kQueueName), rig.loop, rig.loop.clock(),
                rig.log.tracer());
  // Passed by reference to nextToneBytes and kept across `play` steps, so that a tone split over
  // several chunks goes on instead of starting again.
  std::size_t toneSample = 0;
  // Declared empty ahead of the callbacks that capture it by reference, and filled in before
  // runToEnd turns the loop, since they print through it.
  std::unique_ptr<AudioScript> runner;
  // Chunk k of a file goes out k·100 ms after its first, on a fixed schedule, so that late
  // turns of the loop do not add up.
  auto feed = std::make_shared<std::function<void(std::string, std::size_t, MonotonicTime)>>();
  *feed = [&audio, &rig, weakFeed = std::weak_ptr(feed)](std::string bytes, std::size_t at, MonotonicTime due) {
    if (at >= bytes.size()) return;
    const std::size_t take = std::min(kStreamedChunkBytes, bytes.size() - at);
    audio.playAsync(asAudioBytes(bytes.substr(at, take)));
    const MonotonicTime next = due + kStreamedChunkPeriod;
    // Measured from the due time and not from now: a chunk due at 100 ms but handled at 130 ms
    // sets the next for 200 ms, a delay of 70 ms. If that moment has already passed, the delay is
    // zero.
    const Duration delay = std::max(Duration::zero(), next - rig.loop.clock().monotonicNow());
    rig.loop.runAfter(delay, [weakFeed, bytes = std::move(bytes), at, take, next]() mutable {
      if (const auto feedNext = weakFeed.lock()) (*feedNext)(std::move(bytes), at + take, next);
    });
  };
  runner = std::make_unique<AudioScript>(rig.loop, std::move(steps).value(), linger, [&](std::size_t index, const AudioStep& step) {
    const std::string& op = step.op;
    if (op == "start") {
      // The answer comes through the script's print, so an `await` for "started" holds back the
      // next steps until the engine has answered.
      audio.startAsync([&](bool running) {
        runner->print(Json{{"event", "started"}, {"running", running}, {"echo_cancelled", audio.echoCancelled()}});
      });
    } else if (op == "stop") {
      audio.stopAsync();
    } else if (op == "flush") {
      audio.flushAsync();
    } else if (op == "mute") {
      audio.setMuted(stepFlag(step, "on"));
    } else if (op == "play") {
      // Clamped before the cast, since a negative number would turn into a huge size. A missing
      // "bytes" counts as 0.
      const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(0, jsonWholeNumber(step.fields, "bytes").value_or(0)));
      const std::int64_t count = jsonWholeNumber(step.fields, "count").value_or(1);
      for (std::int64_t i = 0; i < count; ++i) audio.playAsync(asAudioBytes(nextToneBytes(bytes, toneSample)));
    } else if (op == "play_file") {
      (*feed)((*files)[index], 0, rig.loop.clock().monotonicNow());
    }
  });
  // The chunk is in the file before its event is printed. Writing does not depend on the script:
  // chunks that arrive after its end are still written, though their events are dropped.
  audio.onMic = [&](const AudioBytes& chunk) {
    if (mic.is_open()) {
      mic.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      mic.flush();
    }
    runner->print(Json{{"event", "mic"}, {"bytes", chunk.size()}});
  };
  audio.onSpeechPlayback = [&](bool value) { runner->print(Json{{"event", "speech_playback"}, {"value", value}}); };
  runner->runToEnd();

  // The flush inside this stop is not reported: the runner prints nothing more.
  feed.reset();
  bool stopped = false;
  // `stopped` is captured by reference, so the function must not return before the completion has
  // run; the loop is turned until then.
  audio.stopAsync([&] { stopped = true; });
  while (!stopped) rig.loop.iterate(true);
  return 0;
}

int runSoundsCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  double linger = 0;
  const std::optional<std::size_t> first = readOptions(arguments, [&](const std::string& name, const std::string& value) {
    return name == "--for" && readSeconds(value, linger);
  });
  if (!first) return audioUsage("sounds [--for SECONDS]", "malformed options");
  Result<std::vector<AudioStep>> steps = parseAudioSteps(
      arguments, *first, {"preload", "play", "loop", "stop", "speech", "enabled", "suppressed", "volume", "prefs"});
  if (!steps.ok()) return audioUsage("sounds [--for SECONDS]", steps.error());

  NotificationCenter center;
  std::optional<AppPreferences> opened = openPreferencesOrReport(context, center);
  if (!opened) return 1;
  // Moved into its final place before its address goes to buildConfig and its defaults to the
  // sounds object. `center` is declared earlier and so is destroyed after it.
  AppPreferences preferences = std::move(*opened);
  const Config config = buildConfig(context, &preferences);
  AudioRig rig(context);
  if (!rig.open(context)) return 1;
  SoundEffects sounds(*rig.layer, rig.loop, preferences.defaults(), config.paths().resources + "/Sounds", decodeMp3,
                rig.log.tracer());
  std::unique_ptr<AudioScript> runner;
  sounds.onStarted = [&](Effect sound, int loops, float volume) {
    runner->print(Json{{"event", "started"}, {"sound", effectName(sound)}, {"loops", loops}, {"volume", ::orvanel::app::storedSoundsVolume(volume)}});
  };
  sounds.onStopped = [&](Effect sound) { runner->print(Json{{"event", "stopped"}, {"sound", effectName(sound)}}); };
  sounds.onEnded = [&](Effect sound) { runner->print(Json{{"event", "ended"}, {"sound", effectName(sound)}}); };
  runner = std::make_unique<AudioScript>(rig.loop, std::move(steps).value(), linger, [&](std::size_t, const AudioStep& step) {
    const std::string& op = step.op;
    if (op == "preload") {
      sounds.preload();
    } else if (op == "play" || op == "loop" || op == "stop") {
      const std::string raw = jsonStringOr(step.fields, "sound", "");
      // An unknown name is reported as an event and not as a failure, so the script goes on with
      // the next step.
      const std::optional<Effect> sound = ::orvanel::app::soundFromRawValue(raw);
      if (!sound) {
        runner->print(Json{{"event", "unknown"}, {"sound", raw}});
      } else if (op == "play") {
        sounds.play(*sound);
      } else if (op == "loop") {
        sounds.loop(*sound);
      } else {
        sounds.stop(*sound);
      }
    } else if (op == "speech") {
      sounds.setSpeechPlaying(stepFlag(step, "on"));
    } else if (op == "enabled") {
      sounds.setEnabled(stepFlag(step, "on"));
    } else if (op == "suppressed") {
      sounds.setSuppressed(stepFlag(step, "on"));
    } else if (op == "volume") {
      sounds.setVolume(static_cast<float>(jsonNumber(step.fields, "value").value_or(0.0)));
    } else if (op == "prefs") {
      runner->print(Json{{"event", "prefs"}, {"enabled", sounds.enabled()}, {"volume", ::orvanel::app::storedSoundsVolume(sounds.volume())}});
    }
  });
  runner->runToEnd();
  return 0;
}

int runPreviewPlayCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  // There are no options here: steps start at index 0, and an argument such as `--for` is refused
  // as a step that is not JSON.
  Result<std::vector<AudioStep>> steps = parseAudioSteps(arguments, 0, {"play", "stop"});
  if (!steps.ok()) return audioUsage("preview-play", steps.error());
  std::optional<std::map<std::size_t, std::string>> files = readStepFiles(steps.value(), "play");
  if (!files) return 1;
  AudioRig rig(context);
  if (!rig.open(context)) return 1;
  SamplePlayer preview(*rig.layer, rig.loop);
  std::unique_ptr<AudioScript> runner;
  preview.setSpeechPlaying = [&](bool value) { runner->print(Json{{"event", "speech_playing"}, {"value", value}}); };
  // The linger is 0, so the script ends soon after its last step; to be sure of seeing "finished",
  // it has to `await` that event.
  runner = std::make_unique<AudioScript>(rig.loop, std::move(steps).value(), 0, [&](std::size_t index, const AudioStep& step) {
    if (step.op == "stop") {
      preview.stop();
      return;
    }
    const Json* member = jsonMember(step.fields, "id");
    // Any JSON value can serve as the id, and a missing one becomes null. The callback below
    // captures its own copy, as it may run after this handler has returned.
    const Json id = member != nullptr ? *member : Json(nullptr);
    // The bytes belong to `files`, which lasts until the command returns; `play` is given only a
    // view of them.
    const std::string& bytes = (*files)[index];
    const auto failure = preview.play(std::as_bytes(std::span(bytes.data(), bytes.size())),
                                      [&runner, id] { runner->print(Json{{"event", "finished"}, {"id", id}}); });
    if (failure) {
      runner->print(Json{{"event", "error"}, {"id", id}, {"domain", failure->domain}, {"code", failure->code},
                         {"message", failure->message}});
    }
  });
  runner->runToEnd();
  return 0;
}

}  // namespace orvanel::app::probe
