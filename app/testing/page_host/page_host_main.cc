// corvantis-page-host: a test aid that shows one of the app's pages in the app's own web
// surface and WebKit view, runs a script of steps against it and prints what happens, one
// JSON line per event. Not part of the product.
//   corvantis-page-host [--bundle DIR] [--fragment TEXT] [--panel] [--timeout SECONDS] PAGE STEP…
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/paths/toolkit_environment.h"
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

// What the command line asks for: the page, its options and the steps to run on it.
struct PageHostRequest {
  std::optional<std::string> bundle;
  std::optional<std::string> fragment;
  bool panel = false;
  double timeout = 20.0;
  std::string page;
  std::pair<int, int> size;
  std::vector<Json> steps;
};

// Reads the command line into `request`; the usage's exit status when it is not one.
std::optional<int> readArguments(const std::vector<std::string>& arguments, PageHostRequest& request) {
  std::size_t i = 0;
  while (i < arguments.size() && arguments[i].starts_with("--")) {
    const std::string& option = arguments[i];
    if ((option == "--bundle" || option == "--fragment" || option == "--timeout") && i + 1 >= arguments.size()) {
      return usage(option + " needs a value");
    }
    if (option == "--bundle") {
      request.bundle = arguments[i + 1];
      i += 2;
    } else if (option == "--fragment") {
      request.fragment = arguments[i + 1];
      i += 2;
    } else if (option == "--timeout") {
      char* end = nullptr;
      request.timeout = std::strtod(arguments[i + 1].c_str(), &end);
      if (end == arguments[i + 1].c_str() || *end != '\0' || !std::isfinite(request.timeout) ||
          request.timeout <= 0) {
        return usage("--timeout needs seconds");
      }
      i += 2;
    } else if (option == "--panel") {
      request.panel = true;
      ++i;
    } else {
      return usage("unknown option " + option);
    }
  }
  if (i >= arguments.size()) return usage("no page");
  request.page = arguments[i++];
  const auto size = pageSizes().find(request.page);
  if (size == pageSizes().end()) return usage("unknown page " + request.page);
  request.size = size->second;
  for (; i < arguments.size(); ++i) {
    auto step = parseJsonDocument(arguments[i]);
    if (!step || !step.value().is_object()) return usage("a step must be a JSON object");
    request.steps.push_back(std::move(step).value());
  }
  return std::nullopt;
}

// The page in the app's web view and surface, in a window of the page's size: a keyable
// panel as the app's panels are, else the app's surface window. Every event of the page is
// printed.
class HostedPage {
 public:
  HostedPage(const PageHostRequest& request, const compose::PageLinks& links)
      : view_(std::make_shared<gtk::WebKitView>(links.view)), surface_(view_, request.page, request.fragment) {
    view_->onOpened = [](const std::string& uri) { print(Json{{"event", "open"}, {"uri", uri}}); };
    surface_.onMessage = [](const std::string& type, const Json& body) {
      print(Json{{"event", "message"}, {"type", type}, {"body", body}});
    };
    surface_.onReady = [this] {
      ++readies_;
      print(Json{{"event", "ready"}});
    };
    if (request.panel) {
      showInPanel(request.size);
    } else {
      showInWindow(request.size);
    }
  }

  gtk::WebKitView& view() { return *view_; }
  surfaces::WebSurface& surface() { return surface_; }
  bool ready() const { return readies_ > 0; }

 private:
  void showInPanel(std::pair<int, int> size) {
    keyable_ = std::make_unique<gtk::KeyablePanel>(true);
    GtkWindow* raw = keyable_->window();
    gtk_window_set_title(raw, kTitle);
    gtk_window_set_default_size(raw, size.first, size.second);
    gtk_widget_set_size_request(GTK_WIDGET(raw), size.first, size.second);
    gtk_container_add(GTK_CONTAINER(raw), view_->widget());
    gtk_widget_set_can_focus(view_->widget(), TRUE);
    gtk_window_set_focus(raw, view_->widget());
    gtk_widget_show_all(GTK_WIDGET(raw));
    keyable_->makeKey();
  }

  void showInWindow(std::pair<int, int> size) {
    surfaces::WindowStyle style;
    style.width = size.first;
    style.height = size.second;
    style.title = kTitle;
    window_ = std::make_unique<gtk::GtkSurfaceWindow>(style);
    window_->setContent(surface_.view());
    window_->present();
  }

