// The schemas of the conversation's tools, as every session setup gives them to the speech
// service; for those that make a realtime client without knowing the conversation.
#pragma once

#include "base/json.h"

namespace orvanel::app {

// Every tool table row's schema, in table order. Built once on first use; safe from any
// thread.
const Json& liveToolCatalogue();

}  // namespace orvanel::app
