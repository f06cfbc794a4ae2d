// The desktop layer: the one seam through which the engine reaches a desktop (running
// applications, the accessibility tree, the window server's list, displays, permissions
// and the clock that goes with them). One backend serves a process; nothing above this
// header knows which one runs.
//
// A desktop is made of facets, one header each: the workspace (desktop_workspace.h),
// accessibility (desktop_accessibility.h), input (desktop_input.h), the screens
// (desktop_screens.h), capture (desktop_capture.h), the pasteboard (desktop_pasteboard.h)
// and the session (desktop_session.h). A caller that needs one facet takes only that one,
// from its accessor. A call is added to its facet, which also says how DesktopWrapper
// forwards it and how NoDesktop answers it, and to the two backends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/clock.h"
#include "platform/desktop/ax_error.h"
#include "platform/desktop/desktop_accessibility.h"
#include "platform/desktop/desktop_capture.h"
#include "platform/desktop/desktop_input.h"
#include "platform/desktop/desktop_pasteboard.h"
#include "platform/desktop/desktop_screens.h"
#include "platform/desktop/desktop_session.h"
#include "platform/desktop/desktop_workspace.h"
#include "platform/desktop/input_events.h"
#include "platform/desktop/input_monitor.h"
#include "platform/desktop/process_id.h"
#include "platform/desktop/screen_stream.h"
#include "platform/desktop/session_events.h"
#include "platform/geometry/geometry.h"
#include "platform/image/rgba_image.h"

namespace orvanel::platform {

// A desktop backend. Calls come from one thread at a time (the thread that runs engine
// operations); no call throws. Handles stay valid values for the life of the backend: an
// element that has gone away answers kAXErrorInvalidUIElement.
class Desktop : public DesktopWorkspace,
                public DesktopAccessibility,
                public DesktopInput,
                public DesktopScreens,
                public DesktopCapture,
                public DesktopPasteboard,
                public DesktopSession {
 public:
  ~Desktop() override = default;

  // The clock that goes with this desktop. The caller must not outlive the backend.
  virtual Clock& clock() = 0;

  // One turn of the calling thread's run loop, for at most the given time, so that
  // announced launches, quits and activations are taken in.
  virtual void pump(std::uint64_t nanoseconds) = 0;
  // Like pump, but returns as soon as one accessibility notification has been handed to an
  // observer of the calling thread; true when one was. With nothing delivered the whole time
  // passes.
  virtual bool pumpUntilNotification(std::uint64_t nanoseconds) = 0;
  // Puts back what this desktop changed in the user's session or stored settings for its own
  // use: the X11 desktop restores the stored toolkit-accessibility setting that switching
  // the session's accessibility on saved (session_only_setting.h); the simulated desktop
  // switches a scene's accessibility that it switched on off again. The engine calls it as it
  // ends, also when a stop signal ends it without destroying the desktop; a backend's
  // destruction puts back what is left too. Afterwards the desktop switches nothing on any
  // more; later calls do nothing. Unlike every other call it may come from another thread,
  // also while a call runs.
  virtual void close() = 0;

  // The facets. Each lives as long as the desktop.
  DesktopWorkspace& workspace() { return *this; }
  DesktopAccessibility& accessibility() { return *this; }
  DesktopInput& input() { return *this; }
  DesktopScreens& screens() { return *this; }
  DesktopCapture& capture() { return *this; }
  DesktopPasteboard& pasteboard() { return *this; }
  DesktopSession& session() { return *this; }
};

}  // namespace orvanel::platform
