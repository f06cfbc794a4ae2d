// Who listens on a DevTools port: the endpoint must belong to the user running the engine,
// or another user on the machine could receive what the engine sends to the browser.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "engine/browser/cdp_error.h"

namespace orvanel::engine {

// True when the kernel socket tables (the text of /proc/net/tcp and /proc/net/tcp6) hold
// at least one listening socket on `port` bound to a loopback or wildcard address, and
// every such socket belongs to `uid`.
bool loopbackListenersOwnedBy(std::string_view tcpTable, std::string_view tcp6Table,
                              std::uint16_t port, uid_t uid);

// Checks the live tables against the effective user id. Fails with Orvanel.CDP 24 "CDP
// endpoint is not owned by the current user" when the check fails or the tables cannot be
// read.
CDPResult<Done> checkEndpointOwner(std::uint16_t port);

}  // namespace orvanel::engine
