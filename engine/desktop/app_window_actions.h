// The operations that change which applications run and what is in front, scroll, drag and
// gesture, place windows and answer dialogs. Each takes the context and the request,
// answers a result envelope and never throws; every wait sleeps through the desktop's
// clock. Undo restores window geometry through windowGeometry directly (a move, then a
// resize), which then leaves no audit record of its own.
#pragma once

#include <string>

#include "base/json.h"
#include "engine/core/operation_context.h"
#include "platform/desktop/desktop.h"

namespace orvanel::engine {

// "app_list": the running applications in workspace order, at most "limit" (1...500,
// default 200) rows of {"name", "bundle_id", "pid", "active", "hidden", "terminated"}.
Json appList(OperationContext& context, const Json& request);
// "app_launch": launches by path, bundle identifier or name and waits up to 5 s to see it run.
Json appLaunch(OperationContext& context, const Json& request);
// "app_activate": exactly one running application brought to the front within 2 s.
Json appActivate(OperationContext& context, const Json& request);
// "app_quit": exactly one running application asked to quit, then watched for 5 s.
Json appQuit(OperationContext& context, const Json& request);
// "open_resource": an http, https, file or mailto URL, or an existing path, handed to its
// default handler.
Json openResource(OperationContext& context, const Json& request);

// "scroll", "drag" and "gesture".
Json scroll(OperationContext& context, const Json& request);
Json drag(OperationContext& context, const Json& request);
Json advancedGesture(OperationContext& context, const Json& request);

// "window_move" (mode "move") and "window_resize" (any other mode).
Json windowGeometry(OperationContext& context, const Json& request, const std::string& mode);
Json windowMove(OperationContext& context, const Json& request);
Json windowResize(OperationContext& context, const Json& request);
// "window_tile": a half or the whole of the main display's visible area.
Json windowTile(OperationContext& context, const Json& request);
// {"x", "y", "width", "height"}.
Json rectPayload(const platform::Point& position, const platform::Size& size);

// "dialog_status" and "dialog_action".
Json dialogStatus(OperationContext& context, const Json& request);
Json dialogAction(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
