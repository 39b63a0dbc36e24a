// The music's workers: everything of the music that may block, each job on a
// detached thread of its own, reporting back through a callback that the
// playlist (music_player.cpp) turns into a call on the main thread.
//
//   main thread                    worker
//   StartMusic ─ TPrepareJob ────► music lock, decoder library extracted,
//                                  entries resolved (stat, payload) ─► done
//   next file  ─ TTrackJob ──────► entry resolved (payload), file opened,
//                                  output opened (≤ 2 s), Started,
//                                  played to the end, output closed, Ended
//   stop       ─ Stop() ─────────► noticed between two waits or chunks
//
// A job that is stopped reports nothing more and ends at its next chance. A
// job stuck in the kernel (a share that stopped answering, a sound server
// that never answers) is never waited for: it is left behind, and nothing it
// uses goes away under it (it holds its own references; what is process-wide
// is never destroyed).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "content/worker_content.h"
#include "music/audio_output.h"

namespace tovrin {

// The workers' copy of the saver's content (content/worker_content.h).
using TMusicContent = WorkerContent;

struct TPrepared {
  bool Locked = false;             // this process plays the music (music_lock.h)
  std::vector<std::string> Music;  // the entries, resolved when asked, unusable ones left out
};

// Takes the music lock; with a payload extracts the saver's decoder library;
// with `resolve` resolves every entry. `done` runs on the worker. Throws
// std::system_error when no thread can be had.
void StartPreparing(std::shared_ptr<TMusicContent> content, std::vector<std::string> entries,
                    bool resolve, std::function<void(TPrepared)> done);

enum class TTrackEvent {
  Started,       // the file plays: the output is open
  Ended,         // played to its end (or as far as it decodes), output closed
  FileFailed,    // the entry does not resolve, or the file does not play
  OutputFailed,  // no audio output opened within the deadline
};

// One music file played on a thread of its own.
class TTrackJob {
 public:
  // Set before Start; read-only afterwards.
  uint64_t Id = 0;
  std::string Entry;
  bool Resolve = false;  // Entry is a list entry to resolve (a packaged saver's)
  bool Mpeg = false;     // TMPEGPlayer, else TMediaPlayer
  std::shared_ptr<TMusicContent> Content;
  TAudioTarget Target;
  // Called on the worker with the resolved path; not after Stop.
  std::function<void(TTrackEvent, const std::string& path)> Report;

  // Starts the thread (the job keeps itself alive while it runs). Throws
  // std::system_error when no thread can be had.
  static void Start(std::shared_ptr<TTrackJob> job);
  // Asks the job to end; returns at once.
  void Stop();
  bool Stopping() const { return stop_.load(); }

 private:
  void Run();
  void Tell(TTrackEvent event, const std::string& path);
  void PlayMpeg(const std::string& path);
  void PlayMedia(const std::string& path);
  // Waits up to `ms`; true when stopped.
  bool WaitForStop(int ms);

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
};

// Music workers still running, their output openers included: a process
// that ends while one is left ends without waiting for it (and without the
// destructors of what it may still use).
int MusicWorkersRunning();

}  // namespace tovrin
