// The PulseAudio engine and output streams. Every call from outside takes the threaded main
// loop's lock; every libpulse callback runs on the main loop's thread with the lock held.
#include "platform/audio/pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace orvanel::platform {
namespace {

// Captures microphone sound and plays speech and named sound streams through a PulseAudio server,
// with echo cancellation done by a server module that the engine loads and unloads. A PulseEngine
// connects on first need, takes its device names in setVoiceProcessing, opens its streams in start
// and hands captured blocks to the tap from the read callback. Written speech is timed against the
// server's read position, so that a polling timer can report buffers as played. PulseOutput has a
// connection of its own and finds the engine's echo sink by its name, which carries the process
// id.
constexpr char kEchoPrefix[] = "orvanel_corvantis_echo_";
constexpr std::uint32_t kSpeechRate = 24000;
constexpr pa_usec_t kCaptureFragment = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kSpeechTarget = 100 * PA_USEC_PER_MSEC;
// The end of speech is found by polling, so a played callback can come this much later than the
// sound, plus the server's round trip.
constexpr pa_usec_t kPlayedPoll = 10 * PA_USEC_PER_MSEC;

// Holds the threaded main loop's lock for a scope.
class PulseLock {
 public:
  // Must not be used on the main loop's own thread: callbacks there already hold the lock, and
  // libpulse treats taking it again as an error.
  explicit PulseLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~PulseLock() { pa_threaded_mainloop_unlock(loop_); }
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// One connection to the server: a threaded main loop and its context.
class PulseConnection {
 public:
  PulseConnection() = default;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;
  ~PulseConnection() { close(); }

