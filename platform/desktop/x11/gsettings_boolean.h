// GSettingsBoolean: one boolean key of a GSettings schema, read and written through the
// process's GSettings backend (dconf in a desktop session, the store the accessibility bus
// launcher writes to), and the writes of the key that the backend reports.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/session_only_setting.h"

// GLib's settings object and main context, named by the private members below.
typedef struct _GSettings GSettings;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace orvanel::platform::x11 {

class GSettingsBoolean final : public StoredBooleanSetting {
 public:
  // The key `key` of `schema`; nothing when the schema is not installed or has no boolean
  // key of that name (GLib would end the process on either).
  static std::unique_ptr<GSettingsBoolean> open(const std::string& schema, const std::string& key);
  ~GSettingsBoolean() override;
  GSettingsBoolean(const GSettingsBoolean&) = delete;
  GSettingsBoolean& operator=(const GSettingsBoolean&) = delete;

  // The user's value; nothing when the user never set it.
  Result<std::optional<bool>> read() override;
  // Sets the value, or resets it to the schema's default for nothing, waits until the
  // backend has written it (g_settings_sync) and reads it back: an error when the store
  // holds something else then (its service did not answer).
  Result<void> write(std::optional<bool> value) override;
  // The writes of the key that the backend reported so far that left it off: false, or never
  // set (dconf reports each write, of any process, that changed the value; one of an
  // unchanged value leaves the store as it was and is reported by none). Reports are taken in
  // as they come, on a thread of this object's, each compared with the value the store holds
  // right then, so that a write undone a moment later (false, then true again) still counts;
  // the reports that arrived before this call are taken in first. A report counts only when
  // the value it leaves differs from the last one this object knew: a report of a write made
  // before the object was opened, which the bus may deliver after, is no write of anyone's
  // since.
  std::uint64_t offWritesSeen() override;

 private:
  GSettingsBoolean(GMainContext* context, GSettings* settings, std::string key);
  // A report of the key, on the reports' thread: counts it when the value it leaves is new
  // to this object.
  void noteReported();
  // Runs the reports' loop on `context_` until the object goes.
  void takeInReports();

  // A context of this object's own, where the backend's reports arrive: only this object's
  // thread runs it, and no other loop takes them.
  GMainContext* context_;
  GMainLoop* loop_;
  GSettings* settings_;
  const std::string key_;
  std::mutex mutex_;
  std::condition_variable caughtUp_;
  std::uint64_t offWrites_ = 0;
  // The value of the last report counted, or the one read at opening; nothing for "never set"
  // and for a store that could not be read.
  std::optional<bool> lastKnown_;
  // How many catch-ups offWritesSeen() asked for and the reports' thread got to.
  std::uint64_t catchUpsAsked_ = 0;
  std::uint64_t catchUpsDone_ = 0;
  std::thread reports_;
};

}  // namespace orvanel::platform::x11
