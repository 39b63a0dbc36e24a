#include "music/music_player.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/random.h"
#include "content/media_list.h"
#include "content/saver_content.h"
#include "music/media_player.h"
#include "music/mpeg_player.h"
#include "music/music_lock.h"
#include "platform/paths.h"

namespace tovrin {

std::function<void(const std::string& path, bool mpeg)> OnMusicTrackStarted;

namespace {

std::unique_ptr<TMPEGPlayer> mpegPlayer;
std::unique_ptr<TMediaPlayer> mciPlayer;
std::function<void()> mpegEndHandler, mciEndHandler;
bool mciForMp3 = false;
// Counts the stops: an end handler queued before a stop is stale after it
// (the window closed, or the music was started afresh meanwhile).
uint64_t stopGeneration = 0;

// Runs `handler` from the event loop, after the event being delivered now
// has returned, unless the music was stopped in between.
void Defer(std::function<void()> handler) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !handler) return;
  uint64_t generation = stopGeneration;
  QMetaObject::invokeMethod(
      app,
      [generation, handler] {
        if (generation == stopGeneration) handler();
      },
      Qt::QueuedConnection);
}

// Players still there when the application object goes away are released
// then, while the multimedia backend still runs.
void ReleaseAtExit() {
  StopMusic(true);
  mpegPlayer.reset();
}

void RegisterReleaseAtExit() {
  static bool registered = false;
  if (registered || !QCoreApplication::instance()) return;
  registered = true;
  qAddPostRoutine(ReleaseAtExit);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string UpperExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return ext;
}

void Notify(const std::string& path, bool mpeg) {
  if (OnMusicTrackStarted) OnMusicTrackStarted(path, mpeg);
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

TMPEGPlayer* MpegPlayer() {
  return mpegPlayer.get();
}
TMediaPlayer* MciPlayer() {
  return mciPlayer.get();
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
  if (!IsFile(set.CurrentFile)) return;
  mciForMp3 = Saver().SaverSetting.MediaPlayerMp3;
  try {
    if (UpperExtension(set.CurrentFile) == ".MP3" && !mciForMp3) {
      PlayMpeg(set.CurrentFile);
    } else {
      PlayMci(set.CurrentFile);
    }
  } catch (...) {
  }
}

void PlayMpeg(const std::string& path) {
  try {
    if (!mpegPlayer) {
      RegisterReleaseAtExit();
      if (!mpegEndHandler) mpegEndHandler = [] { PlayFile(std::nullopt); };
      mpegPlayer = std::make_unique<TMPEGPlayer>();
      TMPEGPlayer& p = *mpegPlayer;
      p.Seekable = false;
      p.FromStream = false;
      p.SetPlayerPriority(TPlayPriority::Normal);
      p.UseTimer = true;
      p.SetTimerFreq(1000);
      p.AutoPlay = false;
      p.SetOutputDevice(TOutputDevice::wavemapper);
      p.StartPos = 0;
      p.EndPos = 0;
      p.PathToDLL.clear();
      std::function<void()> handler = mpegEndHandler;
      p.OnPlayEnd = [handler](TMPEGPlayer&) { Defer(handler); };
      p.LoadDecoder();
    }
    mpegPlayer->SetStreamName(path);
    mpegPlayer->OpenStream();
    mpegPlayer->StartPlay();
    Notify(path, true);
  } catch (...) {
  }
}

void StopMpeg(bool release) {
  if (!mpegPlayer) return;
  try {
    if (mpegPlayer->PlayerMode() == 3) {
      mpegPlayer->StopPlay();
      mpegPlayer->CloseStream();
    }
    if (release) mpegPlayer.reset();
  } catch (...) {
    // A player that cannot answer (no library) stays: MP3s stay silent.
  }
}

void PlayMci(const std::string& path) {
  try {
    if (!mciPlayer) {
      RegisterReleaseAtExit();
      if (!mciEndHandler) mciEndHandler = [] { PlayFile(std::nullopt); };
      mciPlayer = std::make_unique<TMediaPlayer>();
      std::function<void()> handler = mciEndHandler;
      mciPlayer->OnNotify = [handler] { Defer(handler); };
    }
    mciPlayer->Close();
    mciPlayer->SetFileName(path);
    mciPlayer->Open();
    mciPlayer->Play();
    Notify(path, false);
  } catch (...) {
  }
}

void StopMci(bool release) {
  if (!mciPlayer) return;
  try {
    if (mciPlayer->Playing()) {
      mciPlayer->Stop();
      mciPlayer->Close();
    }
    if (release) mciPlayer.reset();
  } catch (...) {
  }
}

void StopMusic(bool release) {
  ++stopGeneration;
  StopMpeg(release);
  StopMci(release);
  MusicSet().CurrentFile.clear();
}

void StartMusic() {
  SaverContent& saver = Saver();
  TSaverSetting& setting = saver.SaverSetting;
  if (!setting.PlayMusic || setting.Music.empty()) return;
  // Several savers may run at once (one per monitor under a daemon): the
  // first to start music plays it, the others stay silent.
  if (!HoldMusicLock(UserTempFolder())) return;
  try {
    StopMusic(true);
    std::vector<std::string>& music = setting.Music;
    if (saver.HasPayload) {
      ExtractDecoderLibrary(saver);
      mpegEndHandler = mciEndHandler = [] { StartMusic(); };
      const int32_t count = static_cast<int32_t>(music.size());
      int32_t& index = MusicIndex();
      if (setting.RandomMusic) {
        RandomizeFromClock();
        index = Random(count);
      } else {
        index = index + 1;
        if (index >= count) index = setting.LoopMusic ? 0 : -1;
      }
      if (index != -1) {
        std::string entry = music[index];  // the list itself stays as it is
        if (ResolveEntry(saver, entry)) PlayFile(entry);
      }
    } else {
      for (size_t i = music.size(); i-- > 0;) {
        if (!ResolveEntry(saver, music[i])) music.erase(music.begin() + static_cast<long>(i));
      }
      SetPlaylist(music, setting.RandomMusic, setting.LoopMusic);
      PlayFile(std::nullopt);
    }
  } catch (...) {
  }
}

}  // namespace tovrin
