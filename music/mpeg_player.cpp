/*
 * Plays MPEG audio through a decoding library found and bound at run time. LoadDecoder must
 * succeed first; after that OpenStream opens a file or a caller-supplied stream, StartPlay begins,
 * resumes or restarts it, and Tick reports the position and notices the end. The flags for open,
 * playing and paused, together with the play count, decide which library call comes next. Errors
 * come back as the library's last error code, which Check turns into a TMPEGError. The static
 * callbacks at the end pass the library's stream requests on to the component's handlers.
 */
#include "music/mpeg_player.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "content/file_util.h"
#include "content/saver_content.h"
#include "mpegdll/mpegdll.h"
#include "platform/loadable_module.h"

namespace tovrin {

// The 19 entry points, bound by name. Bindings are kept for the life of the
// process, as is the library: a playing thread may still run inside it.
struct MpegLibrary {
  // Each type is taken from the declaration in mpegdll.h, so calls through a slot are checked
  // against that header. The symbol itself is matched by name alone at run time.
  decltype(&::init) init;
  decltype(&::deinit) deinit;
  decltype(&::Open) Open;
  decltype(&::Pause) Pause;
  decltype(&::Restart) Restart;
  decltype(&::Stop) Stop;
  decltype(&::SetPriority) SetPriority;
  decltype(&::SetOutputDevice) SetOutputDevice;
  decltype(&::Play) Play;
  decltype(&::Close) Close;
  decltype(&::GetPlayerMode) GetPlayerMode;
  decltype(&::GetCurrentPos) GetCurrentPos;
  decltype(&::GetLength) GetLength;
  decltype(&::LastError) LastError;
  decltype(&::GetFrequency) GetFrequency;
  decltype(&::GetBitrate) GetBitrate;
  decltype(&::GetLayer) GetLayer;
  decltype(&::ResetPlayerMode) ResetPlayerMode;
  decltype(&::Seek) Seek;
};

namespace {

constexpr const char* kNotLoaded = "MPEG library not loaded";

template <typename T>
bool Bind(void* handle, const char* name, T& slot) {
  slot = reinterpret_cast<T>(dlsym(handle, name));
  return slot != nullptr;
}

// Binds every entry point of an open library; null when one is missing.
std::unique_ptr<MpegLibrary> BindAll(void* h) {
  auto lib = std::make_unique<MpegLibrary>();
  // The single & runs every Bind even after one has failed; the order does not matter, as each
  // fills its own slot.
  bool ok = Bind(h, "init", lib->init) & Bind(h, "deinit", lib->deinit) &
            Bind(h, "Open", lib->Open) & Bind(h, "Pause", lib->Pause) &
            Bind(h, "Restart", lib->Restart) & Bind(h, "Stop", lib->Stop) &
            Bind(h, "SetPriority", lib->SetPriority) &
            Bind(h, "SetOutputDevice", lib->SetOutputDevice) & Bind(h, "Play", lib->Play) &
            Bind(h, "Close", lib->Close) & Bind(h, "GetPlayerMode", lib->GetPlayerMode) &
            Bind(h, "GetCurrentPos", lib->GetCurrentPos) & Bind(h, "GetLength", lib->GetLength) &
            Bind(h, "LastError", lib->LastError) & Bind(h, "GetFrequency", lib->GetFrequency) &
            Bind(h, "GetBitrate", lib->GetBitrate) & Bind(h, "GetLayer", lib->GetLayer) &
            Bind(h, "ResetPlayerMode", lib->ResetPlayerMode) & Bind(h, "Seek", lib->Seek);
  if (!ok) return nullptr;
  return lib;
}

// Folder of the running executable with a trailing slash, "/opt/x/bin/" for /opt/x/bin/saver, or
// "" when the link cannot be read.
std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "";
  return exe.parent_path().string() + "/";
}

// Indexed by the numeric value of TPlayPriority. The values must stay distinct, since
// PlayerPriority looks them up in reverse.
constexpr int kPriorityValues[] = {-15, -2, -1, 0, 1, 2, 15};

}  // namespace

// Codes 0 to 5 index the table; anything else, negative codes included, is shown by number, as in
// "MPEG library error 7".
std::string MpegErrorMessage(int code) {
  static const char* const kMessages[] = {
      kNotLoaded,           "Internal decoder error",       "Incorrect mode",
      "Input stream error", "Input stream is non-seekable", "Output device failure"};
  if (code >= 0 && code <= 5) return kMessages[code];
  return "MPEG library error " + std::to_string(code);
}

std::vector<std::string> MpegLibraryFolders() {
  return MpegLibraryFolders(Saver());
}

