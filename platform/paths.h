// Where this program keeps its files on a Linux desktop.
//
// Every folder returned here ends in "/" so that callers build paths by
// concatenation. Nothing here depends on Qt.
#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// The user's private temporary folder, ending in "/".
// $XDG_RUNTIME_DIR when it is set and is a real folder owned by the user that
// no one else can write to; otherwise $TMPDIR (or /tmp) + "tovrin-<uid>/",
// created 0700 and checked not to be a planted symlink or someone else's.
// Returns "" when no such folder can be had: callers then write nothing.
std::string UserTempFolder();

// The per-user folder where loadable modules are looked for and extracted:
// $XDG_DATA_HOME (default ~/.local/share) + "/quorvant/system/". Not created.
std::string UserSystemFolder();

// The per-user configuration folder: $XDG_CONFIG_HOME (default ~/.config)
// + "/quorvant/". Not created.
std::string UserConfigFolder();

// Makes sure `path` is a folder private to the user: creates it 0700 when it
// is missing (its parent must exist), and accepts an existing one only when
// lstat shows a real folder (not a symlink) owned by the effective user; such
// a folder that others may enter is narrowed to 0700. True when usable.
bool EnsurePrivateFolder(const std::string& path);

// Creates `path` and every missing folder above it with `mode` (subject to
// the umask). True when the folder exists afterwards.
bool MakeFolderTree(const std::string& path, unsigned mode);

// The file a write to `path` must replace so that a symlink there stays a
// link (a dotfiles manager's link, say): `path` itself, or the file at the
// end of the link chain, which may not exist yet. "" for a chain that loops
// or runs too long.
std::string LinkWriteTarget(std::string path);

// argv[0] made absolute without resolving symlinks: a name with a "/" is
// taken against the current folder, a bare name is looked up in $PATH as the
// shell did. Falls back to /proc/self/exe when neither finds the program.
std::string AbsoluteProgramPath(std::string_view argv0);

}  // namespace tovrin
