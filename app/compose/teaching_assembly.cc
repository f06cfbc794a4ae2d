// Wires the demonstration recorder into the conversation and onto the teaching card.
#include "app/compose/teaching_assembly.h"

#include <cairo.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/gtk/teach_card_window.h"

namespace orvanel::app::compose {
namespace {

// A recorder's frame as the teaching card shows it: premultiplied native-endian ARGB.
std::shared_ptr<draw::Image> teachFrameImage(const platform::RgbaImage& frame) {
  const auto width = static_cast<int>(frame.width);
  const auto height = static_cast<int>(frame.height);
  if (width <= 0 || height <= 0 || frame.pixels.size() != static_cast<std::size_t>(width) * height * 4) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const std::uint8_t* in = frame.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, in += 4) {
      const std::uint32_t a = in[3];
      const auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (premultiplied(in[0]) << 16) | (premultiplied(in[1]) << 8) | premultiplied(in[2]);
    }
  }
  cairo_surface_mark_dirty(surface);
  return std::make_shared<draw::Image>(surface);
}

}  // namespace

TeachingFactory assembleTeaching(const AppEnvironment& environment, RecorderTeaching*& made,
                                 std::function<void(const std::string& refusal)> refused) {
  return [environment, &made, refused = std::move(refused)](LiveRealtime& realtime) -> std::unique_ptr<LiveTeaching> {
    RecorderTeachingSetup setup =
        sharedDesktopTeachingSetup(environment.loop, *environment.desktop, environment.config,
                                   environment.environment, environment.folders.data, environment.trace,
                                   environment.waitOutsideDesktop);
    setup.refused = refused;
    auto teaching = std::make_unique<RecorderTeaching>(std::move(setup), realtime);
    made = teaching.get();
    return teaching;
  };
}

TeachRecorderSetup assembleRecorder(const AppEnvironment& environment) {
  return sharedDesktopTeachingSetup(environment.loop, *environment.desktop, environment.config,
                                    environment.environment, environment.folders.data, environment.trace,
                                    environment.waitOutsideDesktop)
      .recorder;
}

void wireTeachCard(gtk::WindowTeachCard& card, RecorderTeaching& recorder, Live& conversation,
                   std::weak_ptr<shell::App> delegate) {
  gtk::WindowTeachCard* teachCard = &card;
  recorder.recorder().onFrame = [delegate, teachCard](const platform::RgbaImage& frame) {
    if (!delegate.lock()) return;
    if (std::shared_ptr<draw::Image> image = teachFrameImage(frame)) teachCard->card().update(std::move(image));
  };
  recorder.recorder().ignoreRect = [delegate, teachCard]() -> platform::Rect {
    if (!delegate.lock()) return platform::Rect{};
    return teachCard->screenRect();
  };
  conversation.onSkillOptions = [delegate, teachCard](const Live::SkillOptions& offered,
                                                      std::function<void(std::size_t)> pick) {
    if (!delegate.lock()) return;
    std::vector<TeachOption> options;
    for (const auto& [name, goal] : offered) options.push_back(TeachOption{name, goal});
    teachCard->card().showOptions(options, [pick = std::move(pick)](int index) {
      if (pick && index >= 0) pick(static_cast<std::size_t>(index));
    });
  };
  conversation.onChecklist = [delegate, teachCard](const LiveChecklist& checklist) {
    if (!delegate.lock()) return;
    teachCard->card().showChecklist(checklist.name, checklist.inputs, checklist.steps, checklist.questions,
                                    checklist.inferred);
  };
}

}  // namespace orvanel::app::compose