  // Connects and waits until the context is ready; the server's error text otherwise.
  std::optional<std::string> open(const std::string& server) {
    // A failure below leaves the loop and context as they are; close() or the destructor releases
    // whatever was made.
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return std::string("cannot make a PulseAudio main loop");
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Orvanel Corvantis");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.orvanel.corvantis");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Orvanel Corvantis", properties);
    pa_proplist_free(properties);
    if (context_ == nullptr) return std::string("cannot make a PulseAudio context");
    pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    if (pa_threaded_mainloop_start(loop_) < 0) return std::string("cannot start the PulseAudio main loop");
    started_ = true;
    PulseLock lock(loop_);
    // An empty server name becomes null, which lets libpulse pick its default server. NOAUTOSPAWN
    // makes a missing server an error instead of launching one.
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return error();
    }
    // The state is checked with the lock held, so no change can slip in before the wait, which
    // gives the lock up while it sleeps. onContextState signals new states.
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return std::nullopt;
      if (!PA_CONTEXT_IS_GOOD(state)) return error();
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Takes down whatever open() managed to make, and does nothing when called again, since loop_ is
  // null by then. The order matters: the context is disconnected, the thread stopped, and only
  // then are the context and its loop released.
  void close() {
    if (loop_ == nullptr) return;
    if (context_ != nullptr) {
      {
        // The inner scope gives the lock back before the stop, which joins the loop's thread; that
        // thread needs the lock to finish.
        PulseLock lock(loop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
      }
    }
    if (started_) pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    context_ = nullptr;
    started_ = false;
  }

  bool ready() const { return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY; }
  std::string error() const { return pa_strerror(context_ != nullptr ? pa_context_errno(context_) : PA_ERR_UNKNOWN); }

  // Waits (lock held) until `operation` finishes; false when there was none.
  bool finish(pa_operation* operation) {
    // Without an operation the request was not sent, so its callback will not run and the caller's
    // answer keeps its initial value.
    if (operation == nullptr) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    // A cancelled operation ends the wait too, so true means only that the request is over;
    // whether it worked is in the caller's answer.
    pa_operation_unref(operation);
    return true;
  }
  // The zero means that the loop's thread does not wait for the woken caller to accept the signal.
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  // Runs on the main loop's thread whenever the context's state changes.
  std::function<void(pa_context_state_t)> onState;

 private:
  static void onContextState(pa_context* context, void* data) {
    auto* self = static_cast<PulseConnection*>(data);
    if (self->onState) self->onState(pa_context_get_state(context));
    // Wakes open() and also a finish() in progress, as a lost connection ends the operations it
    // waits for.
    self->signal();
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
};

// Either name is empty when the server has no such default.
struct ServerDefaults {
  std::string source;
  std::string sink;
};

// The server's default devices (lock held); none when it does not answer.
std::optional<ServerDefaults> readDefaults(PulseConnection& connection) {
  // Can live on this stack frame because finish() returns only when the operation no longer runs.
  // The lambda captures nothing, so it converts to the plain function pointer libpulse takes.
  struct Answer {
    PulseConnection* connection;
    std::optional<ServerDefaults> defaults;
  } answer{&connection, std::nullopt};
  auto callback = [](pa_context*, const pa_server_info* info, void* data) {
    auto* answer = static_cast<Answer*>(data);
    // Null info marks a failed request and leaves defaults unset, unlike an answer with unset
    // names, which gives empty strings.
    if (info != nullptr) {
      answer->defaults = ServerDefaults{info->default_source_name ? info->default_source_name : "",
                                        info->default_sink_name ? info->default_sink_name : ""};
    }
    answer->connection->signal();
  };
  connection.finish(pa_context_get_server_info(connection.context(), callback, &answer));
  return answer.defaults;
}

// The sample rate of source `name` (lock held); none when there is no such source.
std::optional<std::uint32_t> sourceRate(PulseConnection& connection, const std::string& name) {
  struct Answer {
    PulseConnection* connection;
    std::optional<std::uint32_t> rate;
  } answer{&connection, std::nullopt};
  auto callback = [](pa_context*, const pa_source_info* info, int, void* data) {
    auto* answer = static_cast<Answer*>(data);
    // A found source is followed by a closing call with null info; an unknown name brings only a
    // null call, so rate stays empty.
    if (info != nullptr) answer->rate = info->sample_spec.rate;
    answer->connection->signal();
  };
  connection.finish(pa_context_get_source_info_by_name(connection.context(), name.c_str(), callback, &answer));
  return answer.rate;
}

// Asks by name and waits, lock held; a failed request also counts as no sink.
bool sinkExists(PulseConnection& connection, const std::string& name) {
  struct Answer {
    PulseConnection* connection;
    bool found = false;
  } answer{&connection};
  auto callback = [](pa_context*, const pa_sink_info* info, int, void* data) {
    auto* answer = static_cast<Answer*>(data);
    if (info != nullptr) answer->found = true;
    answer->connection->signal();
  };
  connection.finish(pa_context_get_sink_info_by_name(connection.context(), name.c_str(), callback, &answer));
  return answer.found;
}

struct ModuleEntry {
  std::uint32_t index;
  std::string name;
  std::string arguments;
};

// Lists the loaded modules, lock held. Each entry signals, so finish() may wake several times
// before the list is complete. The strings are copied because libpulse's info lasts only for the
// callback.
std::vector<ModuleEntry> listModules(PulseConnection& connection) {
  struct Answer {
    PulseConnection* connection;
    std::vector<ModuleEntry> modules;
  } answer{&connection, {}};
  auto callback = [](pa_context*, const pa_module_info* info, int, void* data) {
    auto* answer = static_cast<Answer*>(data);
    if (info != nullptr) {
      answer->modules.push_back(ModuleEntry{info->index, info->name ? info->name : "", info->argument ? info->argument : ""});
    }
    answer->connection->signal();
  };
  connection.finish(pa_context_get_module_info_list(connection.context(), callback, &answer));
  return answer.modules;
}

// Any finished operation's success flag, signalled back to the waiting caller.
struct SuccessAnswer {
  PulseConnection* connection;
  bool ok = false;
};
void onSuccess(pa_context*, int success, void* data) {
  auto* answer = static_cast<SuccessAnswer*>(data);
  answer->ok = success != 0;
  answer->connection->signal();
}

// Waits for the server's answer, lock held, but does not pass a failure on.
void unloadModule(PulseConnection& connection, std::uint32_t index) {
  SuccessAnswer answer{&connection};
  connection.finish(pa_context_unload_module(connection.context(), index, onSuccess, &answer));
}

// A device name as a quoted module argument value; none when it holds a quote or a
// backslash, which the server's argument parser would read as syntax.
std::optional<std::string> quotedArgument(const std::string& value) {
  // An empty name is refused too: readDefaults gives one when the server has no such default, and
  // the module would have no master.
  if (value.empty() || value.find_first_of("\"'\\") != std::string::npos) return std::nullopt;
  return "\"" + value + "\"";
}

// Accepts null, so callers can ask about a stream that is not open yet or already released.
bool streamReady(pa_stream* stream) { return stream != nullptr && pa_stream_get_state(stream) == PA_STREAM_READY; }

// Gives up our reference without waiting or cancelling: the operation goes on and its callback
// still comes. Code on the main loop's thread has to use this, as finish() would block the thread
// that delivers the answer.
void dropOperation(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

// Disconnects and releases a stream of ours (lock held), silencing its callbacks first.
void releaseStream(pa_stream*& stream) {
  if (stream == nullptr) return;
  // Without this, our own disconnect could look like a failure to onStreamState or
  // PulseOutput::onState and be reported as one.
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_moved_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  // The parameter is the owner's own pointer, so streamReady turns false and a second release does
  // nothing.
  stream = nullptr;
}

// Waits (lock held) until `stream` is ready or has failed.
bool waitUntilReady(PulseConnection& connection, pa_stream* stream) {
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) return true;
    // An unconnected stream is not good either, so the connect call must come before this wait.
    if (!PA_STREAM_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(connection.loop());
  }
}

// The private helpers that touch streams, speech or modules expect the loop's lock to be held. The
// tap and the stopped handler run on the loop's thread inside that lock, so they must not call a
// method that takes it again.
class PulseEngine final : public AudioEngine {
 public:
  explicit PulseEngine(std::string server) : server_(std::move(server)) {}

  ~PulseEngine() override {
    if (connection_.loop() != nullptr) {
      // Streams, timer and module go while the connection still exists and the lock keeps
      // callbacks out. The scope ends before close(), which stops the loop's thread.
      PulseLock lock(connection_.loop());
      closeAll();
      if (timer_ != nullptr) {
        pa_threaded_mainloop_get_api(connection_.loop())->time_free(timer_);
        timer_ = nullptr;
      }
      // Speech still queued gets its played callbacks here, during destruction.
      discardSpeech();
      unloadOurModule();
    }
    connection_.close();
  }

  // Picks the devices that start will open, so it comes before start. Either setting takes the
  // server's defaults, sweeps leftover modules and drops our own; with voice processing on, an
  // echo module is then loaded over those defaults and its source and sink replace them.
  std::optional<std::string> setVoiceProcessing(bool on) override {
    // Without a server there is nothing to refuse; the start reports the failure.
    if (!connect()) return std::nullopt;
    PulseLock lock(connection_.loop());
    const std::optional<ServerDefaults> defaults = readDefaults(connection_);
    if (!defaults) return connection_.error();
    masterSource_ = defaults->source;
    masterSink_ = defaults->sink;
    source_ = masterSource_;
    sink_ = masterSink_;
    removeLeftoverModules();
    // The old module must go first: its devices carry the same names, made from this process's id,
    // as those loaded below.
    unloadOurModule();
    if (!on) return std::nullopt;

    const auto sourceMaster = quotedArgument(masterSource_);
    const auto sinkMaster = quotedArgument(masterSink_);
    if (!sourceMaster || !sinkMaster) return std::string("the default devices have names a module cannot take");
    const long pid = ::getpid();
    // For process 4711 the names are orvanel_corvantis_echo_4711.source and
    // orvanel_corvantis_echo_4711.sink. echoModuleOwner reads the id back from this text, so
    // source_name must stay unquoted and follow a space.
    const std::string arguments = "source_master=" + *sourceMaster + " sink_master=" + *sinkMaster +
                                  " aec_method=webrtc"
                                  " aec_args=\"analog_gain_control=0 digital_gain_control=0\""
                                  " source_name=" + echoSourceName(pid) + " sink_name=" + echoSinkName(pid) +
                                  " source_properties=device.intended_roles=orvanel"
                                  " sink_properties=device.intended_roles=orvanel";
    struct Answer {
      PulseConnection* connection;
      std::uint32_t index = PA_INVALID_INDEX;
    } answer{&connection_};
    auto loaded = [](pa_context*, std::uint32_t index, void* data) {
      auto* answer = static_cast<Answer*>(data);
      answer->index = index;
      answer->connection->signal();
    };
    // Either the request cannot be sent or the server answers with an invalid index because the
    // module did not load; both are refusals.
    if (!connection_.finish(pa_context_load_module(connection_.context(), "module-echo-cancel", arguments.c_str(),
                                                   loaded, &answer)) ||
        answer.index == PA_INVALID_INDEX) {
      return connection_.error();
    }
    // Kept before the next wait lets the loop's thread in: if the module vanishes then,
    // onServerEvent has to recognise its index.
    module_ = answer.index;
    // Loading may have made the module's devices the server's defaults; the user's own stay.
    if (const auto after = readDefaults(connection_)) {
      SuccessAnswer done{&connection_};
      if (after->source != masterSource_) {
        connection_.finish(pa_context_set_default_source(connection_.context(), masterSource_.c_str(), onSuccess, &done));
      }
      if (after->sink != masterSink_) {
        connection_.finish(pa_context_set_default_sink(connection_.context(), masterSink_.c_str(), onSuccess, &done));
      }
    }
    // The names change only after the load, so a failed one leaves the plain default devices
    // chosen.
    source_ = echoSourceName(pid);
    sink_ = echoSinkName(pid);
    voiceProcessing_ = true;
    return std::nullopt;
  }

  bool voiceProcessingEnabled() const override { return voiceProcessing_; }

  // Changes state although const: it may connect and, when no source was chosen yet, take the
  // default one. One channel is reported because openCapture asks the server for one, whatever the
  // device has.
  AudioInputFormat inputFormat() const override {
    auto& self = const_cast<PulseEngine&>(*this);
    if (!self.connect()) return {48000.0, 1};
    PulseLock lock(connection_.loop());
    if (self.source_.empty()) {
      if (const auto defaults = readDefaults(self.connection_)) self.source_ = defaults->source;
    }
    const std::optional<std::uint32_t> rate = sourceRate(self.connection_, source_);
    // An unknown source: the start fails and says why.
    return {rate ? static_cast<double>(*rate) : 48000.0, 1};
  }

  // Samples gathered for an earlier tap are dropped, so the first block holds only sound read
  // after this call.
  void installTap(std::size_t frames, Tap tap) override {
    withLock([&] {
      tapFrames_ = frames;
      tap_ = std::move(tap);
      gathered_.clear();
    });
  }

  void removeTap() override {
    withLock([&] {
      tap_ = nullptr;
      tapFrames_ = 0;
      gathered_.clear();
    });
  }

  // Opens capture and, when a speaker is attached, speech; if speech fails, capture is closed
  // again, so no half-open engine is left. The flags are set last, so a stream that fails during a
  // first start is returned as text and not posted to the stopped handler.
  std::optional<std::string> start() override {
    if (!connect()) return connectError_;
    PulseLock lock(connection_.loop());
    // connect() repeats its first answer, so a connection lost since then shows only here. It is
    // not reopened; going on takes a new engine.
    if (!connection_.ready()) return connection_.error();
    if (isRunningLocked()) return std::nullopt;
    if (everStarted_) {
      // A restart keeps this engine's devices; when they are gone or a fresh setup would
      // choose others, only a new engine can go on.
      if (const auto changed = devicesChanged()) return changed;
    }
    // Streams still held after deviceChanged are released here, before new ones take their place.
    closeAll();
    if (const auto failure = openCapture()) return failure;
    if (attached_) {
      if (const auto failure = openSpeech()) {
        closeAll();
        return failure;
      }
    }
    everStarted_ = true;
    started_ = true;
    stoppedByChange_ = false;
    return std::nullopt;
  }

  // Unloading the echo module also turns voice processing off, so setVoiceProcessing has to load
  // it again before a start that wants it.
  void stop() override {
    if (connection_.loop() == nullptr) return;
    PulseLock lock(connection_.loop());
    // Cleared first, so that events caused by the teardown are not taken for a device change.
    started_ = false;
    closeAll();
    discardSpeech();
    unloadOurModule();
  }

  bool isRunning() const override {
    if (connection_.loop() == nullptr) return false;
    PulseLock lock(connection_.loop());
    return isRunningLocked();
  }

  // Before a start this only sets the flag, and start opens the stream; on a started engine the
  // stream opens at once. It needs the connection made by an earlier call and does nothing without
  // it.
  void attachSpeaker() override {
    if (connection_.loop() == nullptr) return;
    PulseLock lock(connection_.loop());
    attached_ = true;
    if (!started_ || speech_ != nullptr) return;
    // A speech stream that cannot be made leaves the engine stopped; the caller sees it.
    if (openSpeech()) started_ = false;
  }

  // Writes the buffer, works out when it will have sounded and queues the callback for that
  // moment. A buffer that is empty or cannot be written is reported at once on the caller's
  // thread, so nobody waits for sound that will not come.
  void scheduleSpeech(std::vector<float> samples, std::function<void()> played) override {
    if (connection_.loop() == nullptr) {
      if (played) played();
      return;
    }
    PulseLock lock(connection_.loop());
    if (!streamReady(speech_) || samples.empty()) {
      if (played) played();
      return;
    }
    // With a null free callback libpulse copies the samples, which end with this call.
    pa_stream_write(speech_, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    // Short buffers would otherwise wait in the prebuffer.
    dropOperation(pa_stream_trigger(speech_, nullptr, nullptr));
    // A buffer starts when the one before it ends, or now if that is past. With speechTime at 0,
    // 12000 samples end at 12000 * 1000000 / 24000 = 500000 us, and 6000 more written right after
    // end at 750000. After a discard speechEnd_ is 0, so the stream's present position counts.
    const pa_usec_t start = std::max(speechTime(), speechEnd_);
    speechEnd_ = start + static_cast<pa_usec_t>(samples.size()) * PA_USEC_PER_SEC / kSpeechRate;
    pendingSpeech_.push_back(PendingSpeech{speechEnd_, std::move(played)});
    armTimer();
  }

  void stopSpeaker() override {
    if (connection_.loop() == nullptr) return;
    PulseLock lock(connection_.loop());
    speakerPlaying_ = false;
    // The flush throws away unplayed sound, and discardSpeech then reports its buffers. The stream
    // stays open for later speech.
    if (streamReady(speech_)) dropOperation(pa_stream_flush(speech_, nullptr, nullptr));
    discardSpeech();
  }

  void playSpeaker() override {
    if (connection_.loop() == nullptr) return;
    PulseLock lock(connection_.loop());
    // Nothing has to be resumed: the stream is opened uncorked, so this only records whether there
    // is a ready one.
    speakerPlaying_ = streamReady(speech_);
  }

  bool speakerPlaying() const override {
    if (connection_.loop() == nullptr) return false;
    PulseLock lock(connection_.loop());
    return speakerPlaying_;
  }

  void setStoppedHandler(std::function<void()> handler) override {
    // A separate mutex allows setting a handler before there is a connection. deviceChanged holds
    // it during the call, so once this returns the former handler is neither running nor called
    // again; the handler itself must not come here.
    std::lock_guard guard(handlerMutex_);
    stoppedHandler_ = std::move(handler);
  }

 private:
  struct PendingSpeech {
    // Stream time in microseconds, on speechTime's scale, by which the last sample has sounded.
    pa_usec_t end;
    std::function<void()> played;
  };

  template <typename F>
  void withLock(F&& f) {
    // No loop means no loop thread sharing these fields, so no lock is needed.
    if (connection_.loop() == nullptr) {
      f();
      return;
    }
    PulseLock lock(connection_.loop());
    f();
  }

  // Connects once; false (with the text kept) when the server does not answer.
  bool connect() {
    // A failed attempt is final for this engine; later calls give the same answer.
    if (connectAttempted_) return !connectError_;
    connectAttempted_ = true;
    // Set before open() starts the thread that reads it. While connecting, deviceChanged ignores
    // the call because started_ is still false.
    connection_.onState = [this](pa_context_state_t state) {
      if (!PA_CONTEXT_IS_GOOD(state)) deviceChanged();
    };
    connectError_ = connection_.open(server_);
    if (connectError_) return false;
    PulseLock lock(connection_.loop());
    pa_context_set_subscribe_callback(connection_.context(), &PulseEngine::onServerEvent, this);
    dropOperation(pa_context_subscribe(connection_.context(),
                                       static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                           PA_SUBSCRIPTION_MASK_SINK |
                                                                           PA_SUBSCRIPTION_MASK_SOURCE |
                                                                           PA_SUBSCRIPTION_MASK_MODULE),
                                       nullptr, nullptr));
    return true;
  }

  bool isRunningLocked() const {
    // The streams are asked for their present state, so one that has ended counts as stopped;
    // speech matters only once a speaker is attached.
    return started_ && !stoppedByChange_ && connection_.ready() && streamReady(record_) &&
           (!attached_ || streamReady(speech_));
  }

  // Why a restart cannot keep this engine's devices, or none.
  std::optional<std::string> devicesChanged() {
    const std::optional<ServerDefaults> defaults = readDefaults(connection_);
    if (!defaults) return connection_.error();
    if (defaults->source != masterSource_ || defaults->sink != masterSink_) {
      return std::string("the default audio devices changed");
    }
    // The defaults can be unchanged while the module is gone, so its own source and sink are
    // looked up as well.
    if (voiceProcessing_ && (!sourceRate(connection_, source_) || !sinkExists(connection_, sink_))) {
      return std::string("the echo-cancelled devices are gone");
    }
    return std::nullopt;
  }

  // Modules of processes that are gone, after a crash for example.
  void removeLeftoverModules() {
    for (const ModuleEntry& module : listModules(connection_)) {
      if (module.name != "module-echo-cancel") continue;
      const std::optional<long> owner = echoModuleOwner(module.arguments);
      // No owner means the names do not have this code's form, as with another program's
      // canceller; our own id means this process made it. Both are left alone.
      if (!owner || *owner == ::getpid()) continue;
      // Signal 0 sends nothing and only tests for the process. Success means it lives, and an
      // error such as EPERM that it exists under another user; only ESRCH shows that it is gone.
      if (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue;
      unloadModule(connection_, module.index);
    }
  }

  void unloadOurModule() {
    if (module_ == PA_INVALID_INDEX) return;
    // The fields are cleared before the wait, so that the remove event of our own unload no longer
    // matches module_ in onServerEvent and does not stop the engine.
    const std::uint32_t module = module_;
    module_ = PA_INVALID_INDEX;
    voiceProcessing_ = false;
    unloadModule(connection_, module);
  }

  std::optional<std::string> openCapture() {
    // Recording at the source's own rate spares a resampling step and agrees with what inputFormat
    // reports.
    const std::optional<std::uint32_t> rate = sourceRate(connection_, source_);
    if (!rate) return "no capture source " + source_;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, *rate, 1};
    record_ = pa_stream_new(connection_.context(), "microphone", &spec, nullptr);
    if (record_ == nullptr) return connection_.error();
    pa_buffer_attr attributes;
    // A field with all bits set leaves that limit to the server, so only the fragment size is
    // ours.
    std::memset(&attributes, 0xff, sizeof attributes);
    // At 48000 Hz, 100 ms of mono float samples are 48000 * 4 / 10 = 19200 bytes.
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragment, &spec));
    pa_stream_set_state_callback(record_, &PulseEngine::onStreamState, this);
    pa_stream_set_read_callback(record_, &PulseEngine::onCaptured, this);
    pa_stream_set_moved_callback(record_, &PulseEngine::onMoved, this);
    // DONT_MOVE pins the stream to its device: when that goes, the stream fails and deviceChanged
    // hears of it, instead of recording going on elsewhere.
    if (pa_stream_connect_record(record_, source_.c_str(), &attributes,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0 ||
        !waitUntilReady(connection_, record_)) {
      // Read before the release, whose disconnect could replace the context's error.
      std::string failure = connection_.error();
      releaseStream(record_);
      return failure;
    }
    gathered_.clear();
    return std::nullopt;
  }

  std::optional<std::string> openSpeech() {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSpeechRate, 1};
    speech_ = pa_stream_new(connection_.context(), "speech", &spec, nullptr);
    if (speech_ == nullptr) return connection_.error();
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);
    // The server aims to keep 24000 * 4 / 10 = 9600 bytes buffered, which is 100 ms.
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kSpeechTarget, &spec));
    pa_stream_set_state_callback(speech_, &PulseEngine::onStreamState, this);
    pa_stream_set_moved_callback(speech_, &PulseEngine::onMoved, this);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_playback(speech_, sink_.c_str(), &attributes, flags, nullptr, nullptr) < 0 ||
        !waitUntilReady(connection_, speech_)) {
      std::string failure = connection_.error();
      releaseStream(speech_);
      return failure;
    }
    // A new stream counts its time from zero.
    speechEnd_ = 0;
    return std::nullopt;
  }

  void closeAll() {
    releaseStream(record_);
    releaseStream(speech_);
    speakerPlaying_ = false;
  }

  // Reports every queued speech buffer as discarded (lock held).
  void discardSpeech() {
    // The queue is moved out first, so the loop walks a list that the callbacks cannot change.
    auto pending = std::move(pendingSpeech_);
    pendingSpeech_.clear();
    speechEnd_ = 0;
    for (auto& item : pending) {
      if (item.played) item.played();
    }
  }

  // How much of the speech stream has sounded: the server's read position less what still
  // waits in the sink, from the latest timing report. Interpolated stream time would run on
  // while the stream waits in its prebuffer and then hold still until the real position
  // caught up, so the report itself is read. A stream that has run dry is not playing: the
  // sink's latency then belongs to its silence, and all that was written counts.
  pa_usec_t speechTime() const {
    if (!streamReady(speech_)) return 0;
    const pa_timing_info* timing = pa_stream_get_timing_info(speech_);
    // No timing report has come yet, or nothing has been read, so nothing has sounded.
    if (timing == nullptr || timing->read_index <= 0) return 0;
    const pa_usec_t read = pa_bytes_to_usec(static_cast<std::uint64_t>(timing->read_index), pa_stream_get_sample_spec(speech_));
    if (!timing->playing) return read;
    // For example, 48000 bytes read are 12000 samples or 500000 us; with 40000 us still in the
    // sink, 460000 have sounded. The comparison keeps the unsigned difference from wrapping just
    // after the start.
    return read > timing->sink_usec ? read - timing->sink_usec : 0;
  }

  // Each arming fires once, 10 ms from now, and the same timer event is reused. onTimer asks for
  // fresh timing, onTiming passes on to reportPlayed, and that arms the timer again while buffers
  // are left.
  void armTimer() {
    if (timer_ == nullptr) {
      timer_ = pa_context_rttime_new(connection_.context(), pa_rtclock_now() + kPlayedPoll, &PulseEngine::onTimer, this);
    } else {
      pa_context_rttime_restart(connection_.context(), timer_, pa_rtclock_now() + kPlayedPoll);
    }
  }

  // Reports the buffers whose end the playback time has passed (main loop thread).
  void reportPlayed() {
    const pa_usec_t now = speechTime();
    // Buffers sound in the order they were queued, so the first unfinished one ends the pass. With
    // ends at 500000 and 750000 and now at 500000, the first is reported and the second waits.
    while (!pendingSpeech_.empty() && pendingSpeech_.front().end <= now) {
      auto played = std::move(pendingSpeech_.front().played);
      pendingSpeech_.pop_front();
      if (played) played();
    }
    if (!pendingSpeech_.empty()) armTimer();
  }

  // The engine stopped by itself (main loop thread, lock held).
  void deviceChanged() {
    // One cause can bring several notices, such as both streams failing; only the first on a
    // started engine reaches the handler.
    if (!started_ || stoppedByChange_) return;
    stoppedByChange_ = true;
    // Callbacks stop here; the streams are released by the next start or stop.
    if (record_ != nullptr) pa_stream_set_read_callback(record_, nullptr, nullptr);
    std::lock_guard guard(handlerMutex_);
    if (stoppedHandler_) stoppedHandler_();
  }

  // Runs on the loop's thread and so cannot wait; the comparison happens later, when the answer
  // arrives.
  void checkDefaults() {
    auto answered = [](pa_context*, const pa_server_info* info, void* data) {
      auto* self = static_cast<PulseEngine*>(data);
      if (info == nullptr) return;
      const std::string source = info->default_source_name ? info->default_source_name : "";
      const std::string sink = info->default_sink_name ? info->default_sink_name : "";
      // The plain device and the echo device both pass as default, since loading the module may
      // switch the defaults to its own.
      const bool sourceOurs = source == self->source_ || source == self->masterSource_;
      const bool sinkOurs = sink == self->sink_ || sink == self->masterSink_;
      if (!sourceOurs || !sinkOurs) self->deviceChanged();
    };
    dropOperation(pa_context_get_server_info(connection_.context(), answered, this));
  }

  static void onServerEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto* self = static_cast<PulseEngine*>(data);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_MODULE && kind == PA_SUBSCRIPTION_EVENT_REMOVE &&
        self->module_ != PA_INVALID_INDEX && index == self->module_) {
      // The index is dropped at once, so unloadOurModule will not ask for a module that no longer
      // exists.
      self->module_ = PA_INVALID_INDEX;
      self->deviceChanged();
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && self->started_) {
      self->checkDefaults();
    }
  }

  static void onStreamState(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseEngine*>(data);
    // Wakes waitUntilReady, on success as on failure.
    self->connection_.signal();
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) self->deviceChanged();
  }

  static void onMoved(pa_stream*, void* data) { static_cast<PulseEngine*>(data)->deviceChanged(); }

  static void onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* self = static_cast<PulseEngine*>(data);
    // Polling ends without a ready stream; the next buffer written by scheduleSpeech arms it
    // again.
    if (!streamReady(self->speech_)) return;
    dropOperation(pa_stream_update_timing_info(self->speech_, &PulseEngine::onTiming, self));
  }

  static void onTiming(pa_stream*, int, void* data) { static_cast<PulseEngine*>(data)->reportPlayed(); }

  static void onCaptured(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseEngine*>(data);
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) break;
      const std::size_t count = size / sizeof(float);
      if (self->tap_) {
        if (bytes == nullptr) {
          // Null data with a size is a hole in the recording; silence of the same length keeps
          // later samples at their right time.
          self->gathered_.insert(self->gathered_.end(), count, 0.0f);
        } else {
          const auto* samples = static_cast<const float*>(bytes);
          self->gathered_.insert(self->gathered_.end(), samples, samples + count);
        }
      }
      // Holes and sound without a tap must be dropped too, or the next peek would return the same
      // fragment.
      pa_stream_drop(stream);
    }
    self->deliverGathered();
  }

  // Cuts the gathered samples into blocks of exactly tapFrames_ and keeps the rest for the next
  // call: 10000 samples with blocks of 4800 give two calls and leave 400. The spans point into
  // gathered_, so a tap has to copy what it wants to keep.
  void deliverGathered() {
    if (!tap_ || tapFrames_ == 0) {
      gathered_.clear();
      return;
    }
    const double rate = record_ != nullptr ? static_cast<double>(pa_stream_get_sample_spec(record_)->rate) : 0.0;
    std::size_t at = 0;
    while (gathered_.size() - at >= tapFrames_) {
      tap_(CaptureBuffer{std::span<const float>(gathered_.data() + at, tapFrames_), tapFrames_, 1, rate});
      at += tapFrames_;
    }
    gathered_.erase(gathered_.begin(), gathered_.begin() + static_cast<long>(at));
  }

  std::string server_;
  PulseConnection connection_;
  bool connectAttempted_ = false;
  std::optional<std::string> connectError_;
  // The defaults seen by the last setVoiceProcessing, against which later changes are judged.
  std::string masterSource_;
  std::string masterSink_;
  // What the streams open: the master devices, or the module's once it is loaded.
  std::string source_;
  std::string sink_;
  std::uint32_t module_ = PA_INVALID_INDEX;
  bool voiceProcessing_ = false;
  pa_stream* record_ = nullptr;
  pa_stream* speech_ = nullptr;
  bool attached_ = false;
  // Stays true after stop, so a later start checks the devices first.
  bool everStarted_ = false;
  bool started_ = false;
  // Set when the engine stopped by itself. started_ can still be true then, so isRunningLocked
  // looks at both.
  bool stoppedByChange_ = false;
  bool speakerPlaying_ = false;
  std::size_t tapFrames_ = 0;
  Tap tap_;
  std::vector<float> gathered_;
  std::deque<PendingSpeech> pendingSpeech_;
  pa_usec_t speechEnd_ = 0;
  pa_time_event* timer_ = nullptr;
  std::mutex handlerMutex_;
  std::function<void()> stoppedHandler_;
};

