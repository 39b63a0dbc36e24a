// The playlist's state machine, on the main thread. Workers report through
// the mailbox; a report counts only while its job is still the current one
// (each job and each preparation has a number), so whatever a stopped or
// superseded worker says later is dropped.
//
//   StartMusic ─► Preparing ─prepared─► Playing ─Ended────────► Playing (next)
//                    │                     ├─FileFailed────────► Playing (next)
//                    │                     │   (a pass of them ─► Resting ─► next)
//                    │                     ├─OutputFailed──────► Resting ─► same file
//                    │                     └─end of the list───► Ended
//                    └─lock held elsewhere─► Silent
//   StopMusic ─► Stopped (release: Idle, the list forgotten)
#include "music/music_player.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/random.h"
#include "content/saver_content.h"
#include "content/text_util.h"
#include "music/music_tracks.h"

namespace tovrin {

std::function<void(const std::string& path, bool mpeg)> OnMusicTrackStarted;
std::function<void(const std::string& path, bool mpeg)> OnMusicTrackFailed;

TMusicTuning& MusicTuning() {
  static TMusicTuning tuning;
  return tuning;
}

namespace {

// Receives the workers' reports on the main thread. It goes with the
// application object; a worker that reports later reports to nobody.
QObject* mailbox = nullptr;
std::mutex& MailboxMutex() {
  static auto* mutex = new std::mutex;  // workers may outlive every static
  return *mutex;
}

void PostToMain(std::function<void()> call) {
  std::lock_guard lock(MailboxMutex());
  if (mailbox) QMetaObject::invokeMethod(mailbox, std::move(call), Qt::QueuedConnection);
}

enum class Phase { Idle, Preparing, Playing, Resting, Ended, Stopped, Silent };

// What StartMusic set up, until StopMusic(true).
struct Session {
  bool active = false;
  bool packaged = false;
  std::vector<std::string> source;  // the music list as StartMusic found it
  bool random = false;
  bool loop = false;
  bool prepared = false;  // its preparation has come back
  std::shared_ptr<TMusicContent> content;
};

Session session;
Phase phase = Phase::Idle;
std::shared_ptr<TTrackJob> current;  // the file being started or played
bool currentStarted = false;
uint64_t serial = 0;         // numbers preparations and jobs
uint64_t preparing = 0;      // the preparation awaited; 0 when none
int failuresInRow = 0;       // files that did not play since the last that did
bool restForOutput = false;  // the rest ends with the same file again
QTimer* restTimer = nullptr;

void ReleaseAtExit() {
  StopMusic(true);
  std::lock_guard lock(MailboxMutex());
  delete mailbox;  // and the rest timer, its child
  mailbox = nullptr;
  restTimer = nullptr;
}

void Continue();
void PlayAgain();

bool EnsureMailbox() {
  if (mailbox) return true;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  // Released while the application object still exists.
  qAddPostRoutine(ReleaseAtExit);
  auto* box = new QObject;
  restTimer = new QTimer(box);
  restTimer->setSingleShot(true);
  // A coarse timer may fire 5 % early: "at most once a minute" is a promise.
  restTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(restTimer, &QTimer::timeout, [] {
    if (phase != Phase::Resting) return;
    if (restForOutput) {
      PlayAgain();
    } else {
      Continue();
    }
  });
  std::lock_guard lock(MailboxMutex());
  mailbox = box;
  return true;
}

std::string UpperExtension(const std::string& entry) {
  std::string ext = std::filesystem::path(std::string(FileNamePart(entry))).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return ext;
}

std::shared_ptr<TMusicContent> Content() {
  if (!session.content) session.content = CopyForWorkers(Saver());
  return session.content;
}

void StopCurrent() {
  if (current) current->Stop();
  current.reset();
  currentStarted = false;
}

void Rest(bool forOutput) {
  phase = Phase::Resting;
  restForOutput = forOutput;
  if (restTimer) restTimer->start(MusicTuning().RetryDelay);
}

// How many failures in a row make one pass over the list.
int PassSize() {
  if (session.active && session.packaged) return std::max<int>(1, session.source.size());
  const TMyMusicSet& set = MusicSet();
  return set.Playlist ? std::max<int>(1, set.Playlist->size()) : 1;
}

void OnFileFailed() {
  TMyMusicSet& set = MusicSet();
  const bool packaged = session.active && session.packaged;
  if (!packaged && set.RandomOrder && !set.LoopList && set.PickCount >= 0) --set.PickCount;
  if (++failuresInRow >= PassSize()) {
    failuresInRow = 0;
    Rest(false);
  } else {
    Continue();
  }
}

void OnTrackEvent(uint64_t id, TTrackEvent event, const std::string& path) {
  if (!current || current->Id != id) return;  // stopped or superseded meanwhile
  const bool mpeg = current->Mpeg;
  switch (event) {
    case TTrackEvent::Started:
      currentStarted = true;
      failuresInRow = 0;
      if (OnMusicTrackStarted) OnMusicTrackStarted(path, mpeg);
      return;
    case TTrackEvent::Ended:
      current.reset();
      currentStarted = false;
      Continue();
      return;
    case TTrackEvent::FileFailed:
    case TTrackEvent::OutputFailed:
      current.reset();
      currentStarted = false;
      if (OnMusicTrackFailed) OnMusicTrackFailed(path, mpeg);
      if (event == TTrackEvent::OutputFailed) {
        Rest(true);
      } else {
        OnFileFailed();
      }
      return;
  }
}

// Starts `entry` on a worker, through the MPEG player when `mpeg`.
void PlayTrack(const std::string& entry, bool resolve, bool mpeg) {
  StopCurrent();
  if (restTimer) restTimer->stop();
  if (!EnsureMailbox()) return;
  auto job = std::make_shared<TTrackJob>();
  const uint64_t id = job->Id = ++serial;
  job->Entry = entry;
  job->Resolve = resolve;
  job->Mpeg = mpeg;
  job->Content = Content();
  if (const std::string& folder = MusicTuning().OutputFolder; !folder.empty()) {
    job->Target.WavFile =
        folder + "/" + std::to_string(id) + "-" + std::string(FileNamePart(entry)) + ".wav";
  }
  job->Report = [id](TTrackEvent event, const std::string& path) {
    PostToMain([id, event, path] { OnTrackEvent(id, event, path); });
  };
  current = job;
  phase = Phase::Playing;
  try {
    TTrackJob::Start(job);
  } catch (const std::system_error&) {
    // No thread to be had now: as if no output opened, tried again later.
    OnTrackEvent(id, TTrackEvent::OutputFailed, entry);
  }
}

void PlayEntry(const std::string& entry, bool resolve) {
  PlayTrack(entry, resolve,
            UpperExtension(entry) == ".MP3" && !Saver().SaverSetting.MediaPlayerMp3);
}

void PlayPackagedNext() {
  const int32_t count = static_cast<int32_t>(session.source.size());
  int32_t& index = MusicIndex();
  if (session.random) {
    RandomizeFromClock();
    index = Random(count);
  } else {
    index = index + 1;
    if (index >= count) index = session.loop ? 0 : -1;
  }
  if (index < 0 || index >= count) {
    index = -1;
    MusicSet().CurrentFile.clear();
    phase = Phase::Ended;
    return;
  }
  MusicSet().CurrentFile = session.source[index];
  PlayEntry(session.source[index], true);
}

// The next file of the list, or the end.
void Continue() {
  if (session.active && session.packaged) {
    PlayPackagedNext();
  } else {
    PlayFile(std::nullopt);
  }
}

// The file that found no output, once more.
void PlayAgain() {
  if (session.active && session.packaged) {
    const int32_t index = MusicIndex();
    if (index >= 0 && index < static_cast<int32_t>(session.source.size())) {
      PlayEntry(session.source[index], true);
      return;
    }
  } else if (!MusicSet().CurrentFile.empty()) {
    PlayEntry(MusicSet().CurrentFile, false);
    return;
  }
  Continue();
}

void OnPrepared(uint64_t id, TPrepared prepared) {
  if (id != preparing) return;
  preparing = 0;
  session.prepared = true;
  if (!prepared.Locked) {
    phase = Phase::Silent;
    return;
  }
  if (!session.packaged) {
    TMyMusicSet& set = MusicSet();
    const std::string playing = current ? set.CurrentFile : std::string();
    SetPlaylist(prepared.Music, session.random, session.loop);
    if (current) {
      // A later list while a file plays: it plays on, the next comes from
      // the new list.
      set.CurrentFile = playing;
      const auto at = std::find(set.Playlist->begin(), set.Playlist->end(), playing);
      set.CurrentIndex =
          at == set.Playlist->end() ? -1 : static_cast<int32_t>(at - set.Playlist->begin());
      if (set.RandomOrder) set.PickCount = 0;
      return;
    }
  } else if (current) {
    return;
  }
  if (phase == Phase::Resting && restForOutput) return;
  failuresInRow = 0;
  Continue();
}

void Prepare() {
  const uint64_t id = preparing = ++serial;
  try {
    StartPreparing(session.content, session.source, !session.packaged, [id](TPrepared prepared) {
      PostToMain(
          [id, prepared = std::move(prepared)]() mutable { OnPrepared(id, std::move(prepared)); });
    });
  } catch (const std::system_error&) {
    // No thread to be had: no music this time.
    preparing = 0;
    if (!current) phase = Phase::Silent;
  }
}

}  // namespace

TMyMusicSet& MusicSet() {
  static TMyMusicSet set;
  return set;
}

int32_t& MusicIndex() {
  static int32_t index = -1;
  return index;
}

bool MusicPlaying() {
  return current && currentStarted;
}

void SetPlaylist(const std::vector<std::string>& list, bool random, bool loop) {
  TMyMusicSet& set = MusicSet();
  if (!set.Playlist) set.Playlist = std::make_unique<std::vector<std::string>>();
  *set.Playlist = list;
  set.RandomOrder = random;
  set.LoopList = loop;
  RandomizeFromClock();
  set.CurrentFile.clear();
  set.CurrentIndex = -1;
  set.PickCount = -1;
}

void NextTrack() {
  TMyMusicSet& set = MusicSet();
  set.CurrentFile.clear();
  if (!set.Playlist || set.Playlist->empty()) return;
  const int32_t count = static_cast<int32_t>(set.Playlist->size());
  if (set.RandomOrder) {
    ++set.PickCount;
    if (set.LoopList) {
      set.CurrentIndex = Random(count);
    } else {
      set.CurrentIndex = set.PickCount >= count ? -1 : Random(count);
    }
  } else {
    set.CurrentIndex = set.CurrentIndex == -1 ? 0 : set.CurrentIndex + 1;
    if (set.CurrentIndex >= count) set.CurrentIndex = set.LoopList ? 0 : -1;
  }
  if (set.CurrentIndex == -1) {
    set.CurrentFile.clear();
    set.PickCount = -1;
  } else {
    set.CurrentFile = (*set.Playlist)[set.CurrentIndex];
  }
}

void PlayFile(const std::optional<std::string>& name) {
  TMyMusicSet& set = MusicSet();
  if (name) {
    set.CurrentFile = *name;
    if (set.Playlist) set.Playlist->clear();
  } else {
    NextTrack();
  }
  if (set.CurrentFile.empty()) {
    StopCurrent();
    phase = Phase::Ended;
    return;
  }
  PlayEntry(set.CurrentFile, false);
}

void PlayMpeg(const std::string& path) {
  PlayTrack(path, false, true);
}

void PlayMci(const std::string& path) {
  PlayTrack(path, false, false);
}

void StopMusic(bool release) {
  StopCurrent();
  preparing = 0;
  if (restTimer) restTimer->stop();
  failuresInRow = 0;
  MusicSet().CurrentFile.clear();
  // Music that had played out or was never ours stays so.
  if (phase != Phase::Ended && phase != Phase::Silent)
    phase = session.active ? Phase::Stopped : Phase::Idle;
  if (release) {
    session = Session{};
    phase = Phase::Idle;
  }
}

void StartMusic() {
  SaverContent& saver = Saver();
  const TSaverSetting& setting = saver.SaverSetting;
  if (!setting.PlayMusic || setting.Music.empty() || !EnsureMailbox()) return;
  if (session.active && session.source == setting.Music && session.random == setting.RandomMusic &&
      session.loop == setting.LoopMusic) {
    // The same music again: it goes on as it is; after StopMusic(false)
    // with the next file (or with its preparation, when that was stopped).
    if (phase == Phase::Stopped) {
      if (session.prepared) {
        Continue();
      } else {
        phase = Phase::Preparing;
        Prepare();
      }
    }
    return;
  }
  if (!session.active) {
    session = Session{};
    session.content = CopyForWorkers(saver);
    session.packaged = saver.HasPayload;
    session.active = true;
    phase = Phase::Preparing;
  }
  session.source = setting.Music;
  session.random = setting.RandomMusic;
  session.loop = setting.LoopMusic;
  Prepare();
}

}  // namespace tovrin
