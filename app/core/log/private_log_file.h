// Where the app and its service write their logs. Log files hold user content, so they
// are opened only through openPrivateAppendFile (base/private_file.h).
#pragma once

#include "base/private_file.h"

namespace orvanel::app {

inline constexpr char kAppLogPath[] = "/tmp/orvanel-corvantis-app.log";
inline constexpr char kServiceLogPath[] = "/tmp/orvanel-corvantis.log";

}  // namespace orvanel::app