// Plays one named stream and follows this process's echo sink. write, flush and drain take the
// loop's lock without a check, so open() must come first; openOutput hands out only opened
// streams.
class PulseOutput final : public AudioOutput {
 public:
  PulseOutput() = default;
  ~PulseOutput() override {
    if (connection_.loop() != nullptr) {
      PulseLock lock(connection_.loop());
      releaseStream(stream_);
    }
    connection_.close();
  }

  std::optional<std::string> open(const std::string& server, const std::string& name, double sampleRate) {
    // The negated range also turns NaN away. What passes fits the unsigned rate below, where a
    // fraction is cut off.
    if (!(sampleRate >= 1 && sampleRate <= PA_RATE_MAX)) return std::string("unsupported sample rate");
    if (auto failure = connection_.open(server)) return failure;
    PulseLock lock(connection_.loop());
    // The engine is on another connection, so its sink is looked up by the name both sides build
    // from the process id.
    const std::string echoSink = echoSinkName(::getpid());
    const bool echo = sinkExists(connection_, echoSink);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sampleRate), 1};
    pa_proplist* properties = pa_proplist_new();
    if (name == "effects") pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    stream_ = pa_stream_new_with_proplist(connection_.context(), name.c_str(), &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr) return connection_.error();
    pa_stream_set_state_callback(stream_, &PulseOutput::onState, this);
    pa_buffer_attr attributes;
    std::memset(&attributes, 0xff, sizeof attributes);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kSpeechTarget, &spec));
    // A null device means the server's default sink. DONT_MOVE is absent here, as onNewSink has to
    // be able to move the stream.
    if (pa_stream_connect_playback(stream_, echo ? echoSink.c_str() : nullptr, &attributes, PA_STREAM_ADJUST_LATENCY,
                                   nullptr, nullptr) < 0 ||
        !waitUntilReady(connection_, stream_)) {
      std::string failure = connection_.error();
      releaseStream(stream_);
      return failure;
    }
    // An echo sink of this process that appears later takes the stream over, so that the
    // canceller hears what it plays; when the sink goes, the server moves the stream back.
    pa_context_set_subscribe_callback(connection_.context(), &PulseOutput::onServerEvent, this);
    dropOperation(pa_context_subscribe(connection_.context(), PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
    // The server answers in order: a sink made before the subscription took effect is seen here.
    if (!echo && sinkExists(connection_, echoSink)) {
      dropOperation(pa_context_get_sink_info_by_name(connection_.context(), echoSink.c_str(), &PulseOutput::onNewSink,
                                                     this));
    }
    return std::nullopt;
  }

  void write(std::span<const float> samples) override {
    PulseLock lock(connection_.loop());
    if (!streamReady(stream_) || samples.empty()) return;
    pa_stream_write(stream_, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    // Starts playback before the prebuffer is full, so a short sound does not wait for more.
    dropOperation(pa_stream_trigger(stream_, nullptr, nullptr));
  }

  void flush() override {
    PulseLock lock(connection_.loop());
    if (streamReady(stream_)) dropOperation(pa_stream_flush(stream_, nullptr, nullptr));
  }

  void drain() override {
    PulseLock lock(connection_.loop());
    if (!streamReady(stream_)) return;
    // The answer comes later through onDrain, on the loop's thread.
    dropOperation(pa_stream_drain(stream_, &PulseOutput::onDrain, this));
  }

 private:
  static void onState(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseOutput*>(data);
    self->connection_.signal();
    // failed_ makes this report happen once and keeps onDrain from adding another for the same
    // stream.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && !self->failed_) {
      self->failed_ = true;
      self->onDrained(false);
    }
  }

  static void onServerEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK ||
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) {
      return;
    }
    // The event carries only an index, so the sink is looked up and onNewSink judges it by name.
    dropOperation(pa_context_get_sink_info_by_index(context, index, &PulseOutput::onNewSink, data));
  }

  static void onNewSink(pa_context* context, const pa_sink_info* info, int last, void* data) {
    auto* self = static_cast<PulseOutput*>(data);
    // The lookup ends with a call that has last set and no info, and the stream may have gone
    // while the answer was on its way.
    if (last != 0 || info == nullptr || info->name == nullptr || !streamReady(self->stream_)) return;
    // An echo sink of another process has another id in its name and is left alone.
    if (info->name != echoSinkName(::getpid())) return;
    dropOperation(pa_context_move_sink_input_by_index(context, pa_stream_get_index(self->stream_), info->index,
                                                      nullptr, nullptr));
  }

  static void onDrain(pa_stream*, int success, void* data) {
    auto* self = static_cast<PulseOutput*>(data);
    if (!self->failed_) self->onDrained(success != 0);
  }

  PulseConnection connection_;
  pa_stream* stream_ = nullptr;
  bool failed_ = false;
};

}  // namespace

