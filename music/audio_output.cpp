#include "music/audio_output.h"

#include <dlfcn.h>
#include <out123.h>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <system_error>
#include <thread>

namespace tovrin {
namespace {

std::atomic<int> openersRunning{0};

// What Open and the opening thread share. Each holds a reference, so that a
// thread abandoned after the deadline touches no freed memory, however late
// its open returns.
struct Opening {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool abandoned = false;       // Open has stopped waiting
  out123_handle* ao = nullptr;  // when done: the started output, null if it failed
};

out123_handle* OpenNow(const TAudioTarget& target, long rate, int channels) {
  out123_handle* ao = out123_new();
  if (!ao) return nullptr;
  out123_param_int(ao, OUT123_FLAGS, OUT123_QUIET);
  // A short device buffer keeps a stop prompt.
  out123_param_float(ao, OUT123_DEVICEBUFFER, 0.5);
  int opened = -1;
  if (!target.WavFile.empty()) {
    opened = out123_open(ao, "wav", target.WavFile.c_str());
  } else {
    // Only real outputs: a dummy would "play" silently at decoding speed.
    // One name per open, never a list: libout123 walks a list with strtok,
    // whose place is process-wide, and the MPEG library opens its own
    // outputs on other threads.
    for (const char* driver : {"pulse", "alsa"})
      if ((opened = out123_open(ao, driver, nullptr)) == 0) break;
  }
  if (opened != 0 || out123_start(ao, rate, channels, MPG123_ENC_SIGNED_16) != 0) {
    out123_del(ao);
    return nullptr;
  }
  return ao;
}

void OpenOnThread(std::shared_ptr<Opening> opening, TAudioTarget target, long rate, int channels) {
  out123_handle* ao = OpenNow(target, rate, channels);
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
  --openersRunning;
}

}  // namespace

std::unique_ptr<TAudioOutput> TAudioOutput::Open(const TAudioTarget& target, long rate,
                                                 int channels, std::chrono::milliseconds deadline,
                                                 const std::atomic<bool>* stop) {
  if (rate <= 0 || channels < 1 || channels > 2) return nullptr;
  if (target.WavFile.empty()) {
    // libout123 loads its output module, and with it the ALSA or PulseAudio
    // library, at every open and unloads it after. Kept loaded from here,
    // ALSA keeps one configuration cache per process instead of leaking one
    // per open, and the libraries they bring set up on this thread rather
    // than on an opening thread that may be abandoned.
    static void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    static void* pulse = dlopen("libpulse.so.0", RTLD_LAZY | RTLD_LOCAL);
    (void)alsa;
    (void)pulse;
  }
  auto opening = std::make_shared<Opening>();
  ++openersRunning;
  try {
    std::thread(OpenOnThread, opening, target, rate, channels).detach();
  } catch (const std::system_error&) {
    --openersRunning;
    return nullptr;
  }
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::unique_lock lock(opening->m);
  // In slices, so that a caller told to stop stops waiting soon.
  while (!opening->done) {
    if ((stop && stop->load()) || std::chrono::steady_clock::now() >= until) break;
    opening->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (!opening->done || (stop && stop->load())) {
    opening->abandoned = true;
    out123_handle* late = opening->ao;  // done just now, but the caller stopped
    opening->ao = nullptr;
    lock.unlock();
    if (late) out123_del(late);
    return nullptr;
  }
  if (!opening->ao) return nullptr;
  return std::unique_ptr<TAudioOutput>(new TAudioOutput(opening->ao));
}

TAudioOutput::~TAudioOutput() {
  out123_del(handle_);  // drains unless Drop came first
}

bool TAudioOutput::Play(const void* data, size_t bytes) {
  if (failed_) return false;
  // out123_play takes a non-const pointer but only reads.
  const size_t played = out123_play(handle_, const_cast<void*>(data), bytes);
  failed_ = played < bytes;
  return !failed_;
}

void TAudioOutput::Drain() {
  if (!failed_) out123_drain(handle_);
}

void TAudioOutput::Drop() {
  out123_drop(handle_);
}

int AudioOpenersRunning() {
  return openersRunning.load();
}

}  // namespace tovrin
