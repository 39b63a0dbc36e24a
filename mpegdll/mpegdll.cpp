// The player behind the C face of mpegdll.h.
//
// One process-wide Player. Entry points serialise on `api`; the playing
// thread (one per Play/Restart) shares the decoder handle with them under
// `m`. The output is opened on a short-lived thread of its own, which hands
// the handle over; the playing thread owns it from then on:
//
//   Play ──open output──start thread──► [decode chunk under m] ─► out123_play ─┐
//         (own thread,                    ▲        paused: wait on cv          │
//          ≤ kOutputOpenDeadline)         └────────────────────────────────────┘
//   end of range / stream: drain output, mode ENDED, *ended = 1
//   Stop/Close/Open/deinit: stopRequest, cv.notify, join (outside m), drop output
//   open not done by the deadline: MPEG_ERR_OUTPUT at once; the opening thread
//   (detached, like every one) deletes its handle itself when its open returns
//
// Input is outside data: a file is opened non-blocking and must be a regular
// file (a FIFO or a device would hang the opener), ID3v2 tags are skipped
// unparsed, and the first frame is decoded in Open so that a stream without
// MPEG audio fails there with MPEG_ERR_INPUT instead of in the thread.
#include "mpegdll/mpegdll.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <mpg123.h>
#include <out123.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct StreamCallbacks {
  MpegOpenCb open = nullptr;
  MpegCloseCb close = nullptr;
  MpegRestartCb restart = nullptr;
  MpegReadCb read = nullptr;
  MpegSeekCb seek = nullptr;
  MpegSizeCb size = nullptr;
  void* context = nullptr;
  void* streamContext = nullptr;
};

struct Player {
  std::mutex api;  // one entry point at a time

  // Guards the decoder handle and the fields below it between the entry
  // points and the playing thread.
  std::mutex m;
  std::condition_variable cv;
  bool initialised = false;
  mpg123_handle* mh = nullptr;
  int fd = -1;
  bool streamMode = false;
  bool nonseekable = false;
  StreamCallbacks cb;
  long rate = 0;
  int channels = 0;
  int64_t lengthSamples = 0;  // 0 when unknown
  bool paused = false;
  bool stopRequest = false;
  int64_t playedSamples = 0;  // samples handed to the output
  int64_t endSample = 0;      // 0: to the end

  std::thread worker;
  std::atomic<bool> workerRunning{false};  // until the playing thread's last step
  std::atomic<int> mode{MPEG_MODE_CLOSED};
  std::atomic<int> lastError{MPEG_OK};

  // Settings for the next Play, and what the last Play used (for Restart).
  int priority = 0;
  int device = MPEG_DEVICE_DEFAULT;
  std::string outFilename;
  bool played = false;  // a Play on this stream
  int lastStart = 0, lastEnd = 0;
  unsigned char* ended = nullptr;
};

// Made on first use and never destroyed: the playing thread may outlive
// every caller's interest; the unload hook below stops it.
Player* thePlayer = nullptr;

Player& P() {
  static Player* player = thePlayer = new Player;
  return *player;
}

void SetError(int code) {
  P().lastError.store(code);
}

ssize_t ReadThroughCallbacks(void* handle, void* buffer, size_t count) {
  Player& p = *static_cast<Player*>(handle);
  unsigned int want = count > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(count);
  unsigned int got = 0;
  bool ok = false;
  p.cb.read(p.cb.context, p.cb.streamContext, buffer, want, &got, &ok);
  if (!ok) return -1;
  return got > want ? want : got;
}

off_t SeekThroughCallbacks(void* handle, off_t offset, int whence) {
  Player& p = *static_cast<Player*>(handle);
  if (p.nonseekable || offset < INT_MIN || offset > INT_MAX || whence < 0 || whence > 2) return -1;
  int result = -1;
  p.cb.seek(p.cb.context, p.cb.streamContext, static_cast<int>(offset), whence, &result);
  return result < 0 ? -1 : result;
}

