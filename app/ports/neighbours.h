// Every port of the app's delegate: each component the shell owns or talks to, seen through
// the few calls and callbacks the shell uses. Each has a real implementation in its own
// module (or an inert stand-in until that module exists) and a recording fake in
// app/shell/inert_neighbours.h. Each port's header holds its contract; this one gathers them.
#pragma once

#include "app/ports/account_port.h"
#include "app/ports/chat_store_port.h"
#include "app/ports/desktop_ports.h"
#include "app/ports/history_ports.h"
#include "app/ports/live_port.h"
#include "app/ports/page_ports.h"
#include "app/ports/pill_ports.h"
#include "app/ports/pointing_ports.h"
#include "app/ports/port_values.h"
#include "app/ports/sound_ports.h"
#include "app/ports/teach_card_port.h"
