// The members a run has extracted into its working folder, so that the
// folder holds at most a budget of them.
//
// The working folder lives in the user's runtime folder, which is usually a
// small memory-backed file system shared with other programs; a saver of a
// few gigabytes must not fill it. Members are therefore kept within a budget
// (WorkFolderBudget), least recently used first out; the two used last (the
// picture on screen and the one being prepared) always stay, whatever their
// size.
//
// Only files this run extracted and recorded are reused: a file found in the
// folder without a record, or whose size changed since, is extracted again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tovrin {

// min(256 MiB, 5 % of the size of the file system holding `folder`); 256 MiB
// when the file system cannot be asked.
uint64_t WorkFolderBudget(const std::string& folder);

class MemberCache {
 public:
  // How many of the most recently used members never leave.
  static constexpr size_t kKeep = 2;
  // Several shows at once (one per monitor) each have a picture on screen
  // and one being prepared: `shows` times kKeep never leave.
  void SetShows(size_t shows) { keep_ = kKeep * std::max<size_t>(shows, 1); }

  // True when `path` was recorded and still is a regular file of its
  // recorded size; it then counts as used now. A record whose file is gone or
  // changed is forgotten (and the file deleted).
  bool Use(const std::string& path);

  // Before extracting about `bytes` more: deletes least recently used
  // members (all but the one used last) until they and `bytes` fit in
  // `budget`.
  void MakeRoom(uint64_t bytes, uint64_t budget);

  // Records `path`, just extracted, as used now, then deletes least recently
  // used members (all but the kKeep used last) until the rest fit in
  // `budget`. False when the file is not there.
  bool Add(const std::string& path, uint64_t budget);

  // Forgets every record (the files stay).
  void Forget() { entries_.clear(); }

  // The bytes of the recorded members.
  uint64_t Bytes() const;
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string path;
    uint64_t bytes = 0;
    uint64_t lastUse = 0;
  };
  // Deletes the least recently used entries, sparing the `spare` used last,
  // until Bytes() + `extra` <= `budget`.
  void Evict(uint64_t extra, uint64_t budget, size_t spare);

  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
  size_t keep_ = kKeep;
};

}  // namespace tovrin