mpg123_handle* NewDecoder() {
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return nullptr;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
  // Always 16-bit PCM, at the stream's own rate and channel count.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return mh;
}

// Opens the decoder on the current stream (file descriptor or callbacks).
bool OpenDecoderInput(Player& p) {
  if (p.streamMode) {
    if (mpg123_replace_reader_handle(p.mh, ReadThroughCallbacks, SeekThroughCallbacks, nullptr) !=
        MPG123_OK)
      return false;
    if (p.nonseekable) mpg123_param(p.mh, MPG123_ADD_FLAGS, MPG123_NO_PEEK_END, 0);
    if (mpg123_open_handle(p.mh, &p) != MPG123_OK) return false;
    int size = -1;
    p.cb.size(p.cb.context, p.cb.streamContext, &size);
    if (size > 0) mpg123_set_filesize(p.mh, size);
    return true;
  }
  return mpg123_open_fd(p.mh, p.fd) == MPG123_OK;
}

// Stops the playing thread, if any. Called with `api` held, not `m`.
void StopWorker(Player& p) {
  if (!p.worker.joinable()) return;
  {
    std::lock_guard lock(p.m);
    p.stopRequest = true;
    p.paused = false;
  }
  p.cv.notify_all();
  p.worker.join();
  std::lock_guard lock(p.m);
  p.stopRequest = false;
}

void CloseStream(Player& p) {
  StopWorker(p);
  std::lock_guard lock(p.m);
  if (p.mh) {
    mpg123_close(p.mh);
    mpg123_delete(p.mh);
    p.mh = nullptr;
  }
  if (p.streamMode && p.cb.close) p.cb.close(p.cb.context, p.cb.streamContext);
  p.cb = StreamCallbacks{};
  if (p.fd >= 0) close(p.fd);
  p.fd = -1;
  p.streamMode = p.nonseekable = false;
  p.rate = p.channels = 0;
  p.lengthSamples = 0;
  p.played = false;
  p.ended = nullptr;
  p.playedSamples = 0;
  p.mode.store(MPEG_MODE_CLOSED);
}

bool HasStream(const Player& p) {
  return p.mode.load() != MPEG_MODE_CLOSED;
}

int64_t MsToSamples(const Player& p, int ms) {
  return static_cast<int64_t>(ms) * p.rate / 1000;
}