// setVoiceProcessing loads modules under these names and echoModuleOwner parses them, so a change
// of form has to be made in both places.
std::string echoSourceName(long pid) { return kEchoPrefix + std::to_string(pid) + ".source"; }
std::string echoSinkName(long pid) { return kEchoPrefix + std::to_string(pid) + ".sink"; }

// Reads the process id back out of a module's arguments:
// source_name=orvanel_corvantis_echo_4711.source gives 4711. Text of another form gives none,
// which keeps removeLeftoverModules away from it.
std::optional<long> echoModuleOwner(const std::string& arguments) {
  const std::string key = std::string("source_name=") + kEchoPrefix;
  std::size_t at = arguments.find(key);
  // The key must open the text or follow a space, so a longer key that merely ends in source_name
  // does not match.
  if (at == std::string::npos || (at > 0 && arguments[at - 1] != ' ')) return std::nullopt;
  at += key.size();
  long pid = 0;
  std::size_t digits = 0;
  // Ten digits fit a 64-bit long without overflow; an eleventh stops the loop and then fails the
  // .source comparison.
  while (at < arguments.size() && arguments[at] >= '0' && arguments[at] <= '9' && digits < 10) {
    pid = pid * 10 + (arguments[at] - '0');
    ++at;
    ++digits;
  }
  // An id of 0 must not get through, because kill would read it as the caller's process group.
  if (digits == 0 || pid <= 0 || arguments.compare(at, 7, ".source") != 0) return std::nullopt;
  return pid;
}

// Makes no connection yet; the engine connects when a call first needs the server.
std::unique_ptr<AudioEngine> PulseAudio::freshEngine() { return std::make_unique<PulseEngine>(server_); }

std::unique_ptr<AudioOutput> PulseAudio::openOutput(const std::string& name, double sampleRate, std::string& error) {
  auto output = std::make_unique<PulseOutput>();
  if (auto failure = output->open(server_, name, sampleRate)) {
    error = *failure;
    return nullptr;
  }
  return output;
}

// Asks over a short-lived connection and blocks until the server has answered or failed.
bool PulseAudio::inputAvailable() {
  PulseConnection connection;
  if (connection.open(server_)) return false;
  // Declared after the connection and so destroyed before it: the lock is free again when close()
  // stops the loop.
  PulseLock lock(connection.loop());
  const std::optional<ServerDefaults> defaults = readDefaults(connection);
  // The default's name alone is not enough; the server must also know a source by that name.
  return defaults && !defaults->source.empty() && sourceRate(connection, defaults->source).has_value();
}

}  // namespace orvanel::platform
