// The probe's `history-window` command: opens the real History window on a history folder,
// plays the user's actions on it, and writes what its widgets show as JSON (and, with
// --shot, its content as a PNG).
//
//   history-window --dir DIR --dump FILE [--now EPOCH] [--dark] [--record] [--hands]
//                  [--shot FILE.png] [ACTION…]
//
// Every action is synthesized input on the widgets (a click, typed text, a key, the pointer
// entering a row, the window manager's close), never a model call. After showing the window
// and after each action the command settles: it runs the loop until every history completion
// asked for has arrived, no question is loading (at most 25 s) and GTK has nothing pending.
#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "app/hands/hands.h"
#include "app/hands/hands_shutdown.h"
#include "app/core/log/app_log.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/process/spawn_process_launcher.h"
#include "app/history-window/gtk/activity_history_panel.h"
#include "app/history-window/gtk/history_journal_view.h"
#include "app/history-window/gtk/synthetic_input.h"
#include "app/history-window/history_journal.h"
#include "app/history-window/history_question.h"
#include "app/history/activity_history.h"
#include "app/testing/probe/probe_setup.h"
#include "app/testing/probe/probe_windows.h"
#include "base/json_members.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "platform/desktop/desktop_selection.h"

namespace orvanel::app::probe {
namespace {

using history_window::ActivityHistoryPanel;

constexpr double kSettleLimitSeconds = 25.0;
// GTK counts as idle once nothing has been pending for this long (an animation frame or two).
constexpr double kQuietSeconds = 0.06;

int windowUsage(const std::string& why) {
  std::fprintf(stderr,
               "corvantis-probe: history-window: %s\nusage: corvantis-probe history-window --dir "
               "DIR --dump FILE "
               "[--now EPOCH] [--dark] [--record] [--hands] [--shot FILE.png] [ACTION…]\n",
               why.c_str());
  return kUsage;
}

int failed(const std::string& why) {
  std::fprintf(stderr, "corvantis-probe: history-window: %s\n", why.c_str());
  return 1;
}

struct WindowOptions {
  std::string dir;
  std::string dump;
  std::optional<double> now;
  bool dark = false;
  bool record = false;
  bool hands = false;
  std::optional<std::string> shot;
  std::vector<Json> actions;
};

enum class Field { kStart, kIndex, kText, kItem, kKeys, kFile };

// The fields each action needs.
const std::map<std::string, std::vector<Field>>& actionFields() {
  static const std::map<std::string, std::vector<Field>> fields = {
      {"clear", {Field::kItem}},
      {"search", {Field::kText}},
      {"toggle_day", {Field::kStart}},
      {"click_block", {Field::kStart}},
      {"hover", {Field::kStart}},
      {"unhover", {Field::kStart}},
      {"show_snapshots", {Field::kStart}},
      {"delete_block", {Field::kStart}},
      {"snapshot", {Field::kStart, Field::kIndex}},
      {"copy", {}},
      {"done", {}},
      {"ask", {Field::kText}},
      {"sources", {}},
      {"key", {Field::kKeys}},
      {"close", {}},
      {"show", {}},
      {"dump", {Field::kFile}},
  };
  return fields;
}

std::optional<std::string> actionProblem(const Json& action) {
  if (!action.is_object()) return "an action must be a JSON object";
  const std::optional<std::string> what = jsonString(action, "do");
  const auto found = what ? actionFields().find(*what) : actionFields().end();
  if (found == actionFields().end()) return "unknown action";
  for (Field field : found->second) {
    switch (field) {
      case Field::kStart:
        if (!jsonNumber(action, "start") || !std::isfinite(*jsonNumber(action, "start")))
          return *what + " needs a start";
        break;
      case Field::kIndex: {
        const auto index = action.find("index");
        if (index == action.end() || !(index->is_number_integer() || index->is_number_unsigned()) ||
            index->get<std::int64_t>() < 0) {
          return *what + " needs an index";
        }
        break;
      }
      case Field::kText:
        if (!jsonString(action, "text")) return *what + " needs a text";
        break;
      case Field::kItem: {
        const std::string item = jsonString(action, "item").value_or("");
        if (item != "hour" && item != "today" && item != "all")
          return "clear needs an item: hour, today or all";
        break;
      }
      case Field::kKeys: {
        const std::string keys = jsonString(action, "keys").value_or("");
        if (keys != "ctrl+f" && keys != "escape") return "key needs keys: ctrl+f or escape";
        break;
      }
      case Field::kFile:
        if (!jsonString(action, "file")) return "dump needs a file";
        break;
    }
  }
  return std::nullopt;
}

// Reads the options and actions; the complaint when they are malformed.
Result<WindowOptions> parseWindowOptions(const std::vector<std::string>& arguments) {
  WindowOptions options;
  std::size_t i = 0;
  const auto value = [&]() -> std::optional<std::string> {
    if (i + 1 >= arguments.size()) return std::nullopt;
    return arguments[++i];
  };
  for (; i < arguments.size() && arguments[i].rfind("--", 0) == 0; ++i) {
    const std::string& option = arguments[i];
    if (option == "--dark") {
      options.dark = true;
    } else if (option == "--record") {
      options.record = true;
    } else if (option == "--hands") {
      options.hands = true;
    } else if (option == "--dir" || option == "--dump" || option == "--shot" || option == "--now") {
      const std::optional<std::string> given = value();
      if (!given) return Error{option + " needs a value"};
      if (option == "--dir") options.dir = *given;
      if (option == "--dump") options.dump = *given;
      if (option == "--shot") options.shot = *given;
      if (option == "--now") {
        char* end = nullptr;
        const double epoch = std::strtod(given->c_str(), &end);
        if (given->empty() || *end != '\0' || !std::isfinite(epoch))
          return Error{"--now needs seconds since 1970"};
        options.now = epoch;
      }
    } else {
      return Error{"unknown option " + option};
    }
  }
  if (options.dir.empty()) return Error{"--dir is required"};
  if (options.dump.empty()) return Error{"--dump is required"};
  for (; i < arguments.size(); ++i) {
    Result<Json> parsed = parseJsonDocument(arguments[i]);
    if (!parsed.ok()) return Error{"an action is not JSON: " + arguments[i]};
    if (std::optional<std::string> problem = actionProblem(parsed.value()))
      return Error{*problem + ": " + arguments[i]};
    options.actions.push_back(std::move(parsed).value());
  }
  return options;
}

// The wall clock of the window's models and views: it starts at the given epoch and runs on
// with the loop's monotonic time.
class ShiftedWallClock final : public Clock {
 public:
  ShiftedWallClock(const Clock& base, double epoch)
      : base_(base), epoch_(epoch), start_(base.monotonicNow()) {}
  MonotonicTime monotonicNow() const override { return base_.monotonicNow(); }
  WallTime wallNow() const override {
    using std::chrono::duration_cast;
    const auto since = duration_cast<WallTime::duration>(std::chrono::duration<double>(epoch_));
    return WallTime(since) + duration_cast<WallTime::duration>(base_.monotonicNow() - start_);
  }

