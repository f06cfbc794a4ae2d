// The operations that act like a user at the keyboard and the mouse, and on the clipboard.
// Each takes the context and the request, answers a result envelope or a receipt, and
// never throws. Besides dispatch, other operations call some of them directly (desktop
// switching presses chords with `key`, dialogs and click-text click with `coordinateClick`
// and `doubleClick`), which then leave no audit record of their own.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "engine/core/operation_context.h"
#include "engine/desktop/input_focus.h"

namespace orvanel::engine {

// "type": one key-down and key-up pair per grapheme cluster, posted to the focused
// application's process, re-checking the focus before every cluster.
Json typeText(OperationContext& context, const Json& request);

// The receipt of typed or pasted text: reads the captured field back for up to one second
// (through the desktop's clock) until "expect_value" shows; the eight-key focus-changed
// receipt (no "protocol") when the focus moved. `started` is the operation's start mark
// on the desktop's uptime clock.
Json textReceipt(platform::Desktop& desktop, const Json& request, const std::string& operation,
                 const std::string& backend, const InputFocus& focus, MonotonicTime started);

// "key": one chord posted to the frontmost application's process.
Json key(OperationContext& context, const Json& request);

// "paste": the text through a clipboard lease and command+V; the user's clipboard is
// saved (within 8 MiB per representation and 32 MiB in all) and given back unless another
// writer changed it meanwhile.
Json paste(OperationContext& context, const Json& request);

// The pointer operations.
Json coordinateClick(OperationContext& context, const Json& request);
Json doubleClick(OperationContext& context, const Json& request);
Json pointerMove(OperationContext& context, const Json& request);
Json mouseButton(OperationContext& context, const Json& request);
Json rightClick(OperationContext& context, const Json& request);

// The clipboard operations.
Json clipboardRead(OperationContext& context, const Json& request);
Json clipboardWrite(OperationContext& context, const Json& request);
Json clipboardClear(OperationContext& context, const Json& request);

}  // namespace orvanel::engine
