// The activity recorder's processor cost at its default cadence: the real recorder on the
// GLib loop, in real time, over the simulated desktop following the real clock. Two editor
// windows of 1200 x 760 on a 1280 x 800 screen hold about 3,000 characters each, in their
// accessibility tree and drawn on their pixels; the timeline types a burst every 20 s
// (the field's value and its drawn text change), clicks every 7 s, scrolls every 13 s and
// switches between the two applications every 60 s. Each burst's edit rewrites the first
// line of the document, in its value and on its pixels.
//
//   history_capture [--baseline S] [--seconds S] WORKDIR
//   history_capture --read-window WORKDIR
//
// First the process runs for the baseline (60 s) with the recorder made but not started,
// then for the measured time (120 s) recording. Each figure is the process's processor time
// (user + system, all threads, getrusage) divided by the wall time; the recorder's share is
// the difference. The per-queue lines say where the time went. With --read-window it only
// reads the first document's window three times as a first reading (a line memory of its
// own each time), for a profiler to see where a recognition's time goes.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/screen/desktop_pump.h"
#include "app/screen/serialized_desktop.h"
#include "app/core/loop/glib_main_loop.h"
#include "app/core/loop/serial_queue.h"
#include "app/core/memory/allocator_policy.h"
#include "app/core/prefs/app_preferences.h"
#include "app/history/activity_history.h"
#include "app/history/history_window_frames.h"
#include "base/json.h"
#include "base/user_folders.h"
#include "platform/desktop/sim/scene_loader.h"
#include "platform/desktop/sim/sim_desktop.h"

namespace orvanel::app {
namespace {


double processSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::int64_t threadNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A queue of its own thread that adds up the processor time of its tasks.
class TimedQueue final : public SerialQueue {
 public:
  TimedQueue(std::string name, std::shared_ptr<std::atomic<std::int64_t>> spent)
      : inner_(std::move(name)), spent_(std::move(spent)) {}
  void post(std::function<void()> task) override {
    inner_.post([spent = spent_, task = std::move(task)] {
      const std::int64_t before = threadNanoseconds();
      task();
      *spent += threadNanoseconds() - before;
    });
  }
  void close() override { inner_.close(); }

 private:
  ThreadSerialQueue inner_;
  std::shared_ptr<std::atomic<std::int64_t>> spent_;
};

// Adds up the processor time of the window captures, the simulated window server's part
// of the frames queue's work (drawing the screen and copying the window out of it).
class TimedCaptures final : public platform::DesktopWrapper {
 public:
  explicit TimedCaptures(platform::Desktop& inner) : DesktopWrapper(inner) {}
  bool captureWindowInto(std::int64_t windowId, platform::RgbaImage& picture) override {
    const std::int64_t before = threadNanoseconds();
    const bool captured = DesktopWrapper::captureWindowInto(windowId, picture);
    spent += threadNanoseconds() - before;
    return captured;
  }
  std::atomic<std::int64_t> spent{0};
};

// Counts the thumbnails asked of the real frames and passes everything on.
class CountingFrames final : public HistoryFrames {
 public:
  explicit CountingFrames(std::shared_ptr<HistoryWindowFrames> inner) : inner_(std::move(inner)) {
    inner_->onReady = [this] { onReady(); };
  }
  void focus() override { inner_->focus(); }
  void stop() override { inner_->stop(); }
  void thumbnail(std::function<void(Thumbnail)> completion) override {
    ++thumbnails;
    inner_->thumbnail(std::move(completion));
  }
  std::optional<std::string> text(std::int32_t pid, const std::string& window) override {
    return inner_->text(pid, window);
  }
  int recognitions() const { return inner_->recognitions(); }
  int thumbnailsMade() const { return inner_->thumbnailsMade(); }
  int buffersMade() const { return inner_->buffersMade(); }

  std::atomic<int> thumbnails{0};

