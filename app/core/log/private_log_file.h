// Where the app and its service write their logs. Log files hold user content, so they
// are opened only through openPrivateAppendFile (base/private_file.h).
#pragma once

#include "base/private_file.h"

namespace orvanel::app {

// The app log's name in the app's private folder (app/core/paths/private_folder.h).
inline constexpr char kAppLogName[] = "orvanel-corvantis-app.log";
// The action service's error log's name in the same private folder.
inline constexpr char kServiceLogName[] = "orvanel-corvantis.log";

}  // namespace orvanel::app
