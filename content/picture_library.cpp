// Listing design: one explicit stack of folders (no recursion, so a deep
// tree cannot overflow the thread's stack), each folder read whole with
// readdir, filtered on the name and the entry type the directory reports,
// sorted, then walked. Regular files cost no system call beyond readdir;
// only links and entries of unknown type are stat()ed, and each folder is
// opened once to learn its device and inode. Paths are built by
// concatenation rather than kept as open descriptors, so a deep tree never
// runs out of file descriptors.
#include "content/picture_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "base/counted_threads.h"
#include "base/random.h"

namespace tovrin {

namespace {

// Never destroyed: a listing left behind may still count itself out while
// the process ends.
CountedThreads& Listings() {
  static auto* listings = new CountedThreads;
  return *listings;
}

}  // namespace

int PictureLibrary::ListingsRunning() {
  return Listings().Running();
}

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// File systems whose "files" are kernel state, never pictures.
bool IsPseudoFileSystem(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x1cd1:      // devpts
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0xcafe4a11:  // bpf
      return true;
    default:
      return false;
  }
}

// File systems whose changes made elsewhere are not reported to a watch:
// network shares and user-space file systems (most shares on Linux).
bool IsRemoteFileSystem(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517b:      // SMB
    case 0xff534d42:  // CIFS
    case 0xfe534d42:  // SMB2
    case 0x65735546:  // FUSE (sshfs, rclone, ...)
    case 0x01021997:  // 9P
    case 0x00c36400:  // Ceph
    case 0x47504653:  // GPFS
    case 0x0bd00bd0:  // Lustre
    case 0x564c:      // NCP
    case 0x6b414653:  // AFS
      return true;
    default:
      return false;
  }
}

struct DirEntry {
  std::string name;
  unsigned char type;
};

struct Frame {
  std::string path;  // ends in "/"
  bool subfolders;
  std::vector<DirEntry> entries;
  size_t next = 0;
};

using FolderId = std::pair<dev_t, ino_t>;

// Folders beyond this many in one listing are not watched: each watch is
// kernel memory of the user's limited share.
constexpr size_t kMaxWatchedFolders = 4096;

class Scanner {
 public:
  Scanner(const ExtensionSet& extensions, const std::atomic<bool>& stop, const ScanSink& sink,
          uint64_t maxVisited, int watchFd = -1)
      : extensions_(extensions),
        stop_(stop),
        sink_(sink),
        maxVisited_(maxVisited),
        watchFd_(watchFd) {}

  void ScanRoot(const LibraryFolder& root) {
    if (root.path.empty() || root.path[0] != '/') return;
    std::string path = root.path;
    if (path.back() != '/') path += '/';
    std::vector<Frame> stack;
    if (auto frame = OpenFolder(path, root.subfolders)) stack.push_back(std::move(*frame));
    std::vector<std::string> batch;
    while (!stack.empty() && !Stopped()) {
      Frame& frame = stack.back();
      std::optional<Frame> child;
      while (frame.next < frame.entries.size() && !child && !Stopped()) {
        DirEntry& entry = frame.entries[frame.next++];
        ++visited_;
        unsigned char type = entry.type;
        if (type == DT_LNK || type == DT_UNKNOWN) {
          struct stat st {};
          if (stat((frame.path + entry.name).c_str(), &st) != 0) continue;
          type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG) {
          if (extensions_.Matches(entry.name)) batch.push_back(std::move(entry.name));
        } else if (type == DT_DIR && frame.subfolders) {
          child = OpenFolder(frame.path + entry.name + "/", true);
        }
      }
      if (!batch.empty()) {
        sink_(frame.path, batch);
        batch.clear();
      }
      if (child) {
        stack.push_back(std::move(*child));
      } else if (stack.back().next >= stack.back().entries.size()) {
        stack.pop_back();
      }
    }
  }

 private:
  bool Stopped() const {
    return stop_.load(std::memory_order_relaxed) || (maxVisited_ != 0 && visited_ >= maxVisited_);
  }