 private:
  const Clock& base_;
  double epoch_;
  MonotonicTime start_;
};

template <typename Set>
Json ascending(const Set& values) {
  Json array = Json::array();
  for (double value : values) array.push_back(value);
  return array;
}

Json optionalText(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// How many History windows the process has.
int historyToplevels() {
  int count = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* title = gtk_window_get_title(window);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && title &&
        std::string(title) == "History")
      ++count;
  }
  g_list_free(toplevels);
  return count;
}

Json clipboardText() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return nullptr;
  Json value = std::string(text);
  g_free(text);
  return value;
}

Json dumpOf(const ActivityHistoryPanel& panel) {
  GtkWindow* window = panel.window();
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  const char* title = gtk_window_get_title(window);
  const history_window::HistoryJournal& model = panel.model();
  Json days = Json::array();
  for (const HistoryDay& day : model.days.get())
    days.push_back(Json{{"count", day.count}, {"start", day.start}});
  const history_window::HistoryQuestion& question = model.question();
  Json sources = Json::array();
  for (double source : question.sources.get()) sources.push_back(source);
  return Json{{"window",
               {{"title", title ? title : ""},
                {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))},
                {"width", width},
                {"height", height},
                {"min_width", ActivityHistoryPanel::kMinWidth},
                {"min_height", ActivityHistoryPanel::kMinHeight},
                {"toplevels", historyToplevels()}}},
              {"model",
               {{"days", days},
                {"opened", ascending(model.opened.get())},
                {"expanded", ascending(model.expanded.get())},
                {"query", model.query.get()},
                {"matches", ascending(model.matches.get())},
                {"highlighted", ascending(model.highlighted.get())},
                {"status", model.status.get()},
                {"confirmation", optionalText(model.confirmation.get())},
                {"recording", model.recording.get()},
                {"recording_status", model.recordingStatus.get()}}},
              {"question",
               {{"answer", question.answer.get()},
                {"sources", sources},
                {"loading", question.loading.get()}}},
              {"view", panel.view().dump()},
              {"clipboard", clipboardText()}};
}

bool writeDump(const ActivityHistoryPanel& panel, const std::string& path) {
  Result<std::string> text = writeJson(dumpOf(panel), JsonStyle::kPretty);
  if (!text.ok()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text.value() << '\n';
  return static_cast<bool>(out.flush());
}

bool writeShot(const ActivityHistoryPanel& panel, const std::string& path) {
  GtkWidget* window = GTK_WIDGET(panel.window());
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  if (width <= 0 || height <= 0) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

// Moves the pointer to the screen's bottom-right corner, off the centred window, so only the
// actions' own crossings make a row hovered.
void restPointerOffWindows() {
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_display_get_default_screen(display);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), screen,
                  area.x + area.width - 1, area.y + area.height - 1);
  gdk_display_sync(display);
}

