// The live teaching feed: batching, snapshots through the engine, and the item sinks.
#include "app/teach/teach_context.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/media/jpeg_encoder.h"
#include "app/screen/ax_reads.h"
#include "base/regular_file.h"
#include "platform/image/png_codec.h"

namespace orvanel::app {
namespace {

constexpr double kFlushPeriod = 2.0;
// The idle rule is polled, so a snapshot for silence comes up to one period after the book would
// first allow it.
constexpr double kIdleCheckPeriod = 5.0;
constexpr int kOverviewQuality = 70;
constexpr int kCloseUpQuality = 80;
// 256 MiB (268,435,456 bytes), the most PNG data takeFeedScreenshot asks to read into memory.
constexpr std::uint64_t kScreenshotLimit = 256ull << 20;

// Takes the first variable that is set, non-empty and absolute: with XDG_RUNTIME_DIR as "run" and
// TMPDIR as "/var/tmp" the result is "/var/tmp". The empty check must come before front(), which
// is undefined on an empty string.
std::string feedFolderParent(const Environment& environment) {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const std::optional<std::string> value = lookup(environment, name);
    if (value && !value->empty() && value->front() == '/') return *value;
  }
  return "/tmp";
}

// The screenshot at `path` when it is a regular file of this user, read without following
// a link; it is removed in any case.
std::optional<platform::RgbaImage> takeFeedScreenshot(const std::string& path) {
  std::optional<platform::RgbaImage> image;
  int raw;
  do {
    // O_NOFOLLOW fails the open when the last path component is a symbolic link, O_NONBLOCK keeps
    // a FIFO at this path from blocking the queue until a writer appears, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw >= 0) {
    const UniqueFd file(raw);
    struct stat info {};
    // The checks run on the open descriptor, not the path, so the file that is checked is the file
    // that is read even if the name is replaced in between.
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()) {
      Result<std::string> bytes = readOpenRegularFile(file.get(), path, kScreenshotLimit);
      if (bytes.ok()) {
        Result<platform::RgbaImage> decoded = platform::decodePng(bytes.value());
        if (decoded.ok()) image = std::move(decoded).value();
      }
    }
  }
  (void)::unlink(path.c_str());
  return image;
}

// The RGBA picture as a cairo surface (opaque: alpha is dropped).
cairo_surface_t* feedSurfaceOf(const platform::RgbaImage& image) {
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // A surface in an error state is still returned, never null, so the caller must check its status
  // and destroy it either way.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // The stride is in bytes and may exceed width * 4, so surface rows are reached through it, while
  // the RGBA source rows are packed without gaps.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      // RGB24 keeps a pixel in one native-endian 32-bit word with red in bits 16 to 23: source
      // bytes 0x12, 0x34, 0x56 become 0xFF123456.
      row[x] = 0xFF000000u | (std::uint32_t{source[x * 4]} << 16) | (std::uint32_t{source[x * 4 + 1]} << 8) |
               source[x * 4 + 2];
    }
  }
  // Cairo must be told that pixels were written behind its back, or it may go on using what it
  // cached.
  cairo_surface_mark_dirty(surface);
  return surface;
}

// The inverse of feedSurfaceOf, for a 32-bit surface whose status is already known to be good. The
// flush completes pending drawing before the pixels are read directly.
platform::RgbaImage feedImageOf(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  platform::RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* target = image.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      target[0] = static_cast<std::uint8_t>(row[x] >> 16);
      target[1] = static_cast<std::uint8_t>(row[x] >> 8);
      target[2] = static_cast<std::uint8_t>(row[x]);
      target[3] = 255;
    }
  }
  return image;
}

