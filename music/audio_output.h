// TAudioOutput: where the media player's decoded sound goes: the default
// audio output (PulseAudio, else ALSA, through libout123's modules) or a
// 16-bit PCM WAV file.
//
// Opening may block for as long as a sound server makes it wait: one that
// accepts the connection and never answers holds libpulse for 30 s and more.
// Open therefore opens on a thread of its own and waits for it only up to a
// deadline (the MPEG library does the same for its output); an open that
// comes too late is abandoned, and the opening thread closes what it got
// when its open finally returns. A caller that must never wait at all (the
// main thread) calls Open from a worker.
//
// An open output belongs to one thread at a time; Play, Drain and the
// destructor may block while the device's buffer (half a second) is full,
// and for as long as a server that stopped answering mid-way makes them.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

struct out123_struct;

namespace tovrin {

// How long Open waits for the output. A working one opens in milliseconds.
inline constexpr std::chrono::milliseconds kOutputOpenDeadline{2000};

struct TAudioTarget {
  // "" for the default audio output; else the WAV file written instead.
  std::string WavFile;
};

class TAudioOutput {
 public:
  // Opens `target` for 16-bit signed samples at `rate` Hz with `channels`
  // (1..2) interleaved, waiting up to `deadline`, and less when `stop` (if
  // given) becomes true meanwhile. Null when the output cannot be opened,
  // took too long, or the caller stopped waiting.
  static std::unique_ptr<TAudioOutput> Open(
      const TAudioTarget& target, long rate, int channels,
      std::chrono::milliseconds deadline = kOutputOpenDeadline,
      const std::atomic<bool>* stop = nullptr);
  // Plays what is left in the device and closes it.
  ~TAudioOutput();
  TAudioOutput(const TAudioOutput&) = delete;
  TAudioOutput& operator=(const TAudioOutput&) = delete;

  // Hands `bytes` of samples over; false when the output failed (it takes
  // no more then).
  bool Play(const void* data, size_t bytes);
  // Waits until what was handed over has been played.
  void Drain();
  // Discards what was handed over and not played yet.
  void Drop();

 private:
  explicit TAudioOutput(out123_struct* handle) : handle_(handle) {}
  out123_struct* handle_;
  bool failed_ = false;
};

// Opening threads whose open has not returned yet (abandoned ones included):
// a process that ends while one is left must not wait for it.
int AudioOpenersRunning();

}  // namespace tovrin
