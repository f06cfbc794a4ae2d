// Each task is a GSource on the default context carrying an Entry; the Entry lives as
// long as the source's callback data and is freed by GLib's destroy notification.
#include "app/core/loop/glib_main_loop.h"

#include <glib-unix.h>
#include <glib.h>

#include <cmath>
#include <memory>

namespace orvanel::app {

struct GlibMainLoop::Entry {
  GlibMainLoop* loop;
  TaskId id;
  LoopTask task;
  bool repeat;
};

int dispatchEntry(GlibMainLoop::Entry* entry) {
  if (!entry->repeat) {
    // The context keeps its own reference while it dispatches; drop ours.
    auto& sources = entry->loop->sources_;
    if (auto it = sources.find(entry->id); it != sources.end()) {
      g_source_unref(it->second);
      sources.erase(it);
    }
  }
  // Copy first: the task may cancel itself, which releases the entry after this returns.
  LoopTask task = entry->task;
  const bool repeat = entry->repeat;
  task();
  return repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

namespace {

gboolean onSource(gpointer data) {
  return dispatchEntry(static_cast<GlibMainLoop::Entry*>(data));
}

gboolean onFd(gint, GIOCondition, gpointer data) {
  return dispatchEntry(static_cast<GlibMainLoop::Entry*>(data));
}

void freeEntry(gpointer data) { delete static_cast<GlibMainLoop::Entry*>(data); }

gboolean onPosted(gpointer data) {
  (*static_cast<LoopTask*>(data))();
  return G_SOURCE_REMOVE;
}

void freePosted(gpointer data) { delete static_cast<LoopTask*>(data); }

}  // namespace

GlibMainLoop::GlibMainLoop(double speed) : clock_(speed), speed_(speed > 0 ? speed : 1.0) {
  // Held for the loop's whole life, also between its iterations: a library that iterates the
  // default context on a worker thread (the X11 desktop takes in its accessibility events
  // that way) then finds it owned and runs none of this loop's tasks there. Ownership nests
  // on one thread, so a toolkit's own run on this thread still acquires it.
  g_main_context_acquire(g_main_context_default());
}

GlibMainLoop::~GlibMainLoop() {
  auto sources = std::move(sources_);
  for (auto& [id, source] : sources) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_main_context_release(g_main_context_default());
}

void GlibMainLoop::post(LoopTask task) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, onPosted, new LoopTask(std::move(task)), freePosted);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

unsigned GlibMainLoop::millisecondsFor(Duration delay) const {
  const double ms = std::ceil(static_cast<double>(delay.count()) / 1e6 / speed_);
  if (!(ms > 0)) return 0;
  return ms > 4e9 ? 4000000000u : static_cast<unsigned>(ms);
}

TaskId GlibMainLoop::runAfter(Duration delay, LoopTask task) {
  GSource* source = g_timeout_source_new(millisecondsFor(delay));
  const TaskId id = nextId_++;
  g_source_set_callback(source, onSource, new Entry{this, id, std::move(task), false}, freeEntry);
  g_source_attach(source, nullptr);
  sources_.emplace(id, source);
  return id;
}

TaskId GlibMainLoop::runEvery(Duration period, LoopTask task) {
  GSource* source = g_timeout_source_new(millisecondsFor(period));
  const TaskId id = nextId_++;
  g_source_set_callback(source, onSource, new Entry{this, id, std::move(task), true}, freeEntry);
  g_source_attach(source, nullptr);
  sources_.emplace(id, source);
  return id;
}

TaskId GlibMainLoop::watchFd(int fd, FdEvent event, LoopTask task) {
  const auto condition = static_cast<GIOCondition>(
      (event == FdEvent::kReadable ? G_IO_IN : G_IO_OUT) | G_IO_HUP | G_IO_ERR);
  GSource* source = g_unix_fd_source_new(fd, condition);
  const TaskId id = nextId_++;
  // GLib's fd sources take a GUnixFDSourceFunc through the generic callback slot.
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(onFd)),
                        new Entry{this, id, std::move(task), true}, freeEntry);
  g_source_attach(source, nullptr);
  sources_.emplace(id, source);
  return id;
}

void GlibMainLoop::cancel(TaskId id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  GSource* source = it->second;
  sources_.erase(it);
  g_source_destroy(source);
  g_source_unref(source);
}

void GlibMainLoop::iterate(bool mayBlock) { g_main_context_iteration(nullptr, mayBlock); }

}  // namespace orvanel::app
