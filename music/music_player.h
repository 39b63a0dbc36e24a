// The background music of a full-screen run: the playlist and the choice of
// player for each file.
//
// The full-screen window calls StartMusic when it shows and StopMusic(true)
// when it closes. MP3 files (".mp3" in any case) play through TMPEGPlayer
// unless the setting MediaPlayerMp3 is on; every other file through
// TMediaPlayer.
//
// The main thread only decides. Taking the music lock, extracting the
// decoder library, resolving entries, opening files and audio outputs and
// playing happen on workers (music_tracks.h), whose reports come back as
// calls from the main thread's event loop; a worker stuck in a share or on a
// sound server is left behind, never waited for. StartMusic and StopMusic
// return at once.
//
// A saver under test resolves its whole music list (on a worker), drops the
// entries that do not resolve, and plays the list: in order (once, or
// forever with LoopMusic) or at random (count picks, or forever with
// LoopMusic). A packaged saver plays one entry at a time, chosen by
// MusicIndex (next in order, or at random forever), resolving (extracting)
// each when its turn comes.
//
// Files one after the other: the next starts once the last one's output has
// closed. A file that cannot be played (missing, not audio, no decoder
// library for an MP3) is skipped, and the next plays at once. After as many
// such failures in a row as the list has entries (one pass) the music rests
// for MusicTuning().RetryDelay (a minute) and then goes on with the next. A
// failed pick at random is no pick: a list played "count picks" still gets
// its count of files that played. When no audio output opens (no sound
// server, or one that does not answer within 2 s) the music rests as long
// and then tries the same file again. A stuck read is not a failure: the
// music waits for the file (on its worker) as long as the share does.
//
// StartMusic may come again in the same run (the list may arrive late).
// With the same list and order, the music goes on as it is: nothing
// restarts. With another list, a file that plays plays on and the next one
// comes from the new list (in order: the one after the playing file when
// the new list holds it, else its first); music that had ended or was
// resting after a pass of failures starts with the new list at once, one
// resting for want of an output keeps to its schedule.
//
// No error of the music reaches the caller. Main thread only; needs the Qt
// application object and its event loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {

struct TMyMusicSet {
  std::unique_ptr<std::vector<std::string>> Playlist;  // created on first use
  bool RandomOrder = false;
  bool LoopList = false;
  std::string CurrentFile;    // the file being played (or about to), or ""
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
// Stops the music at once (a file playing is left to end on its worker) and
// cancels a rest. With `release` the music forgets its list, so that the
// next StartMusic starts afresh; without, the next StartMusic with the same
// list goes on with the next file.
void StopMusic(bool release);
// Plays `name`, clearing the playlist; without a name, the playlist's next
// file (nothing at the end of the list).
void PlayFile(const std::optional<std::string>& name);
// Sets CurrentFile (and CurrentIndex, PickCount) to the playlist's next file,
// or "" at the end.
void NextTrack();
void SetPlaylist(const std::vector<std::string>& list, bool random, bool loop);

// Plays `path` through the MPEG player or the media player, whatever its
// name; the file is checked on the worker.
void PlayMpeg(const std::string& path);
void PlayMci(const std::string& path);

// True while a file plays (its output open, its end not reported yet).
bool MusicPlaying();

// Called on the main thread when a file starts to play (its output open)
// and when one fails (`mpeg` tells the player); for diagnostics and tests.
// Empty by default.
extern std::function<void(const std::string& path, bool mpeg)> OnMusicTrackStarted;
extern std::function<void(const std::string& path, bool mpeg)> OnMusicTrackFailed;

// Music workers still running (music_tracks.h): when one is left at the end
// of the run, the process ends without waiting for it.
int MusicWorkersRunning();

// Internal settings, not the user's; tests shorten or redirect them.
struct TMusicTuning {
  // How long the music rests after a pass of failures or a failed output.
  std::chrono::milliseconds RetryDelay{std::chrono::minutes(1)};
  // When not empty, every file is written as a WAV file into this folder
  // ("<n>-<name>.wav", n counting the files played) instead of playing.
  std::string OutputFolder;
};
TMusicTuning& MusicTuning();

}  // namespace tovrin