// Lists the folders in the order LoadDecoder tries them, without looking whether they exist. The
// file name is appended directly, so each entry has to end in '/'; WorkFolder is taken as it
// stands and must bring its own.
std::vector<std::string> MpegLibraryFolders(const SaverContent& content) {
  std::vector<std::string> folders;
  // A packaged saver that carries its own library has it extracted into its
  // private working folder for the run (ExtractDecoderLibrary): that one
  // plays the saver's music.
  if (!content.WorkFolder.empty()) folders.push_back(content.WorkFolder);
  std::string program = ProgramFolder();
  if (!program.empty()) {
    folders.push_back(program);
    // The build tree keeps the library in <build>/lib/tovrin/, an install
    // in <prefix>/<libdir>/tovrin/.
    folders.push_back(program + "../lib/tovrin/");
#ifdef TOVRIN_MPEG_INSTALL_DIR
    // At this point back() is the build tree's folder, so an install folder of "../lib/tovrin/" is
    // not listed twice, while "../lib64/tovrin/" is added.
    if (std::string installed = program + TOVRIN_MPEG_INSTALL_DIR; installed != folders.back())
      folders.push_back(installed);
#endif
  }
  // Last, a library the user put into the per-user module folder, for a
  // program installed without one.
  const std::string& system = content.SystemFolder;
  if (!system.empty()) folders.push_back(system.back() == '/' ? system : system + "/");
  return folders;
}

TMPEGPlayer::TMPEGPlayer() = default;

TMPEGPlayer::~TMPEGPlayer() {
  if (timer_) timer_->stop();
  // Closes without Check, because an exception leaving a destructor would end the process.
  if (lib_ && opened_) lib_->Close();
}

TPlayPriority TMPEGPlayer::PlayerPriority() const {
  for (int i = 0; i < 7; ++i)
    if (kPriorityValues[i] == priorityValue_) return static_cast<TPlayPriority>(i);
  return TPlayPriority::Normal;
}

void TMPEGPlayer::SetPlayerPriority(TPlayPriority priority) {
  int index = static_cast<int>(priority);
  // An index outside the table falls back to 0. The value is kept even with no library loaded, and
  // StartPlay hands it over before a first play.
  priorityValue_ = index >= 0 && index < 7 ? kPriorityValues[index] : 0;
  if (lib_) {
    lib_->SetPriority(priorityValue_);
    Check();
  }
}

// LoadDecoder copies the interval into the timer, so a later change waits for the next load. A
// nonzero value does not turn UseTimer back on.
void TMPEGPlayer::SetTimerFreq(int ms) {
  timerFreq_ = ms;
  if (ms == 0) UseTimer = false;
}

void TMPEGPlayer::SetStreamName(const std::string& name) {
  streamName_ = name;
  // The open stream belongs to the old name; once it is closed, the next StartPlay opens the new
  // one.
  if (opened_) CloseStream();
}

TOutputDevice TMPEGPlayer::OutputDevice() const {
  return deviceValue_ != 0 ? TOutputDevice::pcmfile : TOutputDevice::wavemapper;
}

void TMPEGPlayer::SetOutputDevice(TOutputDevice device) {
  // File output needs the file name to be set beforehand; without one the choice falls back to the
  // default device.
  deviceValue_ = device == TOutputDevice::pcmfile && !outFilename_.empty() ? 2 : 0;
}

void TMPEGPlayer::RequireLoaded() const {
  if (!lib_) throw TMPEGError(kNotLoaded, 0);
}

// Call it right after the library call it is to judge, with lib_ set. Codes of 0 and below do not
// throw.
void TMPEGPlayer::Check() {
  lastErrorCode_ = lib_->LastError();
  if (lastErrorCode_ > 0) throw TMPEGError(MpegErrorMessage(lastErrorCode_), lastErrorCode_);
}

void TMPEGPlayer::LoadDecoder() {
  LoadDecoder(Saver());
}

