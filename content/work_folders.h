// Working folders of one process.
//
// Several processes of this program may run at once (a daemon starts one per
// monitor), so each works in a folder of its own under the shared base
// folder "<private temp>/Tovrin/":
//
//   Tovrin.lock           beside it: an flock held briefly while a run folder
//                         is made or a dead one removed; never deleted
//   Tovrin/run.XXXXXX/    one process's folder (0700), with its "tmp"
//                         subfolder; the process holds an flock on the folder
//                         itself for its whole life
//
// A run folder whose flock can be taken belongs to a process that has ended
// without cleaning up (killed, crashed): the next start removes it. A folder
// whose flock is held belongs to a live run and is never touched.
#pragma once

#include <string>

namespace tovrin {

struct RunFolder {
  std::string path;  // ending in "/"; "" when none could be made
  int lockFd = -1;   // the held flock on it; the caller owns the descriptor
};

// Under `base` (a private folder ending in "/", not the root): removes the folders of
// ended runs and loose files of the older one-folder layout, then makes this
// process's run folder with its "tmp" subfolder and locks it.
RunFolder MakeRunFolder(const std::string& base);

// Removes, under the base lock, every run folder of `base` whose owner has
// ended, and the loose files directly in `base` and in `base` + "tmp/".
// Anything a live run owns, and subfolders someone else made, stay.
void RemoveDeadRunFolders(const std::string& base);

// True when a process holds the run folder `path`'s lock (a live run).
bool RunFolderInUse(const std::string& path);

}  // namespace tovrin
