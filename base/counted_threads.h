// Detached threads counted for their whole lives. A worker that may wait on
// something outside the program (a share that stopped answering, a sound
// server that hangs) is never joined; the process asks at its end how many
// are still running, and leaves through _exit rather than wait for them.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace tovrin {

class CountedThreads {
 public:
  // Starts `body` on a detached thread, counted from before it starts, so
  // that no moment shows it as ended. Throws what std::thread throws (the
  // count is then as it was).
  template <typename F>
  void StartDetached(F body) {
    auto alive = std::make_shared<Alive>(count_);
    std::thread([alive, body = std::move(body)]() mutable { body(); }).detach();
  }
  int Running() const { return count_.load(); }

 private:
  struct Alive {
    explicit Alive(std::atomic<int>& count) : n(count) { ++n; }
    ~Alive() { --n; }
    Alive(const Alive&) = delete;
    Alive& operator=(const Alive&) = delete;
    std::atomic<int>& n;
  };
  std::atomic<int> count_{0};
};

}  // namespace tovrin