// Tries PathToDLL first, then the listed folders. A file that does not load passes the turn to the
// next folder, but one that loads and then lacks an entry point or fails init ends the search with
// an exception.
void TMPEGPlayer::LoadDecoder(const SaverContent& content) {
  std::vector<std::string> folders;
  if (!PathToDLL.empty()) folders.push_back(PathToDLL.back() == '/' ? PathToDLL : PathToDLL + "/");
  for (std::string& folder : MpegLibraryFolders(content)) folders.push_back(std::move(folder));

  // Bindings per loaded file; the library itself is never unloaded. Never
  // destroyed either: a component on a worker thread may still call through
  // its binding while the process ends.
  static auto* mutex = new std::mutex;
  static auto* bound = new std::map<void*, std::unique_ptr<MpegLibrary>>;
  // Held through loading, binding and init, so that two components loading at once neither bind
  // the same handle twice nor run init together.
  std::lock_guard lock(*mutex);
  for (const std::string& folder : folders) {
    std::string path = folder + kMpegLibraryFile;
    // The user's own folders get the checks of any module loaded from them,
    // and the file checked is the file loaded.
    const bool userFolder = folder == content.WorkFolder || folder == content.SystemFolder ||
                            folder + "/" == content.SystemFolder;
    void* handle = nullptr;
    if (userFolder) {
      if (!FileExists(path)) continue;
      handle = CheckedModuleFile(path).Load(RTLD_NOW | RTLD_LOCAL);
    } else {
      // RTLD_LOCAL keeps names as common as Open and Close from resolving symbols of other
      // libraries; RTLD_NOW makes an unresolved function fail here and not in the middle of
      // playing.
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) continue;
    // dlopen returns the same handle for a library already loaded, which makes the handle a usable
    // key.
    auto it = bound->find(handle);
    if (it == bound->end()) {
      std::unique_ptr<MpegLibrary> lib = BindAll(handle);
      if (!lib) {
        dlclose(handle);
        lib_ = nullptr;
        throw TMPEGError(kNotLoaded, 0);
      }
      it = bound->emplace(handle, std::move(lib)).first;
    } else {
      dlclose(handle);  // the extra reference of this dlopen
    }
    const MpegLibrary* lib = it->second.get();
    // Runs on every load, also for a library bound earlier. After a failure the binding stays in
    // the map, and a later LoadDecoder can try init again.
    if (!lib->init()) {
      int code = lib->LastError();
      lib_ = nullptr;
      throw TMPEGError(MpegErrorMessage(code), code);
    }
    lib_ = lib;
    libraryPath_ = path;
    // A component on a worker thread has no event loop to run a timer: it
    // makes none.
    if (UseTimer) {
      timer_ = std::make_unique<QTimer>();
      timer_->setInterval(timerFreq_);
      QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
    }
    length_ = 0;
    return;
  }
  throw TMPEGError("Can't load MPEG library", 0);
}