// The overview (1280 wide, the ring for a pointer snapshot) and the close-up.
std::vector<TeachFeedImage> feedImages(const platform::RgbaImage& picture, double screenWidth,
                                       std::optional<platform::Point> pointer) {
  // The result holds no, one or two pictures, the overview first. A failed overview does not stop
  // the close-up, which is cut from the picture itself.
  std::vector<TeachFeedImage> images;
  const TeachSnapshotLayout layout = teachSnapshotLayout(static_cast<int>(picture.width),
                                                         static_cast<int>(picture.height), screenWidth,
                                                         pointer.value_or(platform::Point{}));
  if (layout.overviewHeight <= 0) return images;
  cairo_surface_t* source = feedSurfaceOf(picture);
  cairo_surface_t* overview = cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.overviewWidth, layout.overviewHeight);
  if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS && cairo_surface_status(overview) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo_create(overview);
    cairo_save(cr);
    // One factor derived from the widths serves both axes, so proportions are kept: a
    // 2560-pixel-wide picture is scaled by 1280 / 2560 = 0.5.
    cairo_scale(cr, static_cast<double>(layout.overviewWidth) / picture.width,
                static_cast<double>(layout.overviewWidth) / picture.width);
    cairo_set_source_surface(cr, source, 0, 0);
    // The filter belongs to the pattern that cairo_set_source_surface has just created, so it has
    // to be set after that call and before the paint.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    // Dropping the scale here puts the ring in overview pixels: radius 22 with a 4-pixel line
    // covers 20 to 24 pixels from the centre, whatever the screenshot's size.
    cairo_restore(cr);
    if (pointer) {
      cairo_set_source_rgb(cr, 1.0, 0x3B / 255.0, 0x30 / 255.0);
      cairo_set_line_width(cr, 4);
      cairo_arc(cr, layout.ring.x, layout.ring.y, 22, 0, 2 * M_PI);
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    Result<std::string> jpeg = media::encodeJpeg(feedImageOf(overview), kOverviewQuality);
    if (jpeg.ok()) images.push_back(TeachFeedImage{std::move(jpeg).value(), "low"});
  }
  cairo_surface_destroy(overview);
  cairo_surface_destroy(source);
  if (pointer && layout.closeUp) {
    // The close-up is copied at the screenshot's full resolution and without the ring. Its
    // rectangle must lie wholly inside the picture, because the rows are copied without a bounds
    // check.
    const int x0 = static_cast<int>(layout.closeUp->x);
    const int y0 = static_cast<int>(layout.closeUp->y);
    const int width = static_cast<int>(layout.closeUp->width);
    const int height = static_cast<int>(layout.closeUp->height);
    platform::RgbaImage crop{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
      // Byte offset of the row's first pixel: with a 2560-wide picture, x0 = 100 and y0 + y = 50
      // it is (50 * 2560 + 100) * 4 = 512400.
      const auto from = picture.pixels.begin() + ((static_cast<std::ptrdiff_t>(y0 + y) * picture.width + x0) * 4);
      std::copy(from, from + width * 4, crop.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width * 4);
    }
    Result<std::string> jpeg = media::encodeJpeg(crop, kCloseUpQuality);
    if (jpeg.ok()) images.push_back(TeachFeedImage{std::move(jpeg).value(), "high"});
  }
  return images;
}

}  // namespace

// What the queue's tasks need from the feed. The feed holds it by shared_ptr and tasks hold only a
// weak_ptr, so a task that runs after the feed is gone finds nothing and returns.
struct TeachContext::Shared {
  TeachContextSetup setup;
  std::unique_ptr<TeachQueue> queue;
  std::string folder;
  std::uint64_t files = 0;  // on the queue
};

TeachContext::TeachContext(MainLoop& loop, platform::Desktop& desktop, TeachContextSetup setup)
    : loop_(loop), desktop_(desktop), shared_(std::make_shared<Shared>()) {
  // The setup is moved in first because the queue and the folder's parent are both taken from it.
  shared_->setup = std::move(setup);
  shared_->queue = shared_->setup.makeQueue ? shared_->setup.makeQueue("teach.context")
                                            : std::make_unique<ThreadTeachQueue>("teach.context");
  std::string pattern = feedFolderParent(shared_->setup.environment) + "/orvanel-teach-XXXXXX";
  // mkdtemp replaces the X's in place and creates the folder for this user only. On failure the
  // folder stays empty, which makes each snapshot task return early while activity lines still go
  // out.
  if (::mkdtemp(pattern.data()) != nullptr) shared_->folder = pattern;
}

