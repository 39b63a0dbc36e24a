#include "music/music_tracks.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "base/counted_threads.h"
#include "content/media_list.h"
#include "music/media_player.h"
#include "music/mpeg_player.h"
#include "music/music_lock.h"
#include "platform/paths.h"

namespace tovrin {
namespace {

// Never destroyed: a worker left behind may still count itself out while
// the process ends.
CountedThreads& Workers() {
  static auto* workers = new CountedThreads;
  return *workers;
}

// The MPEG library plays one stream per process, and a component closes
// whatever stream is open when it goes: one MPEG job at a time holds the
// slot. Never destroyed: a job left behind may still hold it when the
// process ends.
struct MpegSlot {
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;
};
MpegSlot& TheMpegSlot() {
  static auto* slot = new MpegSlot;
  return *slot;
}

// Holds the slot while it lives, once Take has returned true.
class MpegSlotHold {
 public:
  // Waits for the slot; false when `stop` turned true first.
  bool Take(const std::atomic<bool>& stop) {
    MpegSlot& slot = TheMpegSlot();
    std::unique_lock lock(slot.mutex);
    while (slot.taken) {
      if (stop) return false;
      slot.freed.wait_for(lock, std::chrono::milliseconds(100));
    }
    slot.taken = held_ = true;
    return true;
  }
  ~MpegSlotHold() {
    if (!held_) return;
    MpegSlot& slot = TheMpegSlot();
    {
      std::lock_guard lock(slot.mutex);
      slot.taken = false;
    }
    slot.freed.notify_all();
  }

 private:
  bool held_ = false;
};

// How often a playing MPEG job asks the library whether its stream ended.
constexpr int kMpegPollMs = 25;

// Runs `body` on a detached thread, counted while it runs.
template <typename F>
void Detach(F body) {
  Workers().StartDetached(std::move(body));
}

}  // namespace

void StartPreparing(std::shared_ptr<TMusicContent> content, std::vector<std::string> entries,
                    bool resolve, std::function<void(TPrepared)> done) {
  Detach([content, entries = std::move(entries), resolve, done = std::move(done)]() mutable {
    TPrepared prepared;
    // Several savers may run at once (one per monitor under a daemon): the
    // first to start music plays it, the others stay silent.
    prepared.Locked = HoldMusicLock(UserTempFolder());
    if (prepared.Locked) {
      std::lock_guard lock(content->Mutex);
      content->OpenProgramFile();
      if (content->Saver.HasPayload) ExtractDecoderLibrary(content->Saver);
      for (std::string& entry : entries) {
        if (!resolve || ResolveEntry(content->Saver, entry))
          prepared.Music.push_back(std::move(entry));
      }
    }
    done(std::move(prepared));
  });
}

void TTrackJob::Start(std::shared_ptr<TTrackJob> job) {
  Detach([job] { job->Run(); });
}

void TTrackJob::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool TTrackJob::WaitForStop(int ms) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void TTrackJob::Tell(TTrackEvent event, const std::string& path) {
  if (!stop_ && Report) Report(event, path);
}

void TTrackJob::Run() {
  std::string path = Entry;
  if (Resolve) {
    std::lock_guard lock(Content->Mutex);
    Content->OpenProgramFile();
    if (!ResolveEntry(Content->Saver, path)) {
      Tell(TTrackEvent::FileFailed, path);
      return;
    }
  }
  if (stop_) return;
  if (Mpeg) {
    PlayMpeg(path);
  } else {
    PlayMedia(path);
  }
}

void TTrackJob::PlayMpeg(const std::string& path) {
  MpegSlotHold slot;
  if (!slot.Take(stop_)) return;
  TMPEGPlayer p;  // its destructor closes a stream left open
  p.Seekable = false;
  p.FromStream = false;
  p.SetPlayerPriority(TPlayPriority::Normal);
  p.UseTimer = false;  // this thread polls below; it has no event loop
  p.AutoPlay = false;
  p.StartPos = 0;
  p.EndPos = 0;
  if (!Target.WavFile.empty()) p.SetOutFilename(Target.WavFile);
  p.SetOutputDevice(Target.WavFile.empty() ? TOutputDevice::wavemapper : TOutputDevice::pcmfile);
  try {
    p.LoadDecoder(Content->Saver);
    p.SetStreamName(path);
    p.OpenStream();
  } catch (const TMPEGError&) {
    // No library, or a file that is not MPEG audio: either way this file
    // does not play, and another may.
    Tell(TTrackEvent::FileFailed, path);
    return;
  }
  if (stop_) return;
  try {
    p.StartPlay();
  } catch (const TMPEGError& e) {
    Tell(e.ErrorCode == 5 ? TTrackEvent::OutputFailed : TTrackEvent::FileFailed, path);
    return;
  }
  Tell(TTrackEvent::Started, path);
  for (;;) {
    if (WaitForStop(kMpegPollMs)) break;
    int mode = 4;
    try {
      mode = p.PlayerMode();
    } catch (const TMPEGError&) {
    }
    // Playing (3) or paused (2) goes on; ended (4) also when the stream or
    // the output failed mid-way.
    if (mode != 3 && mode != 2) break;
  }
  try {
    p.CloseStream();
  } catch (const TMPEGError&) {
  }
  Tell(TTrackEvent::Ended, path);
}

void TTrackJob::PlayMedia(const std::string& path) {
  TMediaPlayer player;
  if (!player.Open(path)) {
    Tell(TTrackEvent::FileFailed, path);
    return;
  }
  if (stop_) return;
  std::unique_ptr<TAudioOutput> output =
      TAudioOutput::Open(Target, player.Rate(), player.Channels(), kOutputOpenDeadline, &stop_);
  if (!output) {
    Tell(TTrackEvent::OutputFailed, path);
    return;
  }
  Tell(TTrackEvent::Started, path);
  if (player.Play(*output, stop_) == TMediaPlayer::TPlayEnd::Stopped) return;
  output.reset();
  Tell(TTrackEvent::Ended, path);
}

int MusicWorkersRunning() {
  return Workers().Running() + AudioOpenersRunning();
}

}  // namespace tovrin