  std::shared_ptr<gtk::WebKitView> view_;
  surfaces::WebSurface surface_;
  int readies_ = 0;
  std::unique_ptr<gtk::KeyablePanel> keyable_;
  std::unique_ptr<gtk::GtkSurfaceWindow> window_;
};

// Runs the steps on the page, turning the loop while a step waits; a step that does not
// finish in time ends the host with an error event.
class StepRunner {
 public:
  StepRunner(GlibMainLoop& loop, HostedPage& page, double timeout) : loop_(loop), page_(page), timeout_(timeout) {}

  // The usage's exit status for a step of an unknown op; none once every step ran.
  std::optional<int> run(const std::vector<Json>& steps) {
    for (std::size_t index = 0; index < steps.size(); ++index) {
      const Json& step = steps[index];
      const std::string op = step.value("op", "");
      const Json message = step.value("message", Json());
      if (op == "send") {
        page_.surface().send(message);
      } else if (op == "home") {
        page_.surface().updateHome(message, step.value("only_open_thread", false));
      } else if (op == "settings") {
        page_.surface().updateSettings(message);
      } else if (op == "ready") {
        if (!waitFor([this] { return page_.ready(); })) fail(index, "the page did not become ready");
      } else if (op == "wait") {
        pause(step.value("seconds", 0.0));
      } else if (op == "js") {
        runScript(index, step.value("script", ""));
      } else if (op == "png") {
        capture(index, step.value("path", ""));
      } else {
        return usage("unknown step op " + op);
      }
    }
    return std::nullopt;
  }

 private:
  // Turns the loop until `done` or the time-out; false on the time-out.
  bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_);
    const TaskId tick = loop_.runEvery(std::chrono::milliseconds(50), [] {});
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        loop_.cancel(tick);
        return false;
      }
      loop_.iterate(true);
    }
    loop_.cancel(tick);
    return true;
  }

  [[noreturn]] static void fail(std::size_t step, const std::string& message) {
    print(Json{{"event", "error"}, {"step", step}, {"message", message}});
    endHost(1);
  }

  // Turns the loop for the given time.
  void pause(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const TaskId tick = loop_.runEvery(std::chrono::milliseconds(20), [] {});
    while (std::chrono::steady_clock::now() < until) loop_.iterate(true);
    loop_.cancel(tick);
  }

  void runScript(std::size_t index, const std::string& script) {
    bool done = false;
    page_.view().callAsync(script, [&done, index](bool ok, const std::string& result) {
      done = true;
      if (!ok) {
        print(Json{{"event", "js"}, {"step", index}, {"error", result}});
        return;
      }
      print(Json{{"event", "js"}, {"step", index}, {"value", parseAny(result).value_or(Json())}});
    });
    if (!waitFor([&done] { return done; })) fail(index, "the script did not finish");
  }

  // Writes the view's picture as a PNG file at `path`.
  void capture(std::size_t index, const std::string& path) {
    bool done = false;
    std::string problem;
    page_.view().capture([&](surfaces::Capture capture) {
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
  }

  GlibMainLoop& loop_;
  HostedPage& page_;
  const double timeout_;
};

}  // namespace

int main(int argc, char** argv) {
  PageHostRequest request;
  if (std::optional<int> status = readArguments(std::vector<std::string>(argv + 1, argv + argc), request)) {
    return *status;
  }
  // GTK and WebKit see the home and folders the app resolves, as in the app.
  const Environment given = currentEnvironment();
  alignToolkitEnvironment(given, homeDirectory(given));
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
      request.bundle ? *request.bundle + "/" + kTitle : compose::runningExecutable().value_or(".");
  Result<std::unique_ptr<compose::AppProcess>> opened = compose::AppProcess::open(environment, folders, executable);
  if (!opened.ok()) {
    std::fprintf(stderr, "corvantis-page-host: %s\n", opened.error().c_str());
    return 1;
  }
  const compose::AppEnvironment env = opened.value()->environment(environment, executable);
  GlibMainLoop& loop = opened.value()->loop();
  const compose::PageLinks links(loop, environment, env.config, env.trace);
  HostedPage page(request, links);
  if (std::optional<int> status = StepRunner(loop, page, request.timeout).run(request.steps)) return *status;
  endHost(0);
}