  // Reads one folder not seen before; nullopt when it is a second path to a
  // folder already listed, cannot be read, or is a pseudo file system.
  std::optional<Frame> OpenFolder(const std::string& path, bool subfolders) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
        !seen_.insert(FolderId{st.st_dev, st.st_ino}).second || IsPseudoFileSystem(fd)) {
      close(fd);
      return std::nullopt;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return std::nullopt;
    }
    // Watched before it is read, so that no change after the read is missed.
    // A file system without change reports (most network shares) takes no
    // watch; the library is listed anew now and then for those.
    if (watchFd_ >= 0) {
      constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
      if (watches_ >= kMaxWatchedFolders || IsRemoteFileSystem(dirfd(dir)) ||
          inotify_add_watch(watchFd_, path.c_str(), kChanges) < 0) {
        unwatched_ = true;
      } else {
        ++watches_;
      }
    }
    Frame frame{path, subfolders, {}, 0};
    while (const dirent* d = readdir(dir)) {
      if (d->d_name[0] == '.') continue;  // hidden, "." and ".."
      const unsigned char type = d->d_type;
      const bool candidate = type == DT_REG   ? extensions_.Matches(d->d_name)
                             : type == DT_DIR ? subfolders
                                              : (type == DT_LNK || type == DT_UNKNOWN) &&
                                                    (subfolders || extensions_.Matches(d->d_name));
      if (candidate) frame.entries.push_back({d->d_name, type});
      if ((++visited_ & 1023) == 0 && Stopped()) break;
    }
    closedir(dir);
    std::sort(frame.entries.begin(), frame.entries.end(), [](const DirEntry& a, const DirEntry& b) {
      return NaturalCompare(a.name, b.name) < 0;
    });
    return frame;
  }

  const ExtensionSet& extensions_;
  const std::atomic<bool>& stop_;
  const ScanSink& sink_;
  const uint64_t maxVisited_;
  const int watchFd_;  // inotify, or -1
  size_t watches_ = 0;

 public:
  // A folder was listed whose changes no watch reports.
  bool unwatched_ = false;

 private:
  uint64_t visited_ = 0;
  std::set<FolderId> seen_;
};

void ScanAll(const std::vector<LibraryFolder>& folders, const ExtensionSet& extensions,
             const std::atomic<bool>& stop, const ScanSink& sink, uint64_t maxVisited, int watchFd,
             bool* unwatched = nullptr) {
  if (extensions.Empty()) return;
  // One scanner for all roots: a folder named twice, or inside another
  // root already listed with its subfolders, is listed once.
  Scanner scanner(extensions, stop, sink, maxVisited, watchFd);
  for (const LibraryFolder& folder : folders) {
    if (stop.load()) break;
    scanner.ScanRoot(folder);
  }
  if (unwatched) *unwatched = scanner.unwatched_;
}

}  // namespace

int NaturalCompare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Compare the runs by value: skip leading zeros, then the longer run
      // is larger, then digit by digit.
      size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0') ++ai;
      while (bj < b.size() && b[bj] == '0') ++bj;
      size_t ae = ai, be = bj;
      while (ae < a.size() && IsDigit(a[ae])) ++ae;
      while (be < b.size() && IsDigit(b[be])) ++be;
      if (ae - ai != be - bj) return ae - ai < be - bj ? -1 : 1;
      for (size_t k = 0; k < ae - ai; ++k) {
        if (a[ai + k] != b[bj + k]) return a[ai + k] < b[bj + k] ? -1 : 1;
      }
      // Equal values: fewer leading zeros first.
      if (ai - i != bj - j) return ai - i < bj - j ? -1 : 1;
      i = ae;
      j = be;
      continue;
    }
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[j]));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

ExtensionSet::ExtensionSet(const std::vector<std::string>& extensions) {
  for (std::string ext : extensions) {
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (ext.empty()) continue;
    for (char& c : ext) c = LowerAscii(c);
    set_.insert(std::move(ext));
  }
}

