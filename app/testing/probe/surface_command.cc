// The probe's `work-day` and `surface` commands.
//   work-day SECONDS FILE
//   surface settings|onboarding|work [--now SECONDS] [--read-only] [--account JSON]
//           [--permissions JSON] [--running-apps JSON] [--preview-player] [--mic-start-fails]
//           [--history FILE] STEP…
// Output of `surface`: one JSON line per event, {"event":"sent"|"call", "t": virtual seconds, …}.
#include "app/testing/probe/surface_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/core/log/app_log.h"
#include "app/core/loop/fake_main_loop.h"
#include "app/shell/desktop_permissions.h"
#include "app/surfaces/bridge/recording_views.h"
#include "app/surfaces/data/surface_data.h"
#include "app/chats/chat_store.h"
#include "app/surfaces/data/scripted_seams.h"
#include "app/surfaces/onboarding/onboarding.h"
#include "app/surfaces/onboarding/recording_onboarding_seams.h"
#include "app/surfaces/settings/desktop_seams.h"
#include "app/surfaces/settings/settings_window.h"
#include "app/surfaces/work/work_panel.h"
#include "base/clock.h"
#include "base/json_reader.h"
#include "platform/audio/audio_selection.h"
#include "base/regular_file.h"

namespace orvanel::app::probe {
namespace {

using namespace orvanel::app::surfaces;

// Carries out three probe commands that print JSON: one computes a work day from a file of
// segments, one prints the data behind a page, and one plays scripted steps against a settings,
// onboarding or work page. For the last, the arguments become SurfaceOptions, SurfaceRun builds
// the page on a fake loop and a recording toolkit, and steps() feeds it one step after another.
// What the page sends and the calls it makes share one output path, so their lines stand in the
// order they happened. Usage errors end with kUsage, and failures to open preferences or chats
// with 1.
int surfaceUsage(const std::string& why) {
  std::fprintf(stderr,
               "corvantis-probe: %s\nusage: corvantis-probe [global options] surface settings|onboarding|work "
               "[--now SECONDS] [--read-only] [--account JSON] [--permissions JSON] [--running-apps JSON] "
               "[--preview-player] [--mic-start-fails] [--history FILE] STEP…\n       corvantis-probe [global options] work-day SECONDS FILE\n"
               "       corvantis-probe [global options] surface-data home [--skills JSON] [--thumbnails JSON] "
               "[--running JSON] | thread ID | skills [ROOT]\n",
               why.c_str());
  return kUsage;
}

// Takes a number only when it fills the whole text: "12.5" gives 12.5, while "12s" stops strtod at
// the s and gives nothing. The empty text needs its own check, because there the end pointer would
// equal the end of the text and pass as 0. Infinite and NaN values, including an overflow such as
// "1e999", are refused; negative ones are let through.
std::optional<double> parseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An unreadable file and one that does not parse both give nothing, so the callers' messages
// cannot tell the two apart.
std::optional<Json> readJsonFile(const std::string& path) {
  auto text = readRegularFile(path, 16 * 1024 * 1024);
  if (!text) return std::nullopt;
  auto parsed = parseJsonDocument(text.value());
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// Segments {"start","end","app","docKey","title"}; none when one is malformed.
std::optional<std::vector<HistorySegment>> segmentsFrom(const Json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<HistorySegment> segments;
  for (const Json& item : list) {
    const Json* start = jsonMember(item, "start");
    const Json* end = jsonMember(item, "end");
    // A single item without numeric times discards the whole list, so a caller never works with
    // part of a history.
    if (start == nullptr || end == nullptr || !start->is_number() || !end->is_number()) return std::nullopt;
    HistorySegment segment;
    segment.start = start->get<double>();
    segment.end = end->get<double>();
    // Each key is paired with the field it fills. Unlike the times, these texts are optional: a
    // missing or non-text value leaves the field as it was constructed.
    for (auto [key, field] : {std::pair{"app", &segment.app}, std::pair{"docKey", &segment.docKey},
                              std::pair{"title", &segment.title}}) {
      const Json* value = jsonMember(item, key);
      if (value != nullptr && value->is_string()) *field = value->get<std::string>();
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

// The stand-in activity history of `--history`.
class FileWorkHistory final : public WorkHistory {
 public:
  FileWorkHistory(MainLoop& loop, std::vector<HistorySegment> segments, bool recording, std::string status,
                  bool unavailable, double delay)
      : loop_(loop),
        segments_(std::move(segments)),
        recording_(recording),
        status_(std::move(status)),
        unavailable_(unavailable),
        delay_(delay) {}

  // Works out the days during the call but hands them over through a loop timer of delay_ seconds,
  // so a script can look at the page while it still waits. An unavailable history answers nothing,
  // which the receiver can tell from the empty list that an empty range gives.
  void workDays(double from, double to, std::function<void(std::optional<std::vector<WorkDay>>)> completion) override {
    std::optional<std::vector<WorkDay>> days;
    if (!unavailable_) {
      std::vector<HistorySegment> overlapping;
      for (const HistorySegment& segment : segments_) {
        // The range excludes its end but takes in a segment that ends exactly at its start: for
        // 100 to 200, a segment 50 to 100 is kept and one 200 to 250 is not.
        if (segment.start < to && segment.end >= from) overlapping.push_back(segment);
      }
      LocalCalendar calendar;
      days.emplace();
      // Steps with the calendar rather than by 86400 seconds, because a local day lasts 23 or 25
      // hours when the clocks change. Each day gets the full overlapping list, not a share of it.
      for (double d = from; d < to; d = calendar.addDays(d, 1)) days->push_back(workDay(d, overlapping, calendar));
    }
    loop_.runAfter(seconds(delay_), [completion = std::move(completion), days = std::move(days)] { completion(days); });
  }
  bool recording() const override { return recording_; }
  std::string recordingStatus() const override { return status_; }

 private:
  MainLoop& loop_;
  std::vector<HistorySegment> segments_;
  bool recording_;
  std::string status_;
  bool unavailable_;
  double delay_;
};

// The parsed command line. An empty optional means the option was not given, and the run then
// falls back: to the real time, to the desktop's permissions and running apps, or to an empty
// history. The page name is kept unchecked until run() looks at it.
struct SurfaceOptions {
  std::string page;
  std::optional<double> now;
  bool readOnly = false;
  std::optional<Json> account;
  std::optional<Json> permissions;
  std::optional<Json> runningApps;
  bool previewPlayer = false;
  bool micStartFails = false;
  std::optional<std::string> history;
  std::vector<Json> steps;
};

std::optional<Json> parseArgumentJson(const std::string& text) {
  auto parsed = parseJsonDocument(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// The stand-in account's state and cached state from `--account` or an "account" step.
bool applyAccount(ScriptedAccount& account, const Json& value, bool raise) {
  const auto state = accountStateFromJson(value);
  if (!state) return false;
  std::optional<surfaces::AccountState> cached;
  if (const Json* member = jsonMember(value, "cached")) {
    // Parsed before anything is applied, so a malformed "cached" leaves the account as it was.
    cached = accountStateFromJson(*member);
    if (!cached) return false;
  }
  // An "account" step goes through change, as the page already exists; --account goes through
  // preset, before any page is built.
  if (raise) {
    account.change(*state, cached);
  } else {
    account.preset(*state, cached);
  }
  return true;
}

// One run of the surface command, owning the loop and toolkit that the page is built on. The hooks
// set in the constructor capture this and the context is held by reference, so a run must stay
// where it was constructed and the context must outlive it.
class SurfaceRun {
 public:
  explicit SurfaceRun(const ProbeContext& context, SurfaceOptions options)
      : context_(context), options_(std::move(options)) {
    // The loop's wall clock starts at --now, else at the real time.
    const WallTime start =
        options_.now ? WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(*options_.now)))
                     : std::chrono::system_clock::now();
    // Moves the wall clock by the difference to the wanted start: a loop standing at 1000 seconds
    // with --now 5000 is stepped by 4000.
    loop_.stepWallClock(start - loop_.wallNow());
    toolkit_.recordWindow = [this](const std::string& name, const Json& args) { call("window", name, args); };
    // The hook must be in place before a page asks for its view, or that view's scripts would go
    // unrecorded.
    toolkit_.onView = [this](RecordingWebView& view) {
      view.onScript = [this](const std::string& script) {
        const auto read = readSurfaceScript(script);
        // A script that readSurfaceScript does not recognize prints no event.
        if (!read) return;
        emit(Json{{"event", "sent"}, {"via", scriptKindName(read->kind)}, {"message", read->message}});
      };
    };
  }

  int run();

 private:
  // The loop counts nanoseconds, so 1500000000 is printed as 1.5.
  double t() const { return static_cast<double>(loop_.monotonicNow().count()) / 1e9; }
  void emit(Json event) {
    event["t"] = t();
    printJson(event);
  }
  void call(const std::string& target, const std::string& name, const Json& args = Json::array()) {
    emit(Json{{"event", "call"}, {"target", target}, {"name", name}, {"args", args}});
  }
  // What the settings and onboarding pages share: the preferences, configuration and log,
  // the scripted account, and the permissions (scripted with --permissions, else read from
  // the desktop).
  struct PageBasics {
    // The order of these members matters. They are destroyed in reverse, and later ones are built
    // on earlier ones: the configuration on the preferences, the log on the clock, the account on
    // the sink. Since openBasics hands out addresses within the struct, it must not be moved once
    // filled.
    NotificationCenter center;
    std::optional<AppPreferences> preferences;
    std::optional<Config> config;
    SystemClock clock;
    std::optional<AppLog> log;
    Trace trace;
    CallSink sink;
    std::optional<ScriptedAccount> account;
    std::unique_ptr<platform::AudioLayer> audio;  // the microphone check's, outlives `reader`
    std::optional<shell::DesktopPermissions> reader;
    std::unique_ptr<SurfacePermissions> permissions;
    // Not owned: points into `permissions` when those are scripted, and stays null when they come
    // from the desktop.
    ScriptedPermissions* scripted = nullptr;
  };
  // Fills `basics`; answers 0, or the exit code after saying why it could not.
  int openBasics(PageBasics& basics);
  // The steps both pages take: "permissions" and "account". Nothing when `op` is another.
  std::optional<bool> basicsOp(PageBasics& basics, const std::string& op, const Json& step);
  int settings();
  int onboarding();
  int work();
  // Runs the steps; `op` handles the page's own ops and answers false for an unknown one.
  int steps(const std::function<bool(const std::string&, const Json&)>& op);

  const ProbeContext& context_;
  SurfaceOptions options_;
  FakeMainLoop loop_;
  RecordingToolkit toolkit_;
  // The callbacks of the previews asked for so far, oldest first. Entries are only added, so the
  // index a script uses for a preview stays the same throughout the run.
  std::vector<std::function<void(const std::string&)>> previewStatuses_;
};

// Lets the loop go idle before each step, so that what one step posted is done before the next
// acts, and once more at the end for the last step. "wait" and "preview_status" are handled here
// because they need nothing of the page. The first bad step ends the run with kUsage, after the
// events of the earlier steps have been printed.
int SurfaceRun::steps(const std::function<bool(const std::string&, const Json&)>& op) {
  for (std::size_t i = 0; i < options_.steps.size(); ++i) {
    loop_.runUntilIdle();
    const Json& step = options_.steps[i];
    // "type" is looked at before "op": a step that has both is posted to the page whole, and its
    // "op" is not acted on.
    if (const Json* type = jsonMember(step, "type"); type != nullptr) {
      // Before a page exists (an onboarding not yet started) a message reaches nothing.
      if (toolkit_.lastView) toolkit_.lastView->post(step.dump());
      continue;
    }
    const Json* opValue = jsonMember(step, "op");
    const std::string name = opValue != nullptr && opValue->is_string() ? opValue->get<std::string>() : "";
    if (name == "wait") {
      const Json* secondsValue = jsonMember(step, "seconds");
      if (secondsValue == nullptr || !secondsValue->is_number() || secondsValue->get<double>() < 0) {
        std::fprintf(stderr, "corvantis-probe: step %zu: wait needs seconds\n", i + 1);
        return kUsage;
      }
      // Rounded to whole milliseconds: 0.25 advances by 250, and 0.0004 by nothing.
      loop_.advance(std::chrono::milliseconds(std::llround(secondsValue->get<double>() * 1000)));
      continue;
    }
    if (name == "preview_status") {
      const Json* text = jsonMember(step, "text");
      const Json* index = jsonMember(step, "index");
      // Without a text or a preview to address, the step is passed over and the script goes on,
      // unlike a malformed "wait", which ends it.
      if (text == nullptr || !text->is_string() || previewStatuses_.empty()) continue;
      // The latest preview is the default. With three of them, index 0 picks the first, while
      // index 7 or -1 falls back to position 2.
      std::size_t at = previewStatuses_.size() - 1;
      if (index != nullptr && index->is_number_unsigned() && index->get<std::size_t>() < previewStatuses_.size()) {
        at = index->get<std::size_t>();
      }
      previewStatuses_[at](text->get<std::string>());
      continue;
    }
    if (!op(name, step)) {
      std::fprintf(stderr, "corvantis-probe: step %zu: unknown or malformed step\n", i + 1);
      return kUsage;
    }
  }
  loop_.runUntilIdle();
  return 0;
}

// Fills the members in the order they depend on each other. It runs before the page is
// constructed, so the page finds its account and permissions already set up.
int SurfaceRun::openBasics(PageBasics& basics) {
  std::optional<AppPreferences> opened = openPreferencesOrReport(context_, basics.center);
  if (!opened) return 1;
  // The preferences move to their lasting place first, because the configuration below is given
  // their address.
  basics.preferences.emplace(std::move(*opened));
  basics.config.emplace(buildConfig(context_, &*basics.preferences));
  basics.log.emplace(context_.options.appLog, basics.clock);
  basics.trace = basics.log->tracer();
  // The scripted parts report through this sink, which puts their calls into the same output as
  // the page's own.
  basics.sink = [this](const std::string& target, const std::string& name, const Json& args) {
    call(target, name, args);
  };
  basics.account.emplace(basics.sink);
  if (options_.account && !applyAccount(*basics.account, *options_.account, false)) {
    // The JSON itself was accepted while the arguments were parsed; here it fails because it does
    // not describe an account state.
    return surfaceUsage("--account needs a state");
  }
  basics.reader.emplace(shell::chooseDesktop(context_.environment, context_.desktopOptions, {}));
  // The microphone as the app reads it: from the audio layer ORVANEL_AUDIO chooses.
  Result<std::unique_ptr<platform::AudioLayer>> audio =
      platform::audioFromEnvironment(context_.environment, basics.clock);
  // When the audio layer cannot be made, NoAudio takes its place and the run goes on, so a machine
  // without usable audio can still play a script.
  basics.audio = audio.ok() ? std::move(audio).value() : std::make_unique<platform::NoAudio>();
  // The check holds a plain pointer to the layer, so basics.audio must not be replaced while the
  // reader is in use.
  basics.reader->setMicrophoneCheck([layer = basics.audio.get()] { return layer->inputAvailable(); });
  if (options_.permissions) {
    auto made = std::make_unique<ScriptedPermissions>(loop_, *options_.permissions, basics.sink);
    // Taken before the move, which leaves `made` empty.
    basics.scripted = made.get();
    basics.permissions = std::move(made);
  } else {
    basics.permissions = std::make_unique<DesktopSurfacePermissions>(*basics.reader, loop_, basics.trace);
  }
  return 0;
}

// Has three answers: true for a step carried out, false for a malformed one, and nothing for an op
// that the page should try itself. Callers must therefore test for a value before reading the
// bool. A "permissions" step is refused when the run was started without --permissions, as there
// is then no scripted object to set.
std::optional<bool> SurfaceRun::basicsOp(PageBasics& basics, const std::string& op, const Json& step) {
  if (op == "permissions") {
    const Json* value = jsonMember(step, "value");
    if (basics.scripted == nullptr || value == nullptr || !value->is_object()) return false;
    basics.scripted->set(*value);
    return true;
  }
  // The step itself is read as the account state, so its members stand beside "op" rather than
  // under a "value".
  if (op == "account") return applyAccount(*basics.account, step, true);
  return std::nullopt;
}

// Builds the settings window on local objects and plays the script before returning. Everything
// the services point to is declared ahead of the window and so is destroyed after it; a new
// service has to keep that order.
int SurfaceRun::settings() {
  PageBasics basics;
  if (const int failed = openBasics(basics); failed != 0) return failed;
  AppPreferences& preferences = *basics.preferences;
  const Config& config = *basics.config;
  const AppLog& log = *basics.log;
  NotificationCenter& center = basics.center;
  // A desktop separate from the one inside the permissions reader, with its messages going to the
  // log. Its callback refers to the log in basics, which outlives it.
  std::unique_ptr<platform::Desktop> desktop = shell::chooseDesktop(
      context_.environment, context_.desktopOptions, [&log](const std::string& m) { log.trace(m); });

  SettingsServices services;
  services.loop = &loop_;
  services.toolkit = &toolkit_;
  services.account = &*basics.account;
  services.preferences = &preferences;
  services.center = &center;
  services.permissions = basics.permissions.get();
  services.sounds = preferenceSoundSettings(preferences.defaults());
  // Asks the configuration at each call instead of handing over one value read at the start.
  services.voice = [&config] { return config.voice(); };
  if (options_.runningApps) {
    std::vector<RunningApp> apps;
    for (const Json& item : *options_.runningApps) {
      const Json* bundle = jsonMember(item, "bundle");
      const Json* name = jsonMember(item, "name");
      // One malformed entry refuses the whole list, before a window exists or a step has run.
      if (bundle == nullptr || name == nullptr || !bundle->is_string() || !name->is_string()) {
        return surfaceUsage("--running-apps needs [{\"bundle\",\"name\"}…]");
      }
      apps.push_back({bundle->get<std::string>(), name->get<std::string>()});
    }
    // The lambda keeps its own copy, because the vector ends with this block.
    services.runningApps = [apps] { return apps; };
  } else {
    // Here the list is read from the desktop at each call. The plain pointer holds because
    // `desktop` lives until after the window is gone.
    platform::Desktop* raw = desktop.get();
    services.runningApps = [raw] { return desktopRunningApps(*raw); };
  }

  surfaces::SettingsWindow window(std::move(services), options_.readOnly);
  window.onReady = [this] { call("owner", "onReady"); };
  window.onHistory = [this](bool on) { call("owner", "onHistory", Json::array({on})); };
  window.onScreenSharing = [this](bool on) { call("owner", "onScreenSharing", Json::array({on})); };
  window.onHealth = [this] { call("owner", "onHealth"); };
  window.onReplay = [this] { call("owner", "onReplay"); };
  window.onOpenHistory = [this] { call("owner", "onOpenHistory"); };
  window.onSignInEmail = [this] { call("owner", "onSignInEmail"); };
  window.showFileAccessNotice = [this] { call("sheet", "fileAccess"); };
  // Without --preview-player, onPreview stays unset. With it, nothing is played: the callback is
  // stored, and "preview_status" steps later report through it.
  if (options_.previewPlayer) {
    window.onPreview = [this](std::function<void(const std::string&)> status) {
      call("owner", "onPreview");
      previewStatuses_.push_back(std::move(status));
    };
  }

  return steps([&](const std::string& op, const Json& step) {
    // The shared ops come first; an answer from there, even false, is final and keeps the page's
    // own ops from being tried.
    if (const std::optional<bool> shared = basicsOp(basics, op, step)) return *shared;
    if (op == "history_status") {
      center.post(kHistoryStatusChanged);
      return true;
    }
    if (op == "show") {
      window.show();
      return true;
    }
    if (op == "hide") {
      window.hide();
      return true;
    }
    if (op == "select") {
      const Json* section = jsonMember(step, "section");
      if (section == nullptr || !section->is_string()) return false;
      const auto chosen = settingsSectionNamed(section->get<std::string>());
      // A section name that is not known counts as a malformed step and ends the script.
      if (!chosen) return false;
      window.select(*chosen);
      return true;
    }
    return false;
  });
}

// Sets up the onboarding with recording parts in place of the pill, card, home and audio, so that
// their calls come out as events. Constructing the page does not begin it; that takes a "start"
// step. As in settings(), what the services point to is declared first and outlives the page.
int SurfaceRun::onboarding() {
  PageBasics basics;
  if (const int failed = openBasics(basics); failed != 0) return failed;
  AppPreferences& preferences = *basics.preferences;
  const Config& config = *basics.config;
  const CallSink& sink = basics.sink;
  RecordingPill pill(sink);
  RecordingTrace stepTrace(sink);
  RecordingCard card(sink);
  RecordingHome home(sink);
  RecordingAudio audio(loop_, sink);
  // Set before the page gets the audio, so that its first attempt to start the microphone already
  // meets the chosen outcome.
  audio.starts = !options_.micStartFails;

  OnboardingServices services;
  services.loop = &loop_;
  services.toolkit = &toolkit_;
  services.account = &*basics.account;
  services.preferences = &preferences;
  services.permissions = basics.permissions.get();
  services.pill = &pill;
  services.trace = &stepTrace;
  services.home = &home;
  services.card = &card;
  services.audio = &audio;
  services.sounds = recordingSounds(sink);
  services.soundSettings = preferenceSoundSettings(preferences.defaults());
  services.voice = [&config] { return config.voice(); };
  // Makes the view only when it is called, so the toolkit's last view can still be missing during
  // the first steps.
  services.makeSurface = [this] { return std::make_unique<WebSurface>(toolkit_.makeWebView(), "onboarding"); };
  surfaces::Onboarding intro(std::move(services));
  intro.onBegin = [this] { call("owner", "onBegin"); };
  intro.onFinish = [this] { call("owner", "onFinish"); };
  intro.onStopPreview = [this] { call("owner", "onStopPreview"); };
  intro.onSettings = [this] { call("owner", "onSettings"); };
  if (options_.previewPlayer) {
    intro.onPreview = [this](std::function<void(const std::string&)> status) {
      call("owner", "onPreview");
      previewStatuses_.push_back(std::move(status));
    };
  }

  return this->steps([&](const std::string& op, const Json& step) {
    // Looked up for each op but checked only by those that use them, so a missing "on" or "text"
    // matters to no other step.
    const Json* flag = jsonMember(step, "on");
    const Json* text = jsonMember(step, "text");
    if (const std::optional<bool> shared = basicsOp(basics, op, step)) return *shared;
    if (op == "start") {
      const Json* replay = jsonMember(step, "replay");
      // Anything but a true boolean, including a missing "replay", counts as false.
      intro.start(replay != nullptr && replay->is_boolean() && replay->get<bool>());
      return true;
    }
    if (op == "command_tap") {
      intro.commandTap();
    } else if (op == "double_tap") {
      intro.doubleTap();
    } else if (op == "teach_tap") {
      intro.teachTap();
    } else if (op == "escape") {
      intro.back();
    } else if (op == "submit") {
      if (text == nullptr || !text->is_string()) return false;
      intro.submit(text->get<std::string>());
    } else if (op == "hover") {
      if (flag == nullptr || !flag->is_boolean()) return false;
      intro.hover(flag->get<bool>());
    } else if (op == "card") {
      const Json* button = jsonMember(step, "button");
      const std::string name = button != nullptr && button->is_string() ? button->get<std::string>() : "";
      // A null pointer means the button is none of these three; a pointer to an empty function
      // means the page has set no handler. The first goes on to the checks below, while the second
      // is accepted and does nothing.
      const std::function<void()>* plain = name == "end"      ? &card.onEnd
                                           : name == "cancel" ? &card.onCancel
                                           : name == "keep"   ? &card.onKeep
                                                              : nullptr;
      if (plain != nullptr) {
        if (*plain) (*plain)();
      } else if (name == "improve") {
        // "improve" stands apart because its handler takes a text; a missing one is passed on as
        // empty.
        if (card.onImprove) card.onImprove(text != nullptr && text->is_string() ? text->get<std::string>() : "");
      } else {
        return false;
      }
    } else if (op == "mic") {
      const Json* sample = jsonMember(step, "sample");
      const Json* count = jsonMember(step, "count");
      const Json* repeat = jsonMember(step, "repeat");
      const Json* every = jsonMember(step, "every");
      if (sample == nullptr || !sample->is_number_integer() || count == nullptr || !count->is_number_unsigned()) {
        return false;
      }
      // Clamped to the signed 16-bit range, then made unsigned so that the bytes can be taken by
      // mask and shift. A sample of 40000 becomes 32767; -2 becomes 0xfffe.
      const auto value = static_cast<std::uint16_t>(std::clamp<std::int64_t>(sample->get<std::int64_t>(), -32768, 32767));
      ports::Audio chunk;
      for (std::size_t i = 0; i < count->get<std::size_t>(); ++i) {
        // Low byte first, so -2 is stored as fe ff, and a count of 3 makes a chunk of 6 bytes.
        chunk.push_back(static_cast<std::byte>(value & 0xff));
        chunk.push_back(static_cast<std::byte>(value >> 8));
      }
      const std::size_t times = repeat != nullptr && repeat->is_number_unsigned() ? repeat->get<std::size_t>() : 1;
      const double gap = every != nullptr && every->is_number() ? std::max(0.0, every->get<double>()) : 0.0;
      for (std::size_t i = 0; i < times; ++i) {
        // The gap falls between chunks and not before the first: repeat 3 with every 0.1 advances
        // 100 milliseconds twice. A repeat of 0 sends nothing.
        if (i > 0) loop_.advance(std::chrono::milliseconds(std::llround(gap * 1000)));
        // Lets posted work finish before each chunk, so that the page has dealt with the previous
        // one when the next arrives.
        loop_.runUntilIdle();
        intro.microphone(chunk);
      }
    } else {
      return false;
    }
    return true;
  });
}

// Plays the script against the work panel, with its history taken from a file. Without --history
// the object stays empty and the defaults apply: no segments, not recording, status "Paused",
// available, and no delay.
int SurfaceRun::work() {
  Json history = Json::object();
  if (options_.history) {
    auto read = readJsonFile(*options_.history);
    if (!read || !read->is_object()) return surfaceUsage("--history needs a readable JSON object");
    history = std::move(*read);
  }
  // The segments sit under a key of the history object here, whereas work-day takes the bare
  // array. A missing key counts as an empty list, but a value that is not an array is refused.
  auto segments = segmentsFrom(history.value("segments", Json::array()));
  if (!segments) return surfaceUsage("--history has malformed segments");
  const Json* status = jsonMember(history, "status");
  const Json* recording = jsonMember(history, "recording");
  const Json* unavailable = jsonMember(history, "unavailable");
  const Json* delay = jsonMember(history, "delay");
  FileWorkHistory source(loop_, std::move(*segments), recording != nullptr && recording->is_boolean() && recording->get<bool>(),
                         status != nullptr && status->is_string() ? status->get<std::string>() : "Paused",
                         unavailable != nullptr && unavailable->is_boolean() && unavailable->get<bool>(),
                         delay != nullptr && delay->is_number() ? std::max(0.0, delay->get<double>()) : 0.0);
  // The panel is given `source` by reference, so `source` has to stay declared before it.
  surfaces::WorkPanel panel(loop_, toolkit_, source);
  panel.onTimeline = [this] { call("owner", "onTimeline"); };
  // Fetched once, after the panel is constructed, as "hide" acts on this window for the rest of
  // the script.
  RecordingWindow* window = toolkit_.lastWindow;
  return steps([&](const std::string& op, const Json&) {
    if (op == "show") {
      panel.show();
      return true;
    }
    if (op == "hide") {
      // Closes the window itself instead of asking the panel, so the panel learns of it as it
      // would of any other close.
      window->close();
      return true;
    }
    return false;
  });
}

// The page name is checked only here, after the options and steps have been parsed, so a bad
// option is reported ahead of an unknown page.
int SurfaceRun::run() {
  if (options_.page == "settings") return settings();
  if (options_.page == "work") return work();
  if (options_.page == "onboarding") return onboarding();
  return surfaceUsage("surface needs settings, onboarding or work");
}

}  // namespace

// Needs no loop, context or preferences: the result follows from the two arguments and the local
// calendar. Bad input ends as a usage error, while a day that cannot be turned into JSON ends with
// 1.
int runWorkDayCommand(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return surfaceUsage("work-day needs SECONDS and FILE");
  const auto instant = parseSeconds(arguments[0]);
  if (!instant) return surfaceUsage("work-day needs a number of seconds");
  const auto file = readJsonFile(arguments[1]);
  if (!file) return surfaceUsage("work-day needs a readable JSON file");
  const auto segments = segmentsFrom(*file);
  if (!segments) return surfaceUsage("work-day needs an array of segments");
  auto json = toJson(workDay(*instant, *segments, LocalCalendar()));
  if (!json) {
    std::fprintf(stderr, "corvantis-probe: %s\n", json.error().c_str());
    return 1;
  }
  printJson(json.value());
  return 0;
}

// Prints the data itself, without building a page or a loop. Preferences and configuration are
// opened before the kind of data is looked at, so if they fail, that comes before any complaint
// about an unknown kind. The chats are opened only for "thread" and "home".
int runSurfaceDataCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return surfaceUsage("surface-data needs home, thread or skills");
  const std::string& what = arguments[0];
  NotificationCenter center;
  const std::optional<AppPreferences> opened = openPreferencesOrReport(context, center);
  if (!opened) return 1;
  const Config config = buildConfig(context, &*opened);
  if (what == "skills") {
    if (arguments.size() > 2) return surfaceUsage("surface-data skills takes at most a folder");
    // A folder given as an argument replaces the one from the configuration.
    printJson(surfaces::SurfaceData::skills(arguments.size() == 2 ? arguments[1] : surfaces::SurfaceData::skillsRoot(config)));
    return 0;
  }
  const SystemClock clock;
  // Kept as a lambda so that each branch opens the store after its own arguments are checked. The
  // store is asked for read-only, as these commands only print.
  const auto openChats = [&context, &clock]() -> Result<std::unique_ptr<app::ChatStore>> {
    ChatStoreSetup setup;
    setup.clock = &clock;
    setup.readOnly = true;
    setup.environment = context.environment;
    setup.home = context.home;
    return app::ChatStore::open(std::move(setup));
  };
  if (what == "thread") {
    if (arguments.size() != 2) return surfaceUsage("surface-data thread needs an id");
    auto chats = openChats();
    if (!chats) {
      std::fprintf(stderr, "%s\n", chats.error().c_str());
      return 1;
    }
    const auto thread = chats.value()->thread(arguments[1]);
    // An id without a thread prints null and still ends with 0, so a caller has to look at the
    // output and not at the exit code.
    printJson(thread ? surfaces::SurfaceData::thread(*thread) : Json(nullptr));
    return 0;
  }
  if (what != "home") return surfaceUsage("surface-data needs home, thread or skills");
  Json skills = Json::array();
  surfaces::Thumbnails thumbnails;
  std::optional<Json> running;
  // Takes the arguments in pairs, a name at i and its JSON at i + 1; a name left over at the end
  // is refused.
  for (std::size_t i = 1; i < arguments.size(); i += 2) {
    if (i + 1 >= arguments.size()) return surfaceUsage(arguments[i] + " needs JSON");
    auto value = parseArgumentJson(arguments[i + 1]);
    // Text that the first parser refuses gets a second try with the JSON library's own. Exceptions
    // are switched off for it, so bad text comes back as a discarded value, which the next line
    // tests.
    if (!value) value = Json::parse(arguments[i + 1], nullptr, false);
    if (value->is_discarded()) return surfaceUsage(arguments[i] + " needs JSON");
    // A value of the wrong kind fails this condition and falls through to the last branch, so an
    // object after --skills is reported as a malformed option. --running takes JSON of any kind. A
    // repeated --skills or --running replaces the earlier value, while repeated --thumbnails add
    // to one map.
    if (arguments[i] == "--skills" && value->is_array()) {
      skills = *value;
    } else if (arguments[i] == "--thumbnails" && value->is_object()) {
      for (const auto& [result, thumb] : value->items()) {
        if (!thumb.is_string()) return surfaceUsage("--thumbnails needs texts");
        thumbnails[result] = thumb.get<std::string>();
      }
    } else if (arguments[i] == "--running") {
      running = *value;
    } else {
      return surfaceUsage("unknown or malformed option " + arguments[i]);
    }
  }
  auto chats = openChats();
  if (!chats) {
    std::fprintf(stderr, "%s\n", chats.error().c_str());
    return 1;
  }
  printJson(surfaces::SurfaceData::home(*chats.value(), skills, thumbnails, running));
  return 0;
}

// Reads the page, then the options, then the steps. The first argument that does not begin with
// "--" ends the options, so an option placed after a step is read as a step and refused.
int runSurfaceCommand(const ProbeContext& context, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return surfaceUsage("surface needs a page");
  SurfaceOptions options;
  options.page = arguments[0];
  std::size_t i = 1;
  // Reads the JSON after an option and moves i past both. It answers false when the value is
  // missing or does not parse, and the callers then return, so where i stands no longer matters.
  const auto jsonOption = [&](std::optional<Json>& out) {
    if (i + 1 >= arguments.size()) return false;
    out = parseArgumentJson(arguments[i + 1]);
    i += 2;
    return out.has_value();
  };
  while (i < arguments.size() && arguments[i].starts_with("--")) {
    const std::string& option = arguments[i];
    if (option == "--now") {
      if (i + 1 >= arguments.size() || !parseSeconds(arguments[i + 1])) return surfaceUsage("--now needs seconds");
      options.now = parseSeconds(arguments[i + 1]);
      i += 2;
    } else if (option == "--read-only") {
      options.readOnly = true;
      ++i;
    } else if (option == "--mic-start-fails") {
      options.micStartFails = true;
      ++i;
    } else if (option == "--preview-player") {
      options.previewPlayer = true;
      ++i;
    } else if (option == "--account") {
      if (!jsonOption(options.account)) return surfaceUsage("--account needs JSON");
    } else if (option == "--permissions") {
      // The parse must be tested first, since a failed one leaves the optional empty and it could
      // not be asked for its type.
      if (!jsonOption(options.permissions) || !options.permissions->is_object()) {
        return surfaceUsage("--permissions needs a JSON object");
      }
    } else if (option == "--running-apps") {
      if (!jsonOption(options.runningApps) || !options.runningApps->is_array()) {
        return surfaceUsage("--running-apps needs a JSON array");
      }
    } else if (option == "--history") {
      if (i + 1 >= arguments.size()) return surfaceUsage("--history needs a file");
      options.history = arguments[i + 1];
      i += 2;
    } else {
      return surfaceUsage("unknown option " + option);
    }
  }
  // All steps are parsed before the run begins, so malformed JSON in the last one stops the
  // command before any event is printed. Whether an op is known shows only when its turn comes.
  for (; i < arguments.size(); ++i) {
    auto step = parseArgumentJson(arguments[i]);
    if (!step || !step->is_object()) return surfaceUsage("a step must be a JSON object");
    options.steps.push_back(std::move(*step));
  }
  SurfaceRun run(context, std::move(options));
  return run.run();
}

}  // namespace orvanel::app::probe