void TMPEGPlayer::OpenStream() {
  RequireLoaded();
  if (opened_) CloseStream();
  opened_ = false;
  if (FromStream) {
    // `this` comes back as `self` in the callbacks, so the component must stay at its address
    // until the stream is closed.
    lib_->Open(nullptr, 1, OpenCb, CloseCb, RestartCb, ReadCb, SeekCb, SizeCb, this);
  } else {
    if (streamName_.empty()) throw TMPEGError("Can't play non-specified stream", 254);
    char name[512] = {};
    std::strncpy(name, streamName_.c_str(), sizeof name - 1);
    lib_->Open(name, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  Check();
  opened_ = true;
  // A count of 1 means opened but not yet played: StartPlay then calls the library's Play and
  // raises it to 2, and later starts go through RestartPlay.
  playedXTimes_ = 1;
  length_ = StreamLength();
  if (AutoPlay) StartPlay();
}

void TMPEGPlayer::StartPlay() {
  RequireLoaded();
  if (paused_) {
    SetPaused(false);
    return;
  }
  if (playing_) return;
  if (!opened_) OpenStream();
  if (!opened_) return;
  if (playedXTimes_ > 1) {
    RestartPlay();
    return;
  }
  lib_->SetPriority(priorityValue_);
  Check();
  char out[260] = {};
  std::strncpy(out, outFilename_.c_str(), sizeof out - 1);
  lib_->SetOutputDevice(deviceValue_, out);
  Check();
  // The library keeps the address of ended_ to signal the end of play, which EndedFlag reads.
  int r = lib_->Play(StartPos, EndPos, &ended_);
  // Check alone would not do here, since a nonzero result is a failure too, even with no error
  // code.
  lastErrorCode_ = lib_->LastError();
  if (lastErrorCode_ > 0 || r != 0)
    throw TMPEGError(MpegErrorMessage(lastErrorCode_), lastErrorCode_);
  playing_ = true;
  ++playedXTimes_;
  EnableTimer();
}

void TMPEGPlayer::SetPaused(bool paused) {
  RequireLoaded();
  // With nothing playing, resuming just clears the flag, while pausing is an error.
  if (!playing_ || EndedFlag()) {
    paused_ = false;
    if (paused) throw TMPEGError("Incorrect mode", 2);
    return;
  }
  // The library's argument is the reverse of ours: 0 pauses, 1 resumes.
  lib_->Pause(paused ? 0 : 1);
  Check();
  paused_ = paused;
}

void TMPEGPlayer::RestartPlay() {
  RequireLoaded();
  if (!opened_) throw TMPEGError("Incorrect mode", 2);
  // Cleared before the restart: a flag left from the last play would make the first Tick end the
  // new one, and clearing it afterwards could wipe out the end of a very short one.
  ClearEnded();
  lib_->Restart();
  Check();
  playing_ = true;
  ++playedXTimes_;
  EnableTimer();
}

// A play that has ended counts as stopped even before Tick has noticed, so this throws then. The
// stream stays open, and the next StartPlay restarts it.
void TMPEGPlayer::StopPlay() {
  if (!playing_ || EndedFlag()) throw TMPEGError("Incorrect mode", 2);
  RequireLoaded();
  lib_->Stop();
  Check();
  playing_ = false;
  paused_ = false;
}

void TMPEGPlayer::CloseStream() {
  RequireLoaded();
  // Reset before the library call, so that the component counts as closed even when Check throws.
  opened_ = paused_ = playing_ = false;
  playedXTimes_ = 0;
  lib_->Close();
  Check();
}

int TMPEGPlayer::PlayerMode() {
  RequireLoaded();
  int mode = lib_->GetPlayerMode();
  Check();
  return mode;
}

int TMPEGPlayer::CurrentPos() {
  RequireLoaded();
  int pos = lib_->GetCurrentPos();
  Check();
  return pos;
}

int TMPEGPlayer::StreamLength() {
  RequireLoaded();
  int length = lib_->GetLength();
  Check();
  return length;
}

void TMPEGPlayer::EnableTimer() {
  // An interval of 0 stands for a timer that never fires.
  if (UseTimer && timer_ && timer_->interval() != 0) {
    timer_->start();
    // Reports the first position at once instead of one interval later.
    Tick();
  }
}

bool TMPEGPlayer::EndedFlag() const {
  // The flag may change on the library's playing thread, hence the atomic access. atomic_ref needs
  // a non-const reference, but the load modifies nothing.
  return std::atomic_ref<unsigned char>(const_cast<unsigned char&>(ended_))
             .load(std::memory_order_acquire) != 0;
}

void TMPEGPlayer::ClearEnded() {
  std::atomic_ref<unsigned char>(ended_).store(0, std::memory_order_release);
}

void TMPEGPlayer::Tick() {
  if (!opened_ || !playing_) {
    // StopPlay and CloseStream leave the timer running; it is stopped here on the next tick.
    timer_->stop();
    return;
  }
  int pos = CurrentPos();
  // A position past the end is reported as 0: 61000 in a stream of length 60000 gives 0.
  if (pos > length_) pos = 0;
  if (OnPosUpdate) OnPosUpdate(pos, length_);
  if (EndedFlag()) {
    timer_->stop();
    // Cleared before OnPlayEnd, so that a handler can call StartPlay to repeat the stream; with
    // playing_ still set, that call would return without doing anything.
    playing_ = false;
    if (OnPlayEnd) {
      // Done before the handler runs, so that the end of a play it starts is not lost.
      ClearEnded();
      OnPlayEnd(*this);
    }
  }
}

// The handler chooses the context, and the library passes it to the later stream callbacks.
void TMPEGPlayer::OpenCb(void* self, bool* nonseekable, void** context) {
  auto* p = static_cast<TMPEGPlayer*>(self);
  if (p->OnOpenStream) {
    p->OnOpenStream(*nonseekable, *context);
  } else {
    *context = nullptr;
  }
}

void TMPEGPlayer::CloseCb(void* self, void* context) {
  auto* p = static_cast<TMPEGPlayer*>(self);
  if (p->OnCloseStream) p->OnCloseStream(context);
}

void TMPEGPlayer::RestartCb(void* self, void* context, bool* res) {
  auto* p = static_cast<TMPEGPlayer*>(self);
  *res = false;
  // The result is preset to failure, so a missing handler, or one that sets nothing, refuses the
  // restart.
  if (p->OnRestartStream) p->OnRestartStream(context, *res);
}

void TMPEGPlayer::ReadCb(void* self, void* context, void* buffer, unsigned int bytes,
                         unsigned int* read, bool* res) {
  auto* p = static_cast<TMPEGPlayer*>(self);
  *read = 0;
  *res = false;
  // Without a handler the library sees a failed read of 0 bytes, never a stale count.
  if (p->OnReadStream) p->OnReadStream(context, buffer, bytes, *read, *res);
}

void TMPEGPlayer::SeekCb(void* self, void* context, int numBytes, int moveMethod, int* res) {
  auto* p = static_cast<TMPEGPlayer*>(self);
  *res = -1;
  // -1 stands unless the handler stores a result of its own, and the same holds for SizeCb.
  if (p->OnSeekStream) p->OnSeekStream(context, numBytes, moveMethod, *res);
}

void TMPEGPlayer::SizeCb(void* self, void* context, int* res) {
  auto* p = static_cast<TMPEGPlayer*>(self);
  *res = -1;
  if (p->OnGetStreamSize) p->OnGetStreamSize(context, *res);
}

}  // namespace tovrin
