// TMPEGPlayer: plays MP3 files through the decoder library libmpegdll.so,
// loaded at run time and bound by the names of its 19 entry points.
//
// The component keeps the play state, turns every library error into a
// TMPEGError with a fixed message, and with UseTimer polls the library with a
// timer for the position and the end of play. Every call may block: the
// library reads the file in OpenStream and waits up to 2 s for the audio
// output in StartPlay. A component is used from one thread: the main thread
// with a Qt event loop for the timer, or (as the playlist does, without
// UseTimer) a worker that asks PlayerMode itself. The stream events run on
// the library's threads.
#pragma once

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin {

struct SaverContent;

// Every failure of the component: a fixed message and the library's code
// (0 also for a library that is not loaded, 254 for a missing stream name).
class TMPEGError : public std::runtime_error {
 public:
  TMPEGError(const std::string& message, int errorCode)
      : std::runtime_error(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

enum class TPlayPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
enum class TOutputDevice { wavemapper, pcmfile };

// The library file's name, looked for in PathToDLL and then in
// MpegLibraryFolders().
inline constexpr const char* kMpegLibraryFile = "libmpegdll.so";

// The fixed message for a library error code: "MPEG library not loaded",
// "Internal decoder error", "Incorrect mode", "Input stream error", "Input
// stream is non-seekable", "Output device failure" for 0..5.
std::string MpegErrorMessage(int code);

struct MpegLibrary;  // the bound entry points

class TMPEGPlayer {
 public:
  TMPEGPlayer();
  // Stops the timer. A stream still open in the library is closed, because
  // the library would otherwise write the end-of-play byte into this freed
  // component; the library stays loaded for later components.
  ~TMPEGPlayer();
  TMPEGPlayer(const TMPEGPlayer&) = delete;
  TMPEGPlayer& operator=(const TMPEGPlayer&) = delete;

  // Published properties. Fields are plain; the ones with effects have
  // setters.
  bool Seekable = false;         // stored only
  bool FromStream = false;       // play from the stream events instead of StreamName
  bool UseTimer = false;         // poll position and end of play
  bool AutoPlay = false;         // OpenStream starts playing
  std::string PathToDLL;         // folder of the library; "" = the usual folders
  int StartPos = 0, EndPos = 0;  // ms; 0 and 0: the whole stream

  TPlayPriority PlayerPriority() const;
  // Maps to -15, -2, -1, 0, 1, 2, 15; passes it on when the library is loaded.
  void SetPlayerPriority(TPlayPriority priority);
  int TimerFreq() const { return timerFreq_; }
  // Stores the interval in ms; 0 also clears UseTimer. A timer already
  // created keeps its interval.
  void SetTimerFreq(int ms);
  const std::string& StreamName() const { return streamName_; }
  // Stores the name, then closes an open stream.
  void SetStreamName(const std::string& name);
  // pcmfile takes effect only when OutFilename is already set.
  TOutputDevice OutputDevice() const;
  void SetOutputDevice(TOutputDevice device);
  const std::string& OutFilename() const { return outFilename_; }
  void SetOutFilename(const std::string& name) { outFilename_ = name; }
  // 1 after opening, +1 at every start or restart, 0 after closing.
  int PlayedXTimes() const { return playedXTimes_; }

  // Stream events (FromStream only). They run on the library's threads: the
  // caller of OpenStream/StartPlay and the library's playing thread.
  std::function<void(bool& nonseekable, void*& context)> OnOpenStream;
  std::function<void(void* context)> OnCloseStream;
  std::function<void(void* context, bool& res)> OnRestartStream;
  std::function<void(void* context, void* buffer, unsigned int bytesToRead, unsigned int& bytesRead,
                     bool& res)>
      OnReadStream;
  std::function<void(void* context, int numBytes, int moveMethod, int& res)> OnSeekStream;
  std::function<void(void* context, int& res)> OnGetStreamSize;
  // Timer events, on the main thread.
  std::function<void(int pos, int len)> OnPosUpdate;
  std::function<void(TMPEGPlayer& sender)> OnPlayEnd;

  // Loads and binds the library, calls its init and, with UseTimer, creates
  // the position timer (a timer set on later never runs). Throws "Can't load
  // MPEG library" (0) when no candidate file loads, "MPEG library not
  // loaded" (0) when one lacks an entry point, and the library's own error
  // when init fails. The folders are those of `content` (Saver() without).
  void LoadDecoder();
  void LoadDecoder(const SaverContent& content);
  // Opens StreamName (or the stream events); closes an open stream first.
  // "Can't play non-specified stream" (254) without a name in file mode.
  void OpenStream();
  // Continues when paused, does nothing while playing, else opens if needed
  // and plays (a stream played before is restarted).
  void StartPlay();
  void SetPaused(bool paused);
  // Plays the open stream again from the start.
  void RestartPlay();
  void StopPlay();
  void CloseStream();
  int PlayerMode();
  int CurrentPos();
  int StreamLength();

  bool Loaded() const { return lib_ != nullptr; }
  bool Playing() const { return playing_; }
  bool Paused() const { return paused_; }
  bool Opened() const { return opened_; }
  // The position timer, for tests (null before LoadDecoder, and without
  // UseTimer).
  const QTimer* PositionTimer() const { return timer_.get(); }
  // The file the library was loaded from ("" before LoadDecoder).
  const std::string& LibraryPath() const { return libraryPath_; }

 private:
  void RequireLoaded() const;
  void Check();
  void EnableTimer();
  void Tick();
  bool EndedFlag() const;
  void ClearEnded();

  static void OpenCb(void* self, bool* nonseekable, void** context);
  static void CloseCb(void* self, void* context);
  static void RestartCb(void* self, void* context, bool* res);
  static void ReadCb(void* self, void* context, void* buffer, unsigned int bytes,
                     unsigned int* read, bool* res);
  static void SeekCb(void* self, void* context, int numBytes, int moveMethod, int* res);
  static void SizeCb(void* self, void* context, int* res);

  const MpegLibrary* lib_ = nullptr;
  std::string libraryPath_;
  std::unique_ptr<QTimer> timer_;
  int timerFreq_ = 0;
  int priorityValue_ = 0;
  int deviceValue_ = 0;
  std::string streamName_;
  std::string outFilename_;
  int playedXTimes_ = 0;
  bool opened_ = false, playing_ = false, paused_ = false;
  unsigned char ended_ = 0;  // written by the library's thread
  int length_ = 0;
  int lastErrorCode_ = 0;
};

// The folders LoadDecoder tries after PathToDLL, in order: the working
// folder (where a packaged saver's own library is extracted for the run),
// the program's folder, <program folder>/../lib/tovrin/ (the build tree), the
// install's <program folder>/../<libdir>/tovrin/, and last the per-user
// system folder (SystemFolder), of `content`. A library in the working or
// the system folder is loaded only when it passes the checks of
// platform/loadable_module.h, and through the file checked. Each ends in "/".
std::vector<std::string> MpegLibraryFolders(const SaverContent& content);
std::vector<std::string> MpegLibraryFolders();  // of Saver()

}  // namespace tovrin
