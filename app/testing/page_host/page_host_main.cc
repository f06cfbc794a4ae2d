// corvantis-page-host: a test aid that shows one of the app's pages in the app's own web
// surface and WebKit view, runs a script of steps against it and prints what happens, one
// JSON line per event. Not part of the product.
//   corvantis-page-host [--bundle DIR] [--fragment TEXT] [--panel] [--timeout SECONDS] PAGE STEP…
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/compose/app_environment.h"
#include "app/compose/pages_assembly.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/paths/runtime_paths.h"
#include "app/gtk/keyable_panel.h"
#include "app/gtk/snapshot_main.h"
#include "app/gtk/surface_windows.h"
#include "app/gtk/webkit_view.h"
#include "app/surfaces/bridge/web_surface.h"
#include "app/surfaces/snapshot/surface_snapshot.h"
#include "base/environment.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/private_file.h"

namespace {

using namespace orvanel;
using namespace orvanel::app;

constexpr char kTitle[] = "corvantis-page-host";

int usage(const std::string& why) {
  std::fprintf(stderr,
               "corvantis-page-host: %s\nusage: corvantis-page-host [--bundle DIR] [--fragment TEXT] [--panel] "
               "[--timeout SECONDS] home|settings|onboarding|work STEP…\n",
               why.c_str());
  return 2;
}

void print(const Json& event) {
  auto text = writeJson(event);
  if (!text) return;
  std::fprintf(stdout, "%s\n", text.value().c_str());
  std::fflush(stdout);
}

[[noreturn]] void endHost(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

const std::map<std::string, std::pair<int, int>>& pageSizes() {
  static const std::map<std::string, std::pair<int, int>> sizes = {
      {"home", {420, 560}}, {"settings", {760, 540}}, {"onboarding", {720, 520}}, {"work", {1120, 740}}};
  return sizes;
}

std::optional<Json> parseAny(const std::string& text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::optional<std::string> bundle;
  std::optional<std::string> fragment;
  bool panel = false;
  double timeout = 20.0;
  std::size_t i = 0;
  while (i < arguments.size() && arguments[i].starts_with("--")) {
    const std::string& option = arguments[i];
    if ((option == "--bundle" || option == "--fragment" || option == "--timeout") && i + 1 >= arguments.size()) {
      return usage(option + " needs a value");
    }
    if (option == "--bundle") {
      bundle = arguments[i + 1];
      i += 2;
    } else if (option == "--fragment") {
      fragment = arguments[i + 1];
      i += 2;
    } else if (option == "--timeout") {
      char* end = nullptr;
      timeout = std::strtod(arguments[i + 1].c_str(), &end);
      if (end == arguments[i + 1].c_str() || *end != '\0' || !std::isfinite(timeout) || timeout <= 0) {
        return usage("--timeout needs seconds");
      }
      i += 2;
    } else if (option == "--panel") {
      panel = true;
      ++i;
    } else {
      return usage("unknown option " + option);
    }
  }
  if (i >= arguments.size()) return usage("no page");
  const std::string page = arguments[i++];
  const auto size = pageSizes().find(page);
  if (size == pageSizes().end()) return usage("unknown page " + page);
  std::vector<Json> steps;
  for (; i < arguments.size(); ++i) {
    auto step = parseJsonDocument(arguments[i]);
    if (!step || !step.value().is_object()) return usage("a step must be a JSON object");
    steps.push_back(std::move(step).value());
  }

  gtk::prepareWebKitRendering();
  if (gtk_init_check(nullptr, nullptr) != TRUE) {
    std::fprintf(stderr, "corvantis-page-host: cannot open the display\n");
    return 1;
  }
  // The app's own start, loop and log, as the app opens them; --bundle names the bundle the
  // running program would otherwise name.
  const Environment environment = currentEnvironment();
  const ProgramFolders folders = resolveProgramFolders(Program::kApp, environment);
  const std::string executable =
      bundle ? *bundle + "/" + kTitle : compose::runningExecutable().value_or(".");
  Result<std::unique_ptr<compose::AppProcess>> opened = compose::AppProcess::open(environment, folders, executable);
  if (!opened.ok()) {
    std::fprintf(stderr, "corvantis-page-host: %s\n", opened.error().c_str());
    return 1;
  }
  const compose::AppEnvironment env = opened.value()->environment(environment, executable);
  GlibMainLoop& loop = opened.value()->loop();
  const compose::PageLinks links(loop, environment, env.config, env.trace);
  auto view = std::make_shared<gtk::WebKitView>(links.view);
  view->onOpened = [](const std::string& uri) { print(Json{{"event", "open"}, {"uri", uri}}); };
  surfaces::WebSurface surface(view, page, fragment);
  int readies = 0;
  surface.onMessage = [](const std::string& type, const Json& body) {
    print(Json{{"event", "message"}, {"type", type}, {"body", body}});
  };
  surface.onReady = [&readies] {
    ++readies;
    print(Json{{"event", "ready"}});
  };

  std::unique_ptr<gtk::KeyablePanel> keyable;
  std::unique_ptr<gtk::GtkSurfaceWindow> window;
  if (panel) {
    keyable = std::make_unique<gtk::KeyablePanel>(true);
    GtkWindow* raw = keyable->window();
    gtk_window_set_title(raw, kTitle);
    gtk_window_set_default_size(raw, size->second.first, size->second.second);
    gtk_widget_set_size_request(GTK_WIDGET(raw), size->second.first, size->second.second);
    gtk_container_add(GTK_CONTAINER(raw), view->widget());
    gtk_widget_set_can_focus(view->widget(), TRUE);
    gtk_window_set_focus(raw, view->widget());
    gtk_widget_show_all(GTK_WIDGET(raw));
    keyable->makeKey();
  } else {
    surfaces::WindowStyle style;
    style.width = size->second.first;
    style.height = size->second.second;
    style.title = kTitle;
    window = std::make_unique<gtk::GtkSurfaceWindow>(style);
    window->setContent(surface.view());
    window->present();
  }

  // Turns the loop until `done` or the time-out; false on the time-out.
  const auto waitFor = [&loop, timeout](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    const TaskId tick = loop.runEvery(std::chrono::milliseconds(50), [] {});
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        loop.cancel(tick);
        return false;
      }
      loop.iterate(true);
    }
    loop.cancel(tick);
    return true;
  };
  const auto fail = [](std::size_t step, const std::string& message) {
    print(Json{{"event", "error"}, {"step", step}, {"message", message}});
    endHost(1);
  };

  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Json& step = steps[index];
    const std::string op = step.value("op", "");
    const Json message = step.value("message", Json());
    if (op == "send") {
      surface.send(message);
    } else if (op == "home") {
      surface.updateHome(message, step.value("only_open_thread", false));
    } else if (op == "settings") {
      surface.updateSettings(message);
    } else if (op == "ready") {
      if (!waitFor([&readies] { return readies > 0; })) fail(index, "the page did not become ready");
    } else if (op == "wait") {
      const double seconds = step.value("seconds", 0.0);
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      const TaskId tick = loop.runEvery(std::chrono::milliseconds(20), [] {});
      while (std::chrono::steady_clock::now() < until) loop.iterate(true);
      loop.cancel(tick);
    } else if (op == "js") {
      bool done = false;
      view->callAsync(step.value("script", ""), [&done, index](bool ok, const std::string& result) {
        done = true;
        if (!ok) {
          print(Json{{"event", "js"}, {"step", index}, {"error", result}});
          return;
        }
        print(Json{{"event", "js"}, {"step", index}, {"value", parseAny(result).value_or(Json())}});
      });
      if (!waitFor([&done] { return done; })) fail(index, "the script did not finish");
    } else if (op == "png") {
      const std::string path = step.value("path", "");
      bool done = false;
      std::string problem;
      view->capture([&](surfaces::Capture capture) {
        done = true;
        if (capture.png.empty()) {
          problem = capture.error.empty() ? surfaces::kSnapshotNoImage : capture.error;
          return;
        }
        if (const auto made = surfaces::makeParentFolders(path)) {
          problem = made.message();
          return;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(capture.png.data()), capture.png.size());
        const auto written = replaceFileDurably(path, bytes, 0644);
        if (!written) problem = std::error_code(written.error().error, std::generic_category()).message();
      });
      if (!waitFor([&done] { return done; })) fail(index, "the capture did not finish");
      if (!problem.empty()) fail(index, problem);
      print(Json{{"event", "png"}, {"path", path}});
    } else {
      return usage("unknown step op " + op);
    }
  }
  endHost(0);
}