bool ExtensionSet::Matches(std::string_view fileName) const {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= fileName.size()) return false;
  const std::string_view ext = fileName.substr(dot + 1);
  if (ext.size() > 15) return false;
  std::string lower(ext);
  for (char& c : lower) c = LowerAscii(c);
  return set_.count(lower) != 0;
}

void ScanFolders(const std::vector<LibraryFolder>& folders, const ExtensionSet& extensions,
                 const std::atomic<bool>& stop, const ScanSink& sink, uint64_t maxVisited) {
  ScanAll(folders, extensions, stop, sink, maxVisited, -1);
}

std::vector<std::string> ListFolders(const std::vector<LibraryFolder>& folders,
                                     const ExtensionSet& extensions, uint64_t maxVisited) {
  std::vector<std::string> paths;
  const std::atomic<bool> stop{false};
  ScanFolders(
      folders, extensions, stop,
      [&paths](const std::string& folder, std::vector<std::string>& names) {
        for (const std::string& name : names) paths.push_back(folder + name);
      },
      maxVisited);
  return paths;
}

// ---- PictureLibrary ---------------------------------------------------------
// Entries are stored compactly (a folder number and a slice of one text of
// names) so that a library of 100,000 pictures costs a few megabytes.
//
// Threads: the first listing appends to the list as it goes, so the show
// starts with the first picture found; a new listing is built aside and
// swapped in whole. Every listing and the watcher run on detached threads
// that own the state with the library, so a thread stuck in a file system
// that stopped answering holds up nobody: the library (and the program) can
// end without it.

struct PictureLibraryEntry {
  uint32_t folder;
  uint32_t nameOffset;
  uint32_t nameSize;
};

namespace {

struct Listing {
  std::vector<std::string> folders;
  std::vector<PictureLibraryEntry> entries;
  std::string names;
};

// Adds one folder's names; false when the library is full (its offsets are
// 32-bit).
bool AppendNames(Listing& listing, const std::string& folder,
                 const std::vector<std::string>& names) {
  std::vector<std::string>& folders = listing.folders;
  if (folders.empty() || folders.back() != folder) {
    if (folders.size() >= std::numeric_limits<uint32_t>::max()) return false;
    folders.push_back(folder);
  }
  const auto folderIndex = static_cast<uint32_t>(folders.size() - 1);
  for (const std::string& name : names) {
    if (listing.names.size() + name.size() > std::numeric_limits<uint32_t>::max()) return false;
    listing.entries.push_back({folderIndex, static_cast<uint32_t>(listing.names.size()),
                               static_cast<uint32_t>(name.size())});
    listing.names += name;
  }
  return true;
}

// Changes to a listed folder are gathered this long after the last one
// before the library is listed again (a copy of many pictures is one
// change).
constexpr auto kChangeSettleTime = std::chrono::seconds(2);
constexpr int kWatcherPollMs = 250;

}  // namespace

struct PictureLibrary::State {
  mutable std::mutex mutex;
  std::condition_variable doneChanged;
  Listing listing;
  std::atomic<size_t> count{0};
  std::atomic<bool> stop{false};
  bool done = true;
  bool started = false;
  uint64_t generation = 0;
  std::chrono::steady_clock::time_point listedAt{};
  // What Start was given, for the listings that follow.
  std::vector<LibraryFolder> roots;
  ExtensionSet extensions;
  uint64_t maxVisited = 0;
  // inotify, or -1; closed with the state, when the last thread using it
  // has let go.
  int watchFd = -1;
  // True while every listed folder is watched and no watch was lost since
  // (a folder deleted or unmounted, events dropped).
  bool changesWatched = false;
  ~State() {
    if (watchFd >= 0) close(watchFd);
  }
};

