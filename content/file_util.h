// File helpers of the content layer. Every write goes to a new file beside
// the target that is then renamed over it, so a reader never sees half a
// file and a symlink at the target is replaced, never followed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// True when `path` names a regular file (following symlinks).
bool FileExists(const std::string& path);
// True when `path` names a folder (following symlinks).
bool FolderExists(const std::string& path);

// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", no "/" and no zero byte, at most 255 bytes.
bool IsPlainFileName(std::string_view name);

// The whole file, or nullopt when it cannot be read or is larger than
// `maxBytes`.
std::optional<std::string> ReadFileBytes(const std::string& path, uint64_t maxBytes);

// Writes `bytes` to `path`, replacing what was there. An existing file keeps
// its permission bits; a new one gets 0666 less the umask. With `durable` the
// data reaches the disk before the rename. False on any failure, and then the
// old file is untouched.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, bool durable = false);

// Writes `path` through `fill`, which gets a descriptor open for writing on
// a new file beside it; when `fill` returns true the new file replaces
// `path`, otherwise it is removed and `path` stays as it was.
bool ReplaceFileWith(const std::string& path, bool durable, const std::function<bool(int)>& fill);

// Writes all of `size` bytes to `fd`.
bool WriteAll(int fd, const char* data, size_t size);

// Copies `length` bytes at `offset` of the open file `fd` into `path`
// (replacing it). False when the range cannot be read whole or the file
// cannot be written.
bool CopyRangeToFile(int fd, uint64_t offset, uint64_t length, const std::string& path);

// Copies the file `from` to `to`, replacing `to`.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Makes a regular file readable and writable by its owner, the way a file
// with cleared attributes is an ordinary one. Errors are ignored.
void ClearAttributes(const std::string& path);

// The names of the entries of `folder` that are not folders and match `mask`
// ("*.*" matches every name, as do "*" and ""; other masks are shell patterns
// without regard to case), with their extension or cut before the last ".".
std::vector<std::string> ListFiles(const std::string& folder, std::string_view mask,
                                   bool withExtension);

// Deletes every file of `folder`, leaving its subfolders; every error is
// ignored.
void ClearFolderFiles(const std::string& folder);

}  // namespace tovrin
