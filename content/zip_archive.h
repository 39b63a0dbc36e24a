// Zip archives (stored and deflated members) through libzip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// What one archive may unpack to. A member that claims more, or inflates to
// more than it claims, is refused.
struct UnzipLimits {
  uint64_t maxFileBytes = 1ull << 30;   // one file, inflated
  uint64_t maxTotalBytes = 2ull << 30;  // all files of the archive together
  uint64_t maxEntries = 10000;
};

// Extracts the files of the archive at `archivePath` into `destFolder`
// (ending in "/"), each under its name without folder parts, replacing
// existing files; folder entries are skipped. With `onlyName` not empty,
// only files of that name (ASCII case ignored) are taken and one must exist.
//
// Before writing anything the whole archive is checked: it is refused, and
// nothing is extracted, when a name is absolute ("/", "\" or a drive letter)
// or has a ".." part (either slash), or the limits are exceeded. A member
// that fails while inflating (bad data, wrong checksum, more bytes than
// declared) ends the extraction; files written before it stay. True when
// every file was extracted.
bool UnzipAll(const std::string& archivePath, const std::string& destFolder,
              const UnzipLimits& limits = {}, std::string_view onlyName = {});

// UnzipAll on an archive held in memory (`archive` must stay valid for the
// call); the same checks, limits and results.
bool UnzipAllFromMemory(std::string_view archive, const std::string& destFolder,
                        const UnzipLimits& limits = {}, std::string_view onlyName = {});

// UnzipAll on the archive that fills `length` bytes at `offset` of the open
// file `fd` (read in place, nothing copied out first); the same checks,
// limits and results. `fd` stays open and owned by the caller.
bool UnzipFileRange(int fd, uint64_t offset, uint64_t length, const std::string& destFolder,
                    const UnzipLimits& limits = {}, std::string_view onlyName = {});

struct ZipItem {
  std::string name;
  std::string bytes;
};

// A zip archive holding `items` (deflated, or stored when `deflate` is
// false), as bytes; nullopt on failure.
std::optional<std::string> MakeZip(const std::vector<ZipItem>& items, bool deflate = true);

}  // namespace tovrin