// Sends and deletes nothing in the conversation; that is the work of stop().
TeachContext::~TeachContext() {
  for (const TaskId timer : timers_) loop_.cancel(timer);
  const std::shared_ptr<Shared> shared = shared_;
  // A snapshot under way finishes first, so the folder goes with everything in it.
  shared->queue->sync([shared] {
    if (shared->folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(shared->folder, ignored);
    // An empty folder name also turns away any task that would still run after this one.
    shared->folder.clear();
  });
}

void TeachContext::start() {
  // Makes a second start() replace the timers instead of doubling them.
  for (const TaskId timer : timers_) loop_.cancel(timer);
  timers_.clear();
  book_.start();
  timers_.push_back(loop_.runEvery(seconds(kFlushPeriod), [this] { flush(); }));
  timers_.push_back(loop_.runEvery(seconds(kIdleCheckPeriod), [this] {
    const double now = std::chrono::duration<double>(loop_.clock().monotonicNow()).count();
    if (book_.idleWanted(now)) snapshot(kTeachIdleOccasion, false);
  }));
  snapshot(kTeachStartOccasion, false);
}

void TeachContext::stop() {
  const TeachFeedBook::Stopped stopped = book_.stop();
  // The last activity goes out before the deletions, with no pictures.
  if (stopped.activity && shared_->setup.addContext)
    shared_->setup.addContext(stopped.activity->id, stopped.activity->text, {});
  for (const TaskId timer : timers_) loop_.cancel(timer);
  timers_.clear();
  for (const std::string& id : stopped.deletions) {
    if (shared_->setup.deleteItem) shared_->setup.deleteItem(id);
  }
}

void TeachContext::action(const std::string& line) { book_.action(line); }

void TeachContext::milestone(const std::string& line) {
  const double now = std::chrono::duration<double>(loop_.clock().monotonicNow()).count();
  // When the book declines, the line is dropped; it is not kept as activity.
  if (book_.milestoneWanted(now)) snapshot(line, false);
}

void TeachContext::userSpeaking() {
  const double now = std::chrono::duration<double>(loop_.clock().monotonicNow()).count();
  if (book_.speechWanted(now)) snapshot(kTeachSpeechOccasion, true);
}

void TeachContext::flush() {
  if (std::optional<TeachFeedItem> item = book_.flush(); item && shared_->setup.addContext)
    shared_->setup.addContext(item->id, item->text, {});
}

// Works in three steps: the loop thread gathers pointer, element and text, the queue takes and
// encodes the screenshot, and the loop thread hands the item to the sinks.
void TeachContext::snapshot(const std::string& occasion, bool pointer) {
  book_.snapshotBegins(std::chrono::duration<double>(loop_.clock().monotonicNow()).count());
  // Sends the waiting lines now, so that activity from before the snapshot precedes it in the
  // conversation.
  flush();
  const platform::Point point = desktop_.pointerLocation().value_or(platform::Point{});
  Json description = Json::object();
  if (pointer) {
    if (const std::optional<platform::Element> element = screen::AXReads::elementAt(desktop_, point))
      description = screen::AXReads::describe(desktop_, *element);
  }
  const std::optional<platform::Rect> screen = desktop_.mainDisplayBounds();
  const double screenWidth = screen && screen->width > 0 ? screen->width : 1.0;
  // Without a ring there is no close-up either; feedImages makes both only for a pointer.
  const std::optional<platform::Point> ring = pointer ? std::optional(point) : std::nullopt;
  // Composed before the screenshot is queued, so the text describes the moment of the request
  // however long the picture takes.
  const std::string text = teachSnapshotText(occasion, ring, description);

  std::weak_ptr<Shared> weak = shared_;
  MainLoop& loop = loop_;
  TeachContext* self = this;
  shared_->queue->post([weak, &loop, self, screenWidth, ring, text] {
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared || shared->folder.empty() || !shared->setup.screenshot) return;
    // Only queue tasks touch the counter, so it needs no lock; the first file is snapshot-1.png.
    const std::string path = shared->folder + "/snapshot-" + std::to_string(++shared->files) + ".png";
    // A picture is used only after a clean exit within the limit.
    const TeachShot shot = shared->setup.screenshot(path, nullptr);
    // Called before the outcome is checked, so a file left by a failed screenshot is removed too.
    std::optional<platform::RgbaImage> picture = takeFeedScreenshot(path);
    if (shot != TeachShot::kTaken || !picture) return;
    std::vector<TeachFeedImage> images = feedImages(*picture, screenWidth, ring);
    loop.post([weak, self, text, images = std::move(images)] {
      // An expired pointer means the feed is gone, so self must not be used before this check.
      const std::shared_ptr<Shared> still = weak.lock();
      if (!still) return;
      // The book supplies the item's id and the older items to delete, or nothing, in which case
      // the pictures are discarded.
      const std::optional<TeachFeedBook::Arrived> arrived = self->book_.snapshotArrived();
      if (!arrived) return;
      if (still->setup.addContext) still->setup.addContext(arrived->id, text, images);
      for (const std::string& id : arrived->deletions) {
        if (still->setup.deleteItem) still->setup.deleteItem(id);
      }
    });
  });
}

}  // namespace orvanel::app
