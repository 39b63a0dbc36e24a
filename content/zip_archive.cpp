/*
 * Unpacks zip archives from a path, a memory buffer or a byte range of an open file, and builds
 * new ones in memory. The three public unzip functions differ only in how they open the archive;
 * Unzip then does the work in two passes. The first checks names and declared sizes and fills a
 * plan, the second inflates the planned members to disk, so a refused archive leaves nothing
 * behind. Ownership follows libzip: a successful open takes the source over, a failed one leaves
 * it to the caller.
 */
#include "content/zip_archive.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <memory>

#include "content/file_util.h"
#include "content/text_util.h"

namespace tovrin {
namespace {

// The archives held this way are only read, so they are discarded rather than closed with
// zip_close, which is the call that writes changes. Discarding also releases the source beneath.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Backslashes and drive letters count on every platform, since an archive may come from another
// one. "C:x" is refused as well as "C:\x".
bool IsAbsoluteName(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  return name.size() >= 2 && letter && name[1] == ':';
}

bool ClimbsOut(std::string_view name) {
  while (true) {
    const size_t slash = name.find_first_of("/\\");
    // Whole parts are compared, so "a/../b" is refused but "..a/b" is not. The test comes before
    // the end check so that a last part ".." is caught too.
    if (name.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    name.remove_prefix(slash + 1);
  }
}

// The name a member's file gets in the destination: the text after its last
// slash of either kind; "" for folder entries.
std::string_view LeafName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The declared size is kept for the second pass, which holds the inflated bytes against it.
struct PlannedFile {
  zip_uint64_t index;
  std::string leaf;
  zip_uint64_t size;
};

bool Unzip(const ZipPtr& archive, const std::string& destFolder, const UnzipLimits& limits,
           std::string_view onlyName) {
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries) return false;

  std::vector<PlannedFile> plan;
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* rawName = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
    if (rawName == nullptr) return false;
    const std::string_view name = rawName;
    // Checked before the skips below, so one bad name refuses the archive even when that entry
    // would not be extracted. It also means that the leaf can no longer be "..".
    if (IsAbsoluteName(name) || ClimbsOut(name)) return false;
    const std::string_view leaf = LeafName(name);
    if (leaf.empty() || leaf == ".") continue;  // a folder entry
    // Members skipped here count neither towards the size limits nor in the plan. Two members with
    // the same leaf, such as a/x and b/x, are both planned and the later one replaces the earlier.
    if (!onlyName.empty() && !EqualNoCase(leaf, onlyName)) continue;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip fills only the fields flagged in `valid`; without the flag `size` means nothing and
    // the limits could not be applied.
    if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      return false;
    }
    if (stat.size > limits.maxFileBytes) return false;
    // With the default limits, two members of 1 GiB just fit and any further non-empty one is
    // refused.
    total += stat.size;
    if (total > limits.maxTotalBytes) return false;
    plan.push_back({i, std::string(leaf), stat.size});
  }
  if (!onlyName.empty() && plan.empty()) return false;

  std::string folder = destFolder;
  if (folder.back() != '/') folder += '/';
  for (const auto& file : plan) {
    ZipFilePtr member(zip_fopen_index(archive.get(), file.index, 0));
    if (!member) return false;
    const bool written = ReplaceFileWith(folder + file.leaf, false, [&](int fd) {
      char buffer[1 << 16];
      uint64_t done = 0;
      while (true) {
        const zip_int64_t n = zip_fread(member.get(), buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
        // Tested before the write, so the output never grows past the declared size. A member that
        // ends short is refused by the comparison after the loop.
        if (done > file.size) return false;
        if (!WriteAll(fd, buffer, static_cast<size_t>(n))) return false;
      }
      return done == file.size;
    });
    if (!written) return false;
  }
  return true;
}

}  // namespace

bool UnzipAll(const std::string& archivePath, const std::string& destFolder,
              const UnzipLimits& limits, std::string_view onlyName) {
  // Unzip looks at the last character of the folder, which an empty string does not have.
  if (destFolder.empty()) return false;
  int error = 0;
  ZipPtr archive(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  return archive && Unzip(archive, destFolder, limits, onlyName);
}

bool UnzipAllFromMemory(std::string_view bytes, const std::string& destFolder,
                        const UnzipLimits& limits, std::string_view onlyName) {
  // No bytes is no archive (libzip would open an empty buffer as an empty
  // archive, where the file form refuses an empty file).
  if (destFolder.empty() || bytes.empty()) return false;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which it reads in place. The archive is gone before
  // this function returns, so the caller's bytes need to last no longer.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return false;
  ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);  // not taken over by a failed open
    return false;
  }
  return Unzip(archive, destFolder, limits, onlyName);
}

bool UnzipFileRange(int fd, uint64_t offset, uint64_t length, const std::string& destFolder,
                    const UnzipLimits& limits, std::string_view onlyName) {
  // libzip takes a length of 0 as "up to the end of the file" and uses a signed type, so neither 0
  // nor a value above INT64_MAX may reach it.
  if (destFolder.empty() || length == 0 || length > static_cast<uint64_t>(INT64_MAX)) return false;
  // libzip reads through a stream of its own, which it closes with the
  // source; the caller's descriptor stays open.
  const int copy = dup(fd);
  if (copy < 0) return false;
  // From here the stream owns the copy, and fclose closes both. A duplicated descriptor shares its
  // file position with `fd`, so unzipping moves the caller's position as well.
  FILE* stream = fdopen(copy, "rb");
  if (stream == nullptr) {
    close(copy);
    return false;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_filep_create(stream, offset, static_cast<zip_int64_t>(length), &error);
  // No source exists yet to close the stream, so it is closed here; later failures leave that to
  // the source.
  if (source == nullptr) {
    zip_error_fini(&error);
    fclose(stream);
    return false;
  }
  ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);  // not taken over by a failed open; closes the stream
    return false;
  }
  return Unzip(archive, destFolder, limits, onlyName);
}

// Adding an item only records its source; the bytes are read when zip_close writes the archive, so
// `items` must stay unchanged until then.
std::optional<std::string> MakeZip(const std::vector<ZipItem>& items, bool deflate) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) return std::nullopt;
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer);
    return std::nullopt;
  }
  // The archive drops its own reference when closed or discarded; this extra one keeps the buffer
  // alive and is given back by zip_source_free on each path below.
  zip_source_keep(buffer);  // read the finished archive out of it after closing
  bool ok = true;
  for (const auto& item : items) {
    zip_source_t* source = zip_source_buffer(archive, item.bytes.data(), item.bytes.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, item.name.c_str(), source, 0);
    // zip_file_add takes the source over only on success. With flags 0 it refuses a name that is
    // already in the archive, so duplicate item names give nullopt.
    if (index < 0) {
      if (source != nullptr) zip_source_free(source);
      ok = false;
      break;
    }
    if (!deflate &&
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
      ok = false;
      break;
    }
  }
  // A failed zip_close leaves the archive open, so it still has to be discarded, just as after a
  // failed item.
  if (!ok || zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(buffer);
    return std::nullopt;
  }
  std::string bytes;
  if (zip_source_open(buffer) == 0) {
    // The finished size is found by seeking to the end; without the seek back the read would start
    // there and get nothing.
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      bytes.resize(static_cast<size_t>(size));
      if (zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size)) != size)
        ok = false;
    }
    zip_source_close(buffer);
  } else {
    ok = false;
  }
  zip_source_free(buffer);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace tovrin
