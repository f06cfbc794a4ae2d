// The end of a run that started the action service: Hands is stopped, and its helper and
// service get a few seconds of real time to end on their own.
#pragma once

#include <sys/types.h>

#include <vector>

#include "app/hands/hands.h"
#include "app/core/loop/glib_main_loop.h"

namespace orvanel::app::hands {

// Stops `hands`, runs `loop` (whose clock runs `speed` times real time) until its helper and
// service have ended or 5 s of real time have passed, then kills what still runs. Returns
// the pids it killed.
std::vector<pid_t> stopHandsAndWait(GlibMainLoop& loop, Hands& hands, double speed);

}  // namespace orvanel::app::hands
