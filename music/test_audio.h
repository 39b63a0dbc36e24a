// Test helpers for the music: the fixture audio, a private PulseAudio server
// with a null sink whose monitor can be recorded, and a WAV reader.
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

namespace tovrin {

// A file of the audio the build makes for the tests ($TOVRIN_TEST_AUDIO).
std::string AudioFixture(const std::string& name);

// Runs the event loop until `done` or `ms` milliseconds; returns done().
bool WaitUntil(const std::function<bool()>& done, int ms);

// A PulseAudio server of the test's own, in its own XDG_RUNTIME_DIR, with
// one null sink as the default output. Start() points this process at it
// (XDG_RUNTIME_DIR, PULSE_SERVER); the destructor stops the recording and
// the server it started and waits for both.
class PrivatePulse {
 public:
  PrivatePulse();
  ~PrivatePulse();
  bool Start();
  // Records what plays into the null sink (WAV) until StopRecording.
  bool StartRecording(const std::string& wavPath);
  void StopRecording();
  const std::string& RuntimeDir() const { return runtimeDir_; }

 private:
  QTemporaryDir dir_;
  std::string runtimeDir_;
  std::unique_ptr<QProcess> server_;
  std::unique_ptr<QProcess> recorder_;
};

struct WavInfo {
  bool ok = false;
  int rate = 0, channels = 0;
  long frames = 0;
  double rms = 0;      // of every 16-bit sample, full scale = 1
  double loudest = 0;  // the largest RMS of any 50 ms stretch
};
// Reads a 16-bit PCM WAV file; a data chunk whose size is unset or too
// large (a recording cut off) counts up to the file's end.
WavInfo ReadWav(const std::string& path);

// The seconds of a 16-bit PCM WAV file (read as ReadWav does) in which a
// sine of `hz` sounds at an amplitude above `level` (full scale = 1), by
// 50 ms stretches of its first channel.
double ToneSeconds(const std::string& path, double hz, double level = 0.02);

}  // namespace tovrin