// Runs the loop until the panel's work is done and GTK has been quiet for a moment; false
// when the limit passed first.
bool settle(const ActivityHistoryPanel& panel) {
  using Steady = std::chrono::steady_clock;
  const auto end = Steady::now() + std::chrono::duration<double>(kSettleLimitSeconds);
  const auto quietFor = std::chrono::duration<double>(kQuietSeconds);
  GdkDisplay* display = gdk_display_get_default();
  auto quietSince = Steady::now();
  while (Steady::now() < end) {
    gdk_display_sync(display);
    bool ran = false;
    while (g_main_context_pending(nullptr) && Steady::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      ran = true;
    }
    const bool done = panel.model().outstanding() == 0 && !panel.model().question().loading.get() &&
                      panel.view().settled();
    if (ran || !done) {
      quietSince = Steady::now();
    } else if (Steady::now() - quietSince >= quietFor) {
      return true;
    }
    if (!ran) g_usleep(2000);
  }
  return false;
}

class HistoryWindowRun {
 public:
  HistoryWindowRun(const ProbeContext& context, WindowOptions options)
      : context_(context),
        options_(std::move(options)),
        loop_(context.options.speed),
        launcher_(loop_),
        log_(context.options.appLog, loop_.clock()),
        config_(buildConfig(context, nullptr)) {}

  int run() {
    Result<std::unique_ptr<platform::Desktop>> desktop =
        platform::desktopFromEnvironment(context_.environment, context_.desktopOptions);
    if (!desktop.ok()) return failed(desktop.error());
    desktop_ = std::move(desktop).value();
    Result<AppPreferences> opened = openPreferences(context_, center_);
    if (!opened.ok()) return failed(opened.error());
    preferences_ = std::make_unique<AppPreferences>(std::move(opened).value());
    ActivityHistoryDeps deps{loop_,        *desktop_, *preferences_, center_, context_.environment,
                             context_.home};
    deps.trace = log_.tracer();
    Result<std::shared_ptr<ActivityHistory>> made =
        ActivityHistory::create(std::move(deps), options_.dir, /*captureEnabled=*/false);
    if (!made.ok()) return failed(made.error());
    history_ = std::move(made).value();
    if (options_.record) history_->start();
    if (options_.hands) {
      hands_ = makeProbeHands(context_, config_, loop_, launcher_, log_.tracer());
      hands_->start();
    }
    if (options_.now) clock_ = std::make_unique<ShiftedWallClock>(loop_.clock(), *options_.now);
    const int status = runWindow();
    if (hands_) hands::stopHandsAndWait(loop_, *hands_, context_.options.speed);
    return status;
  }

 private:
  int runWindow() {
    ActivityHistoryPanel panel(ActivityHistoryPanel::Setup{
        loop_, clock_ ? static_cast<const Clock&>(*clock_) : loop_.clock(), center_, history_,
        hands_, nullptr, nullptr});
    if (options_.dark) panel.view().setScheme(history_window::ColorScheme::kDark);
    restPointerOffWindows();
    panel.show();
    if (!settle(panel))
      std::fprintf(stderr, "corvantis-probe: history-window: the window did not settle\n");
    for (const Json& action : options_.actions) {
      const std::string what = jsonString(action, "do").value_or("");
      bool played = true;
      if (what == "close") {
        played = history_window::requestClose(GTK_WIDGET(panel.window()));
      } else if (what == "show") {
        panel.show();
      } else if (what == "dump") {
        if (!writeDump(panel, *jsonString(action, "file")))
          return failed("cannot write " + *jsonString(action, "file"));
      } else {
        played = panel.view().play(action);
      }
      if (!played) return failed("cannot play " + action.dump());
      if (!settle(panel))
        std::fprintf(stderr, "corvantis-probe: history-window: the window did not settle\n");
    }
    if (!writeDump(panel, options_.dump)) return failed("cannot write " + options_.dump);
    if (options_.shot && !writeShot(panel, *options_.shot))
      return failed("cannot write " + *options_.shot);
    return 0;
  }

  const ProbeContext& context_;
  WindowOptions options_;
  GlibMainLoop loop_;
  SpawnProcessLauncher launcher_;
  AppLog log_;
  Config config_;
  NotificationCenter center_;
  std::unique_ptr<platform::Desktop> desktop_;
  std::unique_ptr<AppPreferences> preferences_;
  std::unique_ptr<ShiftedWallClock> clock_;
  std::shared_ptr<hands::Hands> hands_;
  std::shared_ptr<ActivityHistory> history_;
};

}  // namespace

int runHistoryWindowCommand(const ProbeContext& context,
                            const std::vector<std::string>& arguments) {
  Result<WindowOptions> options = parseWindowOptions(arguments);
  if (!options.ok()) return windowUsage(options.error());
  if (!displayOpened()) return 1;
  // A service that has just died must fail a write, not end the probe.
  ::signal(SIGPIPE, SIG_IGN);
  HistoryWindowRun run(context, std::move(options).value());
  return run.run();
}

}  // namespace orvanel::app::probe