int SamplesToMs(const Player& p, int64_t samples) {
  if (p.rate <= 0) return 0;
  int64_t ms = samples * 1000 / p.rate;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void MarkEnded(unsigned char* ended) {
  __atomic_store_n(ended, 1, __ATOMIC_RELEASE);
}

// The playing thread.
void Run(Player& p, out123_handle* ao, int niceValue) {
  if (niceValue > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceValue);
  std::vector<unsigned char> buffer(16384);
  bool stopped = false;
  for (;;) {
    size_t done = 0;
    int err = MPG123_OK;
    {
      std::unique_lock lock(p.m);
      p.cv.wait(lock, [&] { return !p.paused || p.stopRequest; });
      if (p.stopRequest) {
        stopped = true;
        break;
      }
      size_t want = buffer.size();
      const size_t frameBytes = static_cast<size_t>(p.channels) * 2;
      if (p.endSample > 0) {
        int64_t left = p.endSample - p.playedSamples;
        if (left <= 0) break;
        if (static_cast<uint64_t>(left) * frameBytes < want)
          want = static_cast<size_t>(left) * frameBytes;
      }
      err = mpg123_read(p.mh, buffer.data(), want, &done);
      if (err == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(p.mh, &rate, &channels, &encoding);
        if (rate == p.rate && channels == p.channels) continue;
        // A WAV file has one format; audio output follows the stream.
        if (p.device == MPEG_DEVICE_WAVFILE) break;
        p.rate = rate;
        p.channels = channels;
        out123_stop(ao);
        if (out123_start(ao, rate, channels, MPG123_ENC_SIGNED_16) != 0) break;
        continue;
      }
      p.playedSamples += static_cast<int64_t>(done / frameBytes);
    }
    if (done > 0 && out123_play(ao, buffer.data(), done) < done) break;  // output failed
    if (err != MPG123_OK) break;  // end of stream, or data the decoder cannot go on with
  }
  if (stopped) {
    out123_drop(ao);
  } else {
    out123_drain(ao);
  }
  out123_del(ao);  // closes the output; a WAV file gets its final sizes here
  if (!stopped) {
    std::lock_guard lock(p.m);
    p.mode.store(MPEG_MODE_ENDED);
    if (p.ended) MarkEnded(p.ended);
  }
  p.workerRunning.store(false);
}

// How long Play waits for the output to open. A working output opens in
// milliseconds, but a sound server that accepts the connection and never
// answers holds the opener for libpulse's 30 s timeout (twice over through
// the ALSA fallback), and Play's caller is a GUI thread.
constexpr std::chrono::seconds kOutputOpenDeadline{2};

// What Play and the opening thread share. Each holds a reference, so that a
// thread abandoned after the deadline touches nothing of the Player and no
// freed memory, however late its open returns.
struct OutputOpening {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;       // Play has stopped waiting
  out123_handle* ao = nullptr;  // when done: the started output, null if it failed
};

// The opening thread, with its own copies of the Player's settings.
void OpenOutput(std::shared_ptr<OutputOpening> opening, int device, std::string outFilename,
                long rate, int channels) {
  out123_handle* ao = out123_new();
  if (ao) {
    out123_param_int(ao, OUT123_FLAGS, OUT123_QUIET);
    // A short device buffer keeps Stop prompt and the position honest.
    out123_param_float(ao, OUT123_DEVICEBUFFER, 0.5);
    int opened = -1;
    if (device == MPEG_DEVICE_WAVFILE) {
      opened = out123_open(ao, "wav", outFilename.c_str());
    } else {
      // Only real outputs: a dummy would "play" silently at decoding speed.
      // One name per open, not the list "pulse,alsa": libout123 (1.31) walks
      // a list with strtok, whose place is process-wide, so an open that
      // waited out a wedged server would go on in another open's freed list.
      for (const char* driver : {"pulse", "alsa"})
        if ((opened = out123_open(ao, driver, nullptr)) == 0) break;
    }
    if (opened != 0 || out123_start(ao, rate, channels, MPG123_ENC_SIGNED_16) != 0) {
      out123_del(ao);
      ao = nullptr;
    }
  }
  {
    std::lock_guard lock(opening->m);
    opening->done = true;
    if (!opening->abandoned) {
      opening->ao = ao;
      ao = nullptr;
    }
  }
  opening->cv.notify_one();
  if (ao) out123_del(ao);  // too late: nobody takes it any more
}

// An abandoned opening thread returns into this library's code whenever its
// open ends, so from then on the library stays loaded.
void KeepLoaded() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&OpenOutput), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// Opens and starts the output of the next Play on a thread of its own and
// waits for it up to the deadline. Null when it failed or took too long.
out123_handle* OpenOutputInTime(const Player& p) {
  auto opening = std::make_shared<OutputOpening>();
  try {
    std::thread(OpenOutput, opening, p.device, p.outFilename, p.rate, p.channels).detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  {
    std::unique_lock lock(opening->m);
    if (opening->cv.wait_for(lock, kOutputOpenDeadline, [&] { return opening->done; }))
      return opening->ao;
    opening->abandoned = true;
  }
  KeepLoaded();
  return nullptr;
}

// Opens the output and starts the thread. Returns an error code.
int StartPlaying(Player& p, int startPos, int endPos) {
  if (startPos < 0 || endPos < 0 || (endPos != 0 && endPos <= startPos)) return MPEG_ERR_MODE;
  {
    std::lock_guard lock(p.m);
    int64_t from = MsToSamples(p, startPos);
    if (p.streamMode && p.nonseekable) {
      if (startPos != 0) return MPEG_ERR_NOSEEK;
      // A non-seekable stream starts again through its restart callback.
      if (mpg123_tell(p.mh) != 0) {
        bool ok = false;
        p.cb.restart(p.cb.context, p.cb.streamContext, &ok);
        mpg123_close(p.mh);
        long rate = 0;
        int channels = 0, encoding = 0;
        if (!ok || !OpenDecoderInput(p) ||
            mpg123_getformat(p.mh, &rate, &channels, &encoding) != MPG123_OK)
          return MPEG_ERR_INPUT;
      }
    } else if (mpg123_seek(p.mh, from, SEEK_SET) < 0) {
      return MPEG_ERR_INPUT;
    }
    p.playedSamples = from;
    p.endSample = endPos == 0 ? 0 : MsToSamples(p, endPos);
    p.paused = false;
  }
  if (p.device == MPEG_DEVICE_DEFAULT) {
    // out123 loads its output module, and with it the ALSA library, at every
    // open and unloads them after; each unload abandons ALSA's configuration
    // cache (about 100 KB). Kept loaded, ALSA keeps one cache per process.
    static void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    // libpulse too, loaded here first rather than by an opening thread: the
    // libraries it brings (libX11 among them) then do their set-up on this
    // thread, and their teardown at process end is ordered after it even for
    // the race detector, which sees no order after a detached thread's end.
    static void* pulse = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_LOCAL);
    (void)alsa;
    (void)pulse;
  }
  out123_handle* ao = OpenOutputInTime(p);
  if (!ao) return MPEG_ERR_OUTPUT;
  __atomic_store_n(p.ended, 0, __ATOMIC_RELEASE);
  p.mode.store(MPEG_MODE_PLAYING);
  int niceValue = p.priority < 0 ? -p.priority : 0;
  p.workerRunning.store(true);
  p.worker = std::thread(Run, std::ref(p), ao, niceValue);
  return MPEG_OK;
}

