// The tool's own folders (the default image's, the drives' markers, the line
// history's): made for the user alone, whatever the umask.
#pragma once

#include <string>

// Makes every missing folder of the path folder with mode 0700 (the mode is
// set after the folder is made, so no umask widens or narrows it); folders
// that exist are left as they are. 0, or errno's value of the failure.
int MakeOwnFolders(const std::string& folder);