namespace {

using LibraryState = std::shared_ptr<PictureLibrary::State>;

void RunListing(const LibraryState& state, bool replace);

// Starts a listing unless one runs or the library was stopped.
bool StartListing(const LibraryState& state, bool replace,
                  std::optional<std::chrono::milliseconds> minAge = std::nullopt) {
  {
    std::lock_guard lock(state->mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!state->done || state->stop.load()) return false;
    if (minAge && now - state->listedAt < *minAge) return false;
    state->done = false;
    state->listedAt = now;
  }
  try {
    Listings().StartDetached([state, replace] { RunListing(state, replace); });
    return true;
  } catch (...) {
    std::lock_guard lock(state->mutex);
    state->done = true;
    return false;
  }
}

void RunListing(const LibraryState& state, bool replace) {
  Listing fresh;
  bool unwatched = true;
  ScanAll(
      state->roots, state->extensions, state->stop,
      [&state, &fresh, replace](const std::string& folder, std::vector<std::string>& names) {
        if (replace) {
          if (!AppendNames(fresh, folder, names)) state->stop = true;
          return;
        }
        std::lock_guard lock(state->mutex);
        if (!AppendNames(state->listing, folder, names)) state->stop = true;
        state->count.store(state->listing.entries.size(), std::memory_order_release);
      },
      state->maxVisited, state->watchFd, &unwatched);
  {
    std::lock_guard lock(state->mutex);
    // A listing cut short by Stop replaces nothing: it may have missed
    // whole folders.
    if (replace && !state->stop.load()) {
      state->listing = std::move(fresh);
      state->count.store(state->listing.entries.size(), std::memory_order_release);
      ++state->generation;
    }
    if (!state->stop.load()) state->changesWatched = state->watchFd >= 0 && !unwatched;
    state->done = true;
  }
  state->doneChanged.notify_all();
}

// Watches the listed folders and lists the library again once changes have
// settled. Ends soon after Stop.
void WatchFolders(const LibraryState& state) {
  bool changed = false;
  auto changedAt = std::chrono::steady_clock::time_point();
  while (!state->stop.load()) {
    pollfd p{state->watchFd, POLLIN, 0};
    if (poll(&p, 1, kWatcherPollMs) > 0 && (p.revents & POLLIN)) {
      alignas(inotify_event) char buffer[16384];
      ssize_t n;
      while ((n = read(state->watchFd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
          inotify_event event;
          std::memcpy(&event, buffer + at, sizeof event);
          if (event.mask & (IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW)) {
            std::lock_guard lock(state->mutex);
            state->changesWatched = false;
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
      }
      changed = true;
      changedAt = std::chrono::steady_clock::now();
    }
    if (changed && std::chrono::steady_clock::now() - changedAt >= kChangeSettleTime &&
        StartListing(state, true)) {
      changed = false;
    }
  }
}

}  // namespace

PictureLibrary::PictureLibrary() : state_(std::make_shared<State>()) {}

PictureLibrary::~PictureLibrary() {
  Stop();
}

void PictureLibrary::Append(const std::string& folder, const std::vector<std::string>& names) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  AppendNames(s.listing, folder, names);
  s.count.store(s.listing.entries.size(), std::memory_order_release);
}

void PictureLibrary::Start(std::vector<LibraryFolder> folders, ExtensionSet extensions,
                           uint64_t maxVisited, bool watch) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started || !state_->done) return;
    state_->started = true;
    state_->roots = std::move(folders);
    state_->extensions = std::move(extensions);
    state_->maxVisited = maxVisited;
    if (watch) state_->watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  if (!StartListing(state_, false) || state_->watchFd < 0) return;
  try {
    std::thread([state = state_] { WatchFolders(state); }).detach();
  } catch (...) {
    // No watcher: the show's own new listings still find changes.
  }
}

bool PictureLibrary::RelistIfOlder(std::chrono::milliseconds age) {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->started) return false;
  }
  return StartListing(state_, true, age);
}

bool PictureLibrary::ChangesWatched() const {
  std::lock_guard lock(state_->mutex);
  return state_->changesWatched;
}

uint64_t PictureLibrary::Generation() const {
  std::lock_guard lock(state_->mutex);
  return state_->generation;
}

