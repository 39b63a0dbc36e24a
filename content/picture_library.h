// The pictures (or music files) of a set of folders, listed on a worker
// thread while the show already runs.
//
//   Start ──> worker: ScanFolders ──> batches of file names ──> PictureLibrary
//                                                              ^  Count / At
//   main thread (runner) ───────────────────────────────────────┘  any time
//
// Scan rules:
// - Only names whose extension is in the ExtensionSet count (any letter
//   case); only regular files count: a FIFO, socket or device is never
//   listed, whatever its name, and nothing found is opened.
// - Names starting with "." (hidden files and folders) are left out.
// - Symbolic links are followed; every folder is entered at most once,
//   compared by device and inode, so a link loop or a second path to a
//   folder already listed is skipped. Pseudo file systems (/proc, /sys and
//   their kin) are never entered.
// - Files come in path order, each folder's entries in natural order
//   (NaturalCompare), a subfolder's files at the place of its name.
// - A folder that is missing, is a file, cannot be read or disappears while
//   being listed is skipped; nothing is reported.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tovrin {

// A folder of the library and whether its subfolders count.
struct LibraryFolder {
  std::string path;  // absolute; a trailing "/" is optional
  bool subfolders = true;
  bool operator==(const LibraryFolder&) const = default;
};

// Natural order: runs of digits compare by their value ("img2" before
// "img10"), other bytes without regard to ASCII letter case; names equal by
// these rules are ordered by their bytes. Negative, zero or positive.
int NaturalCompare(std::string_view a, std::string_view b);

// File-name extensions, compared without regard to ASCII letter case.
class ExtensionSet {
 public:
  ExtensionSet() = default;
  // Extensions with or without their leading dot.
  explicit ExtensionSet(const std::vector<std::string>& extensions);
  bool Matches(std::string_view fileName) const;
  bool Empty() const { return set_.empty(); }

 private:
  std::unordered_set<std::string> set_;
};

// Receives the files of one folder (path ending in "/") found between two
// subfolders, in order. The names may be moved from.
using ScanSink = std::function<void(const std::string& folder, std::vector<std::string>& names)>;

// Lists the folders in the given order by the rules above, calling `sink`
// as files are found. Stops early when `stop` becomes true or after
// `maxVisited` directory entries were looked at (0: no limit).
void ScanFolders(const std::vector<LibraryFolder>& folders, const ExtensionSet& extensions,
                 const std::atomic<bool>& stop, const ScanSink& sink, uint64_t maxVisited = 0);

// The whole listing as full paths, at once (for short lists such as the
// music folders; bounded by `maxVisited`).
std::vector<std::string> ListFolders(const std::vector<LibraryFolder>& folders,
                                     const ExtensionSet& extensions, uint64_t maxVisited);

// A list that grows while a worker thread scans. Count and At are safe from
// any thread at any time; entries never move or change once listed, until
// the library is listed anew (Relist), which replaces the whole list at once
// when the new listing is complete and counts a new Generation.
//
// Folders change while a show runs (pictures added or deleted, a share
// remounted, a USB disk plugged in again): where the file system reports
// changes (inotify), a change to a listed folder lists the library anew a
// few seconds later; elsewhere the show asks for a new listing from time to
// time (RelistIfOlder).
class PictureLibrary {
 public:
  PictureLibrary();
  PictureLibrary(const PictureLibrary&) = delete;
  PictureLibrary& operator=(const PictureLibrary&) = delete;
  // Stops the scan (see Stop).
  ~PictureLibrary();

  // Starts listing on a worker thread. Once only. At most `maxVisited`
  // directory entries are looked at (0: no limit). With `watch`, listed
  // folders are watched for changes where the file system allows.
  void Start(std::vector<LibraryFolder> folders, ExtensionSet extensions, uint64_t maxVisited = 0,
             bool watch = false);

  // Lists the folders again on a worker unless a listing runs, or the last
  // one started less than `age` ago; true when a new listing started.
  bool RelistIfOlder(std::chrono::milliseconds age);
  // Counts the complete listings that replaced the list (0 for the first).
  uint64_t Generation() const;
  // True when every folder of the last complete listing is watched (local
  // file systems) and no watch was lost since: the list then follows every
  // change by itself, and listing it anew finds nothing more.
  bool ChangesWatched() const;
  // The index of `path` in the list, or -1.
  int64_t Find(const std::string& path) const;

  // Asks the worker to stop and waits for it for at most `patience`; a
  // worker stuck in the file system (a dead network mount) is then left to
  // end on its own, owning what it uses, so that the program can still end.
  void Stop(std::chrono::milliseconds patience = std::chrono::milliseconds(2000));

  size_t Count() const;
  // The full path of entry `index`; "" when out of range.
  std::string At(size_t index) const;
  // True once the scan has ended (or was never started).
  bool Done() const;
  // Listing threads of every library of the process still running (one
  // stuck on a share that stopped answering never ends).
  static int ListingsRunning();
  // Waits until Done or `timeout`; true when done.
  bool WaitDone(std::chrono::milliseconds timeout) const;

  // Appends one folder's files (what the worker does), for tests.
  void Append(const std::string& folder, const std::vector<std::string>& names);

  struct State;  // shared with the listing threads; defined in the source

 private:
  std::shared_ptr<State> state_;
};

// Entries another monitor's show has on screen or is about to show; empty
// when there is no other show.
using TakenElsewhere = std::function<bool(int32_t)>;

// A random index below n (n > 0) from the process-wide generator: not
// `current` again while there are two or more, and, where a free one turns
// up within 300 draws, none that `taken` names. Without `taken` it draws
// exactly as a single show always has.
int32_t RandomOtherIndex(int32_t n, int32_t current, const TakenElsewhere& taken = {});

// Walks a growing library in a sequence order, one per show window (or one
// shared by the shows of several monitors).
class LibraryCursor {
 public:
  // The index to show after `current` (-1 before the first), or -1 while the
  // library is empty. 0 "In Order": the next entry, wrapping to 0 after the
  // last one listed so far. 1 "Shuffle": RandomOtherIndex. 2 "Intelligent
  // Random" (and any other value): a random entry not yet shown in this
  // round, entries listed later joining the round, and while the round
  // holds others, not one `taken` names; a new round starts when every
  // entry was shown, or when the library was listed anew. Draws from the
  // process-wide generator.
  int32_t Next(const PictureLibrary& library, int32_t current, uint8_t sequence,
               const TakenElsewhere& taken = {});
  // "Intelligent Random" only, after Next: up to `n` entries of the round
  // not yet shown, drawn at random (duplicates possible); and an entry
  // taken out of the round as if Next had returned it (a picture shown
  // beside another).
  std::vector<int32_t> Unshown(size_t n) const;
  void MarkShown(int32_t index);

 private:
  std::vector<uint32_t> pool_;  // not yet shown in this round
  size_t seen_ = 0;             // entries that have joined a round
  uint64_t generation_ = 0;     // of the listing the round is of
};

}  // namespace tovrin
