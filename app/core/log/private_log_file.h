// Where the app and its service write their logs. Log files hold user content, so they
// are opened only through openPrivateAppendFile (base/private_file.h).
#pragma once

#include "base/private_file.h"

namespace orvanel::app {

// The app log's name in the app's private folder (app/core/paths/private_folder.h).
inline constexpr char kAppLogName[] = "orvanel-corvantis-app.log";
inline constexpr char kServiceLogPath[] = "/tmp/orvanel-corvantis.log";

}  // namespace orvanel::app