 private:
  std::shared_ptr<HistoryWindowFrames> inner_;
};

struct Counts final : ActivityHistoryObserver {
  int captures = 0;
  int written = 0;
  int unchanged = 0;
  void captureAsked() override { ++captures; }
  void appended(const HistoryEntry&, bool wasWritten) override { ++(wasWritten ? written : unchanged); }
};

// One line of about 100 characters, different for every (document, line, version).
std::string documentLine(int document, int line, int version) {
  static const char* const kWords[] = {"invoice", "quarterly", "report", "ledger", "approved", "shipment",
                                       "customer", "balance", "review", "draft", "budget", "account",
                                       "summary", "pending", "total", "margin", "forecast", "vendor"};
  std::string text = "L";
  text += std::to_string(line + 1);
  text += ' ';
  unsigned seed = static_cast<unsigned>(document * 7919 + line * 104729 + version * 1299709);
  while (text.size() < 96) {
    seed = seed * 1103515245u + 12345u;
    text += kWords[(seed >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
    text += ' ';
  }
  return text;
}

constexpr int kLines = 30;
constexpr double kLineHeight = 24;
constexpr double kWindowX = 40;
constexpr double kWindowY = 20;

std::vector<std::string> documentLines(int document, int version) {
  std::vector<std::string> lines;
  for (int line = 0; line < kLines; ++line) lines.push_back(documentLine(document, line, line == 0 ? version : 0));
  return lines;
}

Json drawnText(int line, const std::string& text) {
  return Json{{"x", kWindowX + 20}, {"y", kWindowY + 40 + kLineHeight * line}, {"text", text}, {"size", 14}, {"color", "#000000"}};
}

// `count` full blocks (U+2588), whose glyph fills its whole cell.
std::string blocks(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xe2\x96\x88";
  return text;
}

// The simulated screen draws every text over every rect, so no rect can clear drawn text:
// white blocks clear it instead. One block of this size is about 866 x 1290 pixels, 1030 of
// them above its baseline: two cover the window.
Json eraseWindow() {
  return Json{{"draw",
               {{"x", kWindowX},
                {"y", kWindowY + 1030},
                {"text", blocks(2)},
                {"size", 1100},
                {"color", "#ffffff"}}}};
}

// A white bar of blocks over one line of text (about 19 pixels above the bar's baseline
// and 5 below, 16 wide each), which reaches neither neighbouring line.
Json eraseLine(int line) {
  return Json{{"draw",
               {{"x", kWindowX},
                {"y", kWindowY + 40 + kLineHeight * line + 5},
                {"text", blocks(78)},
                {"size", 20},
                {"color", "#ffffff"}}}};
}

// The effects that paint a whole document over the window.
Json paintDocument(int document, int version) {
  Json effects = Json::array();
  effects.push_back(eraseWindow());
  const std::vector<std::string> lines = documentLines(document, version);
  for (int line = 0; line < kLines; ++line) effects.push_back(Json{{"draw", drawnText(line, lines[line])}});
  return effects;
}

std::string documentValue(int document, int version) {
  std::string value;
  for (const std::string& line : documentLines(document, version)) value += line + "\n";
  return value;
}

Json editorApp(int document, int pid, const char* name, const char* bundle, const char* title, bool frontmost) {
  const std::string value = documentValue(document, 0);
  return Json{{"pid", pid},
              {"name", name},
              {"bundle_id", bundle},
              {"frontmost", frontmost},
              {"focused_window", "w" + std::to_string(document)},
              {"focused_element", "body" + std::to_string(document)},
              {"children",
               Json::array({Json{{"id", "w" + std::to_string(document)},
                                 {"role", "AXWindow"},
                                 {"title", title},
                                 {"frame", {{"x", kWindowX}, {"y", kWindowY}, {"width", 1200}, {"height", 760}}},
                                 {"children",
                                  Json::array({Json{{"id", "body" + std::to_string(document)},
                                                    {"role", "AXTextArea"},
                                                    {"description", "Body"},
                                                    {"value", value},
                                                    {"settable", Json::array({"AXValue"})},
                                                    {"frame",
                                                     {{"x", kWindowX + 20},
                                                      {"y", kWindowY + 20},
                                                      {"width", 1160},
                                                      {"height", 720}}}}})}}})}};
}

Json benchScene(double seconds) {
  Json texts = Json::array();
  const std::vector<std::string> lines = documentLines(1, 0);
  for (int line = 0; line < kLines; ++line) texts.push_back(drawnText(line, lines[line]));
  Json timeline = Json::array();
  const auto at = [&timeline](std::int64_t ms, Json effects) {
    timeline.push_back(Json{{"at_ms", ms}, {"effects", std::move(effects)}});
  };
  const std::int64_t end = static_cast<std::int64_t>(seconds * 1000);
  int front = 1;
  int version = 0;
  for (std::int64_t ms = 1000; ms <= end; ms += 1000) {
    if (ms % 60000 == 0) {  // switch applications and show the other document
      front = front == 1 ? 2 : 1;
      Json effects = paintDocument(front, version);
      effects.insert(effects.begin(), Json{{"frontmost", front == 1 ? 812 : 813}});
      at(ms, std::move(effects));
    }
    if (ms % 20000 == 0) {  // a burst of eight keys, then the changed line is drawn
      for (int key = 0; key < 8; ++key) {
        at(ms + 150 * key, Json::array({Json{{"user_key", {{"key_code", 0}, {"flags", 0}, {"text", "a"}}}}}));
      }
      ++version;
      // The edit reaches the document's first line: its value and its pixels change.
      at(ms + 1200, Json::array({Json{{"set",
                                       {{"element", "body" + std::to_string(front)},
                                        {"attribute", "AXValue"},
                                        {"value", documentValue(front, version)}}}},
                                 eraseLine(0),
                                 Json{{"draw", drawnText(0, documentLine(front, 0, version))}}}));
    }
    if (ms % 7000 == 0) at(ms + 300, Json::array({Json{{"user_click", {{"x", 600}, {"y", 400}, {"button", "left"}}}}}));
    if (ms % 13000 == 0) at(ms + 600, Json::array({Json{{"user_scroll", {{"x", 600}, {"y", 400}}}}}));
  }
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const Json& a, const Json& b) { return a["at_ms"].get<std::int64_t>() < b["at_ms"].get<std::int64_t>(); });
  return Json{
      {"permissions", {{"accessibility", true}, {"screen_capture", true}}},
      {"displays", Json::array({Json{{"bounds", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}}}})},
      {"framebuffer", {{"background", "#ffffff"}, {"texts", texts}}},
      {"apps", Json::array({editorApp(1, 812, "Editor", "org.example.editor", "Quarterly report", true),
                            editorApp(2, 813, "Writer", "org.example.writer", "Vendor notes", false)})},
      {"windows",
       Json::array({Json{{"window_id", 11}, {"pid", 812}, {"app", "Editor"}, {"title", "Quarterly report"}, {"layer", 0},
                         {"bounds", {{"X", kWindowX}, {"Y", kWindowY}, {"Width", 1200}, {"Height", 760}}}},
                    Json{{"window_id", 12}, {"pid", 813}, {"app", "Writer"}, {"title", "Vendor notes"}, {"layer", 0},
                         {"bounds", {{"X", kWindowX}, {"Y", kWindowY}, {"Width", 1200}, {"Height", 760}}}}})},
      {"timeline", timeline}};
}

struct Recognitions {
  std::mutex mutex;
  std::vector<double> seconds;  // wall time of each
  int cancelled = 0;
  // Of each, in order: processor time, lines read anew (not found in the line memory) and
  // whether the wait cancelled it.
  struct One {
    double processor;
    std::size_t linesRead;
    bool cancelled;
  };
  std::vector<One> each;
};

// Three first readings of the first document's window, each with a line memory of its own.
int readWindow(const std::string& work) {
  Result<platform::sim::SceneModel> model = platform::sim::parseScene(benchScene(5).dump(), work + "/scene.json");
  if (!model.ok()) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    return 1;
  }
  platform::sim::SimDesktop desktop(std::move(model).value());
  const std::optional<platform::RgbaImage> frame = desktop.captureWindow(11);
  if (!frame) {
    std::fprintf(stderr, "the window could not be captured\n");
    return 1;
  }
  const std::atomic<bool> cancel{false};
  for (int reading = 0; reading < 3; ++reading) {
    platform::RecognizedLineMemory lines;
    const std::int64_t before = threadNanoseconds();
    const std::optional<std::string> text = HistoryWindowFrames::recognizeWindowText(*frame, cancel, lines);
    if (!text) {
      std::fprintf(stderr, "the window could not be read\n");
      return 1;
    }
    std::printf("a first reading of the window: %.3f s of processor, %zu lines\n",
                static_cast<double>(threadNanoseconds() - before) / 1e9, lines.size());
  }
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: history_capture [--baseline S] [--seconds S] WORKDIR\n"
                       "       history_capture --read-window WORKDIR\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--read-window") return readWindow(argv[2]);
  double baseline = 60;
  double measured = 120;
  std::string work;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if ((word == "--baseline" || word == "--seconds") && i + 1 < argc) {
      (word == "--baseline" ? baseline : measured) = std::atof(argv[++i]);
    } else if (work.empty() && !word.empty() && word[0] != '-') {
      work = word;
    } else {
      return usage();
    }
  }
  if (work.empty() || baseline <= 0 || measured <= 0) return usage();
  const std::string home = work + "/home";
  std::filesystem::create_directories(home);

  Result<platform::sim::SceneModel> model = platform::sim::parseScene(benchScene(baseline + measured + 5).dump(), work + "/scene.json");
  if (!model.ok()) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    return 1;
  }
  GlibMainLoop loop;
  platform::sim::SimDesktop simulated(std::move(model).value());
  SerializedDesktop desktop(simulated);
  DesktopPump pump(loop, desktop);
  TimedCaptures timedCaptures(desktop);

  NotificationCenter center;
  const UserFolder folder = resolveProgramFolders(Program::kApp, Environment{}, home).preferences;
  const std::optional<std::string> suite = PreferenceStore::suitePath(folder, "orvanel-tests-bench");
  AppPreferences preferences(std::make_shared<PreferenceStore>(folder, *suite, loop.clock()), center, true);

  const auto spentOn = [] { return std::make_shared<std::atomic<std::int64_t>>(0); };
  const auto storeTime = spentOn(), contextTime = spentOn(), framesTime = spentOn(), recognitionTime = spentOn();
  auto recognitions = std::make_shared<Recognitions>();
  std::shared_ptr<CountingFrames> frames;
  auto counts = std::make_shared<Counts>();

  ActivityHistoryDeps deps{loop, desktop, preferences, center, Environment{}, home};
  deps.queue = std::make_unique<TimedQueue>("orvanel.activity-history", storeTime);
  deps.contextQueue = std::make_unique<TimedQueue>("orvanel.history.context", contextTime);
  deps.observer = counts;
  deps.power = [] { return HistorySummarizer::Power{}; };
  deps.trace = [](std::string_view line) {
    std::fprintf(stderr, "trace: %.*s\n", static_cast<int>(line.size()), line.data());
  };
  deps.makeFrames = [&](MainLoop& frameLoop) -> std::shared_ptr<HistoryFrames> {
    HistoryWindowFrames::Deps frameDeps{
        frameLoop, timedCaptures, [&preferences](const std::optional<std::string>& bundle) { return preferences.captures(bundle); },
        [recognitions](const platform::RgbaImage& image, const std::atomic<bool>& cancel,
                       platform::RecognizedLineMemory& lines) -> std::optional<std::string> {
          const double started = wallSeconds();
          const std::int64_t processorBefore = threadNanoseconds();
          // The bench's frames hold far fewer lines than the memory keeps, so none is dropped.
          const std::size_t linesBefore = lines.size();
          std::optional<std::string> text = HistoryWindowFrames::recognizeWindowText(image, cancel, lines);
          {
            const std::lock_guard held(recognitions->mutex);
            recognitions->seconds.push_back(wallSeconds() - started);
            if (cancel.load()) ++recognitions->cancelled;
            recognitions->each.push_back({static_cast<double>(threadNanoseconds() - processorBefore) / 1e9,
                                          lines.size() - linesBefore, cancel.load()});
          }
          return text;
        },
        std::make_unique<TimedQueue>("orvanel.history.frames", framesTime),
        std::make_unique<TimedQueue>("orvanel.history.ocr", recognitionTime)};
    frames = std::make_shared<CountingFrames>(HistoryWindowFrames::create(std::move(frameDeps)));
    return frames;
  };
  Result<std::shared_ptr<ActivityHistory>> made = ActivityHistory::create(std::move(deps), work + "/history");
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return 1;
  }
  std::shared_ptr<ActivityHistory> history = std::move(made).value();

  const auto runFor = [&loop](double seconds) {
    const double until = wallSeconds() + seconds;
    while (wallSeconds() < until) loop.iterate(true);
  };
  struct Share {
    double cpu, wall, loopCpu;
  };
  const auto measure = [&](double seconds) {
    const double cpu = processSeconds();
    const double wall = wallSeconds();
    const std::int64_t loopCpu = threadNanoseconds();
    runFor(seconds);
    return Share{processSeconds() - cpu, wallSeconds() - wall, static_cast<double>(threadNanoseconds() - loopCpu) / 1e9};
  };

  const Share idle = measure(baseline);
  const std::int64_t storeBefore = *storeTime, contextBefore = *contextTime, framesBefore = *framesTime,
                     recognitionBefore = *recognitionTime, capturesBefore = timedCaptures.spent;
  history->start();
  const Share busy = measure(measured);
  history->stop();
  runFor(0.5);

  const double idleShare = idle.cpu / idle.wall;
  const double busyShare = busy.cpu / busy.wall;
  const double share = busyShare - idleShare;
  std::printf("baseline (recorder made, not started): %.1f s, processor %.4f of one core (loop thread %.4f)\n", idle.wall,
              idleShare, idle.loopCpu / idle.wall);
  std::printf("recording:                             %.1f s, processor %.4f of one core (loop thread %.4f)\n", busy.wall,
              busyShare, busy.loopCpu / busy.wall);
  // A recognition cancelled at the wait leaves the rest of its reading to later ones; when the
  // run ends first, that work is missing from the share, and a first reading of a window
  // that never completes is not counted at all. Such a run is not judged.
  int cancelledRecognitions = 0;
  {
    const std::lock_guard held(recognitions->mutex);
    cancelledRecognitions = recognitions->cancelled;
  }
  if (cancelledRecognitions == 0) {
    std::printf("capture share: %.4f of one core (goal <= 0.03): %s\n", share, share <= 0.03 ? "met" : "NOT met");
  } else {
    std::printf("capture share: %.4f of one core (goal <= 0.03): not judged: %d recognitions were cancelled at "
                "their 2.0 s wait, so the first readings are not all counted (a quieter machine finishes them)\n",
                share, cancelledRecognitions);
  }
  std::printf("counts: captures %d, recognitions %d, thumbnails %d (made %d), frame buffers made %d, entries written %d "
              "(unchanged %d)\n",
              counts->captures, frames ? frames->recognitions() : 0, frames ? frames->thumbnails.load() : 0,
              frames ? frames->thumbnailsMade() : 0, frames ? frames->buffersMade() : 0, counts->written,
              counts->unchanged);
  const auto per = [&](const char* what, double seconds) {
    std::printf("  %-46s %7.3f s  %.4f of one core\n", what, seconds, seconds / busy.wall);
  };
  std::printf("where the recording's processor time went (of %.3f s above the baseline's rate):\n", share * busy.wall);
  per("accessibility reads and snapshots (reader)", static_cast<double>(*contextTime - contextBefore) / 1e9);
  per("window frames and thumbnails (frames queue)", static_cast<double>(*framesTime - framesBefore) / 1e9);
  per("  of which window captures (simulated server)", static_cast<double>(timedCaptures.spent - capturesBefore) / 1e9);
  per("recognition (tesseract, its queue)", static_cast<double>(*recognitionTime - recognitionBefore) / 1e9);
  per("store writes (history queue)", static_cast<double>(*storeTime - storeBefore) / 1e9);
  per("loop thread above the baseline", busy.loopCpu - idle.loopCpu / idle.wall * busy.wall);
  {
    const std::lock_guard held(recognitions->mutex);
    std::vector<double> times = recognitions->seconds;
    std::sort(times.begin(), times.end());
    const int over = static_cast<int>(std::count_if(times.begin(), times.end(), [](double t) { return t > 2.0; }));
    if (times.empty()) {
      std::printf("recognitions: none\n");
    } else {
      std::printf("recognitions: %zu, wall time min %.3f s, median %.3f s, max %.3f s; over the 2.0 s wait: %d; "
                  "cancelled by it: %d\n",
                  times.size(), times.front(), times[times.size() / 2], times.back(), over, recognitions->cancelled);
      // A cancelled recognition keeps the lines it read for later ones, but its caller gets no
      // text and the next recognition of the window makes its layout again.
      std::printf("each recognition (processor s, lines read anew):");
      for (const Recognitions::One& one : recognitions->each)
        std::printf(" %.3f/%zu%s", one.processor, one.linesRead, one.cancelled ? " cancelled" : "");
      std::printf("\n");
      // A first reading of a window reads most of its lines anew (the app switches show a
      // document the line memory has not seen). They are part of the share above, never
      // left out of it: this line only says how much of it they are.
      int firstReadings = 0;
      double firstProcessor = 0;
      for (const Recognitions::One& one : recognitions->each) {
        if (one.linesRead * 2 <= static_cast<std::size_t>(kLines)) continue;
        ++firstReadings;
        firstProcessor += one.processor;
      }
      std::printf("first readings of a window (over half its %d lines read anew): %d, %.3f s of processor, "
                  "%.4f of one core, counted in the capture share\n",
                  kLines, firstReadings, firstProcessor, firstProcessor / busy.wall);
    }
  }
  history.reset();
  return 0;
}

}  // namespace
}  // namespace orvanel::app

int main(int argc, char** argv) {
  // The recorder runs in the app's process, whose main sets this policy first.
  orvanel::app::applyAllocatorPolicy();
  return orvanel::app::run(argc, argv);
}