int64_t PictureLibrary::Find(const std::string& path) const {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return -1;
  const std::string_view folder(path.data(), slash + 1);
  const std::string_view name = std::string_view(path).substr(slash + 1);
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  const Listing& l = s.listing;
  for (size_t i = 0; i < l.entries.size(); ++i) {
    const PictureLibraryEntry& e = l.entries[i];
    if (e.nameSize == name.size() && l.folders[e.folder] == folder &&
        std::string_view(l.names).substr(e.nameOffset, e.nameSize) == name) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

void PictureLibrary::Stop(std::chrono::milliseconds patience) {
  state_->stop = true;
  WaitDone(patience);
}

size_t PictureLibrary::Count() const {
  return state_->count.load(std::memory_order_acquire);
}

std::string PictureLibrary::At(size_t index) const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  const Listing& l = s.listing;
  if (index >= l.entries.size()) return {};
  const PictureLibraryEntry& e = l.entries[index];
  std::string path;
  path.reserve(l.folders[e.folder].size() + e.nameSize);
  path += l.folders[e.folder];
  path.append(l.names, e.nameOffset, e.nameSize);
  return path;
}

bool PictureLibrary::Done() const {
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

bool PictureLibrary::WaitDone(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->doneChanged.wait_for(lock, timeout, [this] { return state_->done; });
}

// ---- LibraryCursor -----------------------------------------------------------

int32_t RandomOtherIndex(int32_t n, int32_t current, const TakenElsewhere& taken) {
  int32_t draw = Random(n);
  if (n < 2) return draw;
  if (taken) {
    for (int redraws = 0; (draw == current || taken(draw)) && redraws < 300; ++redraws)
      draw = Random(n);
  }
  for (int redraws = 0; draw == current && redraws < 300; ++redraws) draw = Random(n);
  return draw;
}

int32_t LibraryCursor::Next(const PictureLibrary& library, int32_t current, uint8_t sequence,
                            const TakenElsewhere& taken) {
  const size_t count = std::min<size_t>(library.Count(), std::numeric_limits<int32_t>::max());
  if (count == 0) return -1;
  const auto n = static_cast<int32_t>(count);
  if (sequence == 0) return current < 0 || current >= n - 1 ? 0 : current + 1;
  if (sequence == 1) return RandomOtherIndex(n, current, taken);
  if (const uint64_t generation = library.Generation(); generation != generation_) {
    generation_ = generation;
    pool_.clear();
    seen_ = 0;
  }
  for (; seen_ < count; ++seen_) pool_.push_back(static_cast<uint32_t>(seen_));
  bool newRound = false;
  if (pool_.empty()) {
    for (size_t i = 0; i < count; ++i) pool_.push_back(static_cast<uint32_t>(i));
    newRound = true;
  }
  const auto size = static_cast<int32_t>(pool_.size());
  auto pick = static_cast<size_t>(Random(size));
  // A new round does not open with the picture that closed the last one.
  const auto opensWithLast = [&](size_t k) {
    return newRound && size > 1 && static_cast<int32_t>(pool_[k]) == current;
  };
  if (opensWithLast(pick)) pick = (pick + 1 + static_cast<size_t>(Random(size - 1))) % pool_.size();
  // Only near a round's end can another monitor have an entry of this round
  // on screen; a few more draws find a free one when there is one.
  for (int redraws = 0;
       taken && size > 1 && redraws < 16 && taken(static_cast<int32_t>(pool_[pick])); ++redraws) {
    const auto other = static_cast<size_t>(Random(size));
    if (!opensWithLast(other)) pick = other;
  }
  const uint32_t index = pool_[pick];
  pool_[pick] = pool_.back();
  pool_.pop_back();
  return static_cast<int32_t>(index);
}

std::vector<int32_t> LibraryCursor::Unshown(size_t n) const {
  std::vector<int32_t> out;
  if (pool_.empty()) return out;
  const auto size = static_cast<int32_t>(std::min<size_t>(pool_.size(), INT32_MAX));
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<int32_t>(pool_[Random(size)]));
  return out;
}

void LibraryCursor::MarkShown(int32_t index) {
  const auto it = std::find(pool_.begin(), pool_.end(), static_cast<uint32_t>(index));
  if (it == pool_.end()) return;
  *it = pool_.back();
  pool_.pop_back();
}

}  // namespace tovrin
