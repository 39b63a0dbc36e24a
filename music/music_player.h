// The background music of a full-screen run: the playlist and the choice of
// player for each file.
//
// The full-screen window calls StartMusic when it shows and StopMusic(true)
// when it closes. MP3 files (".mp3" in any case) play through TMPEGPlayer
// unless the setting MediaPlayerMp3 is on; every other file through
// TMediaPlayer.
//
// A saver under test resolves its whole music list once, drops the entries
// that do not resolve, and plays the list on the same player objects: in
// order (once, or forever with LoopMusic) or at random (count picks, or
// forever with LoopMusic). A packaged saver plays one entry per StartMusic,
// chosen by MusicIndex (next in order, or at random forever); when it ends,
// StartMusic runs again and creates fresh players.
//
// End handlers run from the main thread's event loop after the player's own
// event has returned, since they may destroy the very player that raised it.
//
// No error of the music reaches the caller: a file that is missing or cannot
// be played ends the music until the next StartMusic. Main thread only; the
// players need a Qt event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {

class TMPEGPlayer;
class TMediaPlayer;

struct TMyMusicSet {
  std::unique_ptr<std::vector<std::string>> Playlist;  // created on first use
  bool RandomOrder = false;
  bool LoopList = false;
  std::string CurrentFile;    // the file being played, or ""
  int32_t CurrentIndex = -1;  // into Playlist, -1 = none
  int32_t PickCount = -1;     // random picks so far, -1 = none
};

// The music unit's process-wide state.
TMyMusicSet& MusicSet();
// The index of the last music-list entry started on a packaged saver; -1 at
// program start.
int32_t& MusicIndex();

// Starts the background music of Saver() (see above). Does nothing when
// PlayMusic is off or the music list is empty.
void StartMusic();
// Stops both players; with `release` destroys them.
void StopMusic(bool release);
// Plays `name`, clearing the playlist; without a name, the playlist's next
// file. A file that does not exist plays nothing.
void PlayFile(const std::optional<std::string>& name);
// Sets CurrentFile (and CurrentIndex, PickCount) to the playlist's next file,
// or "" at the end.
void NextTrack();
void SetPlaylist(const std::vector<std::string>& list, bool random, bool loop);

void PlayMpeg(const std::string& path);
void StopMpeg(bool release);
void PlayMci(const std::string& path);
void StopMci(bool release);

// The current players (null when none), for the window and for tests.
TMPEGPlayer* MpegPlayer();
TMediaPlayer* MciPlayer();

// Called after a file was handed to a player without error ("mpeg" tells
// which); for diagnostics and tests. Empty by default.
extern std::function<void(const std::string& path, bool mpeg)> OnMusicTrackStarted;

}  // namespace tovrin