// Runs `f` on the open stream's data, or fails with MPEG_ERR_MODE and 0.
template <typename F>
int QueryStream(F f) {
  Player& p = P();
  std::lock_guard lock(p.api);
  if (!HasStream(p)) {
    SetError(MPEG_ERR_MODE);
    return 0;
  }
  std::lock_guard dataLock(p.m);
  SetError(MPEG_OK);
  return f(p);
}

int FrameInfo(int mpg123_frameinfo2::*field) {
  return QueryStream([field](Player& p) {
    mpg123_frameinfo2 info{};
    return mpg123_info2(p.mh, &info) == MPG123_OK ? info.*field : 0;
  });
}

// Tries `mutex` for up to `limit`; true when it is held then.
bool LockWithin(std::mutex& mutex, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!mutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Stops the thread at unload or process end, before the decoder goes away.
// The process must end all the same when a caller is still inside an entry
// point (Play waiting for an output, Open reading from a share that stopped
// answering) or the thread is held by its output or its input: then the
// thread is left running, and ends with the process.
__attribute__((destructor)) void StopAtUnload() {
  if (!thePlayer) return;  // never used
  Player& p = *thePlayer;
  constexpr std::chrono::milliseconds kPatience{200};
  if (!LockWithin(p.api, kPatience)) return;
  std::lock_guard api(p.api, std::adopt_lock);
  if (!p.worker.joinable()) return;
  if (!LockWithin(p.m, kPatience)) {
    p.worker.detach();
    return;
  }
  p.stopRequest = true;
  p.paused = false;
  p.m.unlock();
  p.cv.notify_all();
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (p.workerRunning.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (p.workerRunning.load()) {
    p.worker.detach();
  } else {
    p.worker.join();
  }
}

}  // namespace

extern "C" {

bool init(void) {
  Player& p = P();
  std::lock_guard lock(p.api);
  if (!p.initialised) {
    // The decoder needs no global set-up since 1.27, but older builds do.
    if (mpg123_init() != MPG123_OK) {
      SetError(MPEG_ERR_DECODER);
      return false;
    }
    p.initialised = true;
  }
  SetError(MPEG_OK);
  return true;
}

void deinit(void) {
  Player& p = P();
  std::lock_guard lock(p.api);
  CloseStream(p);
  p.initialised = false;
  SetError(MPEG_OK);
}

void Open(const char* fileName, int streamMode, MpegOpenCb openCb, MpegCloseCb closeCb,
          MpegRestartCb restartCb, MpegReadCb readCb, MpegSeekCb seekCb, MpegSizeCb sizeCb,
          void* context) {
  Player& p = P();
  std::lock_guard lock(p.api);
  CloseStream(p);
  bool callbacksGiven = openCb && closeCb && restartCb && readCb && seekCb && sizeCb;
  if (!p.initialised || (streamMode == 0 && !fileName) || (streamMode == 1 && !callbacksGiven) ||
      (streamMode != 0 && streamMode != 1)) {
    SetError(MPEG_ERR_MODE);
    return;
  }
  std::unique_lock dataLock(p.m);
  if (streamMode == 0) {
    // Non-blocking, so that a FIFO cannot hang the open; then only a
    // regular file is read.
    p.fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (p.fd < 0 || fstat(p.fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(p.fd, F_SETFL, 0) != 0) {
      if (p.fd >= 0) close(p.fd);
      p.fd = -1;
      SetError(MPEG_ERR_INPUT);
      return;
    }
  } else {
    p.streamMode = true;
    p.cb = StreamCallbacks{openCb, closeCb, restartCb, readCb, seekCb, sizeCb, context, nullptr};
    bool nonseekable = false;
    p.cb.open(context, &nonseekable, &p.cb.streamContext);
    p.nonseekable = nonseekable;
  }
  p.mode.store(MPEG_MODE_READY);  // from here CloseStream undoes everything
  p.mh = NewDecoder();
  int code = MPEG_ERR_DECODER;
  if (p.mh) {
    code = MPEG_ERR_INPUT;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (OpenDecoderInput(p) && mpg123_getformat(p.mh, &rate, &channels, &encoding) == MPG123_OK &&
        rate > 0 && channels > 0) {
      p.rate = rate;
      p.channels = channels;
      // The length from the stream's info frame, else estimated from its
      // size: a full scan would read the whole file once more.
      off_t length = mpg123_length(p.mh);
      p.lengthSamples = length > 0 ? length : 0;
      code = MPEG_OK;
    }
  }
  dataLock.unlock();
  if (code != MPEG_OK) CloseStream(p);
  SetError(code);
}

void Pause(int resume) {
  Player& p = P();
  std::lock_guard lock(p.api);
  int mode = p.mode.load();
  bool fits = resume == 0 ? mode == MPEG_MODE_PLAYING : mode == MPEG_MODE_PAUSED;
  if (!fits) {
    SetError(MPEG_ERR_MODE);
    return;
  }
  {
    std::lock_guard dataLock(p.m);
    p.paused = resume == 0;
    // The thread may have finished the range meanwhile: ENDED stays.
    if (p.mode.load() != MPEG_MODE_ENDED)
      p.mode.store(p.paused ? MPEG_MODE_PAUSED : MPEG_MODE_PLAYING);
  }
  p.cv.notify_all();
  SetError(MPEG_OK);
}

void Restart(void) {
  Player& p = P();
  std::lock_guard lock(p.api);
  if (!HasStream(p) || !p.played) {
    SetError(MPEG_ERR_MODE);
    return;
  }
  StopWorker(p);
  p.mode.store(MPEG_MODE_READY);
  SetError(StartPlaying(p, p.lastStart, p.lastEnd));
}

void Stop(void) {
  Player& p = P();
  std::lock_guard lock(p.api);
  int mode = p.mode.load();
  if (mode != MPEG_MODE_PLAYING && mode != MPEG_MODE_PAUSED) {
    SetError(MPEG_ERR_MODE);
    return;
  }
  StopWorker(p);
  // Finished meanwhile: the range was played out, so ENDED stays.
  if (p.mode.load() != MPEG_MODE_ENDED) p.mode.store(MPEG_MODE_READY);
  SetError(MPEG_OK);
}

void SetPriority(int priority) {
  Player& p = P();
  std::lock_guard lock(p.api);
  if (priority < -15 || priority > 15) {
    SetError(MPEG_ERR_MODE);
    return;
  }
  p.priority = priority;
  SetError(MPEG_OK);
}

void SetOutputDevice(int device, const char* outFilename) {
  Player& p = P();
  std::lock_guard lock(p.api);
  if ((device != MPEG_DEVICE_DEFAULT && device != MPEG_DEVICE_WAVFILE) ||
      (device == MPEG_DEVICE_WAVFILE && (!outFilename || !*outFilename))) {
    SetError(MPEG_ERR_OUTPUT);
    return;
  }
  std::lock_guard dataLock(p.m);  // the thread reads `device`
  p.device = device;
  p.outFilename = device == MPEG_DEVICE_WAVFILE ? outFilename : "";
  SetError(MPEG_OK);
}

int Play(int startPos, int endPos, unsigned char* ended) {
  Player& p = P();
  std::lock_guard lock(p.api);
  int mode = p.mode.load();
  int code = MPEG_ERR_MODE;
  if (ended && (mode == MPEG_MODE_READY || mode == MPEG_MODE_ENDED)) {
    StopWorker(p);  // a thread that finished its range is joined here
    p.ended = ended;
    code = StartPlaying(p, startPos, endPos);
    if (code == MPEG_OK) {
      p.played = true;
      p.lastStart = startPos;
      p.lastEnd = endPos;
    } else {
      p.mode.store(MPEG_MODE_READY);
    }
  }
  SetError(code);
  return code;
}

void Close(void) {
  Player& p = P();
  std::lock_guard lock(p.api);
  if (!HasStream(p)) {
    SetError(MPEG_ERR_MODE);
    return;
  }
  CloseStream(p);
  SetError(MPEG_OK);
}

int GetPlayerMode(void) {
  SetError(MPEG_OK);
  return P().mode.load();
}

int GetCurrentPos(void) {
  return QueryStream([](Player& p) { return SamplesToMs(p, p.playedSamples); });
}

int GetLength(void) {
  return QueryStream([](Player& p) { return SamplesToMs(p, p.lengthSamples); });
}

int LastError(void) {
  return P().lastError.load();
}

int GetFrequency(void) {
  return QueryStream([](Player& p) { return static_cast<int>(p.rate); });
}

int GetBitrate(void) {
  return FrameInfo(&mpg123_frameinfo2::bitrate);
}

int GetLayer(void) {
  return FrameInfo(&mpg123_frameinfo2::layer);
}

void ResetPlayerMode(void) {
  Player& p = P();
  std::lock_guard lock(p.api);
  if (p.mode.load() != MPEG_MODE_ENDED) {
    SetError(MPEG_ERR_MODE);
    return;
  }
  StopWorker(p);
  p.mode.store(MPEG_MODE_READY);
  SetError(MPEG_OK);
}

void Seek(int pos) {
  Player& p = P();
  std::lock_guard lock(p.api);
  if (!HasStream(p) || pos < 0) {
    SetError(MPEG_ERR_MODE);
    return;
  }
  std::lock_guard dataLock(p.m);
  if (p.nonseekable) {
    SetError(MPEG_ERR_NOSEEK);
    return;
  }
  off_t at = mpg123_seek(p.mh, MsToSamples(p, pos), SEEK_SET);
  if (at < 0) {
    SetError(MPEG_ERR_INPUT);
    return;
  }
  p.playedSamples = at;
  SetError(MPEG_OK);
}

}  // extern "C"
