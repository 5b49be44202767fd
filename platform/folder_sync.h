#pragma once
// Syncing a folder, so that a rename or link made in it lasts through a power
// cut. Free of Qt, for the files that include glib.

#include <functional>
#include <string>

namespace twl {

// Syncs the folder that holds path. False when the folder cannot be opened
// or synced.
bool SyncParentFolder(const std::string& path);

// The same, with the call that syncs the folder's descriptor given (null:
// the one SyncParentFolder uses). 0, or the error number that says the
// folder's entries may not be on the disk.
int SyncParentFolderError(const std::string& path, const std::function<int(int fd)>& sync = {});

// Test hook: the call that syncs a folder (fsync on its descriptor, giving 0
// or -1); null restores fsync.
void SetFolderSyncForTests(std::function<int(int fd)> sync);

}  // namespace twl
