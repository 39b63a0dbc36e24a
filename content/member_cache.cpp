/*
 * Keeps extracted files on disk within a byte budget by deleting the least recently used first.
 * Each use or addition stamps its entry from a rising counter, and Evict sorts by that stamp.
 * MakeRoom belongs before an extraction and Add after it; both go through Evict, but spare a
 * different number of entries.
 */
#include "content/member_cache.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

namespace tovrin {
namespace {

constexpr uint64_t kMaxBudget = 256ull << 20;

bool FileSize(const std::string& path, uint64_t& bytes) {
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link is refused even when it leads to a regular
  // file.
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  bytes = static_cast<uint64_t>(info.st_size);
  return true;
}

}  // namespace

uint64_t WorkFolderBudget(const std::string& folder) {
  struct statvfs fs {};
  if (folder.empty() || statvfs(folder.c_str(), &fs) != 0 || fs.f_blocks == 0) return kMaxBudget;
  const uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  // A file system of 1 GiB gives about 51 MiB; from 5 GiB up the cap decides.
  return std::min(kMaxBudget, total / 20);
}

bool MemberCache::Use(const std::string& path) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.path == path; });
  if (it == entries_.end()) return false;
  uint64_t bytes = 0;
  if (!FileSize(path, bytes) || bytes != it->bytes) {
    unlink(path.c_str());
    entries_.erase(it);
    return false;
  }
  it->lastUse = ++clock_;
  return true;
}

uint64_t MemberCache::Bytes() const {
  uint64_t total = 0;
  for (const Entry& e : entries_) total += e.bytes;
  return total;
}

void MemberCache::Evict(uint64_t extra, uint64_t budget, size_t spare) {
  // Oldest first; the `spare` newest are never candidates.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
  uint64_t total = Bytes();
  size_t gone = 0;
  // With sizes 50, 30, 20, budget 80 and two spared, the 50 goes and the loop ends at 50.
  while (gone + spare < entries_.size() && total + extra > budget) {
    unlink(entries_[gone].path.c_str());
    total -= entries_[gone].bytes;
    ++gone;
  }
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(gone));
}

void MemberCache::MakeRoom(uint64_t bytes, uint64_t budget) {
  // One fewer is spared than in Add, because the coming member takes that place. keep_ is at least
  // kKeep, so this cannot wrap.
  Evict(bytes, budget, keep_ - 1);
}

bool MemberCache::Add(const std::string& path, uint64_t budget) {
  uint64_t bytes = 0;
  if (!FileSize(path, bytes)) return false;
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.path == path; });
  if (it != entries_.end()) {
    it->bytes = bytes;
    it->lastUse = ++clock_;
  } else {
    entries_.push_back({path, bytes, ++clock_});
  }
  Evict(0, budget, keep_);
  return true;
}

}  // namespace tovrin
