// A failure is the log's business only: the app keeps working from the older folder, or
// from a new one when what stood at the older place was not the user's own.
#include "app/core/paths/former_layout.h"

#include "app/core/log/app_log.h"
#include "app/core/log/private_log_file.h"
#include "app/core/paths/private_folder.h"
#include "base/clock.h"
#include "base/former_folders.h"

namespace orvanel::app {

void carryOverAppFolders(const Environment& environment, const std::string& home) {
  // The app's logs never lived anywhere else, so their place is known before the carry-over.
  ProgramFolders logFolders;
  logFolders.logs = xdgUserFolder(UserFolderRole::kAppLogs, environment, home);
  logFolders.runtime = trustedRuntimeFolder(environment);
  carryOverFormerFolders({UserFolderRole::kAppData, UserFolderRole::kAppPreferences}, environment, home,
                         [&](const std::string& message) {
                           const SystemClock clock;
                           AppLog(preparePrivateFilePath(logFolders, kAppLogName), clock)
                               .trace(message);
                         });
}

}  // namespace orvanel::app
