/*
 * Gives tests paths to audio fixtures, a wait that keeps Qt events flowing, a private PulseAudio
 * server with a null sink, and measurements of WAV files. Start has to succeed before
 * StartRecording, since parec records that sink's monitor and finds the server through the
 * environment Start sets. StopRecording lets parec finish its file, so it comes before any reading
 * of it. ReadWav and ToneSeconds both get their samples from ReadSamples, which leaves rate and
 * channels at zero for a file it cannot use.
 */
#include "music/test_audio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace tovrin {

std::string AudioFixture(const std::string& name) {
  const char* dir = std::getenv("TOVRIN_TEST_AUDIO");
  return std::string(dir ? dir : ".") + "/" + name;
}

// Runs the calling thread's events between checks, so callbacks queued to it can make `done` true.
// `done` is asked once more after the loop, even after it has returned true: it must stay true
// once met and be harmless to repeat.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return done();
}

PrivatePulse::PrivatePulse() = default;

// The recorder goes first, while the server it is connected to still runs, so that it can finish
// its file.
PrivatePulse::~PrivatePulse() {
  StopRecording();
  if (server_) {
    server_->terminate();
    if (!server_->waitForFinished(5000)) {
      server_->kill();
      server_->waitForFinished(5000);
    }
  }
}

bool PrivatePulse::Start() {
  if (!dir_.isValid()) return false;
  runtimeDir_ = dir_.path().toStdString();
  chmod(runtimeDir_.c_str(), 0700);
  const std::string config = runtimeDir_ + "/null.pa";
  std::ofstream(config) << "load-module module-native-protocol-unix auth-anonymous=1\n"
                           "load-module module-null-sink sink_name=nullsink rate=44100 channels=2\n"
                           "set-default-sink nullsink\n"
                           "set-default-source nullsink.monitor\n";
  // Set in this process, so that its own PulseAudio client and the pactl and parec children reach
  // this server. It has to precede systemEnvironment() below, which copies the environment for the
  // server; HOME is changed in that copy alone.
  setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
  const std::string socket = runtimeDir_ + "/pulse/native";
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(runtimeDir_));
  server_ = std::make_unique<QProcess>();
  server_->setProcessEnvironment(env);
  server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server_->setStandardOutputFile(QProcess::nullDevice());
  // No shared memory with the clients: PulseAudio 16 hands blocks through
  // memfd pools it sometimes has not registered (it says so on every stream)
  // and, with a recording and a stream starting together, has been seen to
  // abort on a lock in them; the socket carries the few streams of a test
  // as well.
  server_->start("pulseaudio", {"-n", "-F", QString::fromStdString(config), "--daemonize=no",
                                "--exit-idle-time=-1", "--disable-shm=yes", "--log-level=error",
                                "--log-target=stderr"});
  if (!server_->waitForStarted(5000)) return false;
  // Ready once its socket answers: pactl fails before that.
  for (int i = 0; i < 100; ++i) {
    // The socket's existence is checked first, which saves launching pactl while it could only
    // fail.
    if (QFile::exists(QString::fromStdString(socket)) && QProcess::execute("pactl", {"info"}) == 0)
      return true;
    // A server that has already exited ends the wait early instead of using up all 100 tries.
    if (server_->state() == QProcess::NotRunning) return false;
    QThread::msleep(100);
  }
  return false;
}

bool PrivatePulse::StartRecording(const std::string& wavPath) {
  recorder_ = std::make_unique<QProcess>();
  recorder_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Small fragments: parec hands on what it holds only a fragment at a
  // time, and the last one is lost when it is stopped.
  recorder_->start("parec", {"--latency-msec=20", "-d", "nullsink.monitor", "--file-format=wav",
                             QString::fromStdString(wavPath)});
  // True means that parec was launched, not that it has begun to record.
  return recorder_->waitForStarted(5000);
}

void PrivatePulse::StopRecording() {
  if (!recorder_) return;
  // parec finishes its file on SIGTERM.
  recorder_->terminate();
  if (!recorder_->waitForFinished(5000)) {
    recorder_->kill();
    recorder_->waitForFinished(5000);
  }
  recorder_.reset();
}

namespace {
uint32_t Le32(const unsigned char* p) {
  // The top byte is widened to unsigned before the shift, as 0x80 and above would reach an int's
  // sign bit. Bytes 44 AC 00 00 give 0xAC44, that is 44100.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

namespace {
// The samples of a 16-bit PCM WAV file, interleaved; empty when unreadable.
struct Samples {
  int rate = 0, channels = 0;
  std::vector<int16_t> data;
};
Samples ReadSamples(const std::string& path);
}  // namespace

WavInfo ReadWav(const std::string& path) {
  WavInfo w;
  const Samples s = ReadSamples(path);
  if (s.channels <= 0 || s.rate <= 0) return w;
  w.rate = s.rate;
  w.channels = s.channels;
  const size_t samples = s.data.size();
  double sum = 0, window = 0;
  // 50 ms over all channels together: 44100 Hz stereo gives 2205 * 2 = 4410 samples. At least 1,
  // because the loop takes a remainder by it. A shorter stretch at the end counts towards rms but
  // not towards loudest.
  const size_t windowSamples = std::max<size_t>(1, static_cast<size_t>(w.rate / 20) * w.channels);
  for (size_t i = 0; i < samples; ++i) {
    const double v = s.data[i];
    sum += v * v;
    window += v * v;
    if ((i + 1) % windowSamples == 0) {
      w.loudest = std::max(w.loudest, std::sqrt(window / windowSamples) / 32768.0);
      window = 0;
    }
  }
  w.frames = static_cast<long>(samples / w.channels);
  w.rms = samples ? std::sqrt(sum / samples) / 32768.0 : 0;
  w.ok = true;
  return w;
}

// Counts whole 50 ms stretches of the first channel in which the tone exceeds `level`; 30 of them
// give 1.5 s. A shorter remainder is ignored.
double ToneSeconds(const std::string& path, double hz, double level) {
  const Samples s = ReadSamples(path);
  if (s.channels <= 0 || s.rate <= 0) return 0;
  const size_t window = static_cast<size_t>(s.rate / 20);
  const size_t frames = s.data.size() / s.channels;
  // Goertzel's filter at `hz` over each stretch: the sine's amplitude there.
  const double coefficient = 2 * std::cos(2 * M_PI * hz / s.rate);
  int sounding = 0;
  for (size_t start = 0; window > 0 && start + window <= frames; start += window) {
    double prev = 0, prev2 = 0;
    for (size_t i = start; i < start + window; ++i) {
      const double v = s.data[i * s.channels] / 32768.0;
      const double next = v + coefficient * prev - prev2;
      prev2 = prev;
      prev = next;
    }
    const double power = prev * prev + prev2 * prev2 - coefficient * prev * prev2;
    // A sine of amplitude A gives a magnitude of about A * window / 2, hence the factor 2 /
    // window: 0.5 over 2205 frames gives about 551, and 0.5 again here. Rounding can push the
    // power slightly below zero, which sqrt must not see.
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / window;
    if (amplitude > level) ++sounding;
  }
  return sounding * 0.05;
}

namespace {
Samples ReadSamples(const std::string& path) {
  Samples out;
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  const size_t size = b.size();
  if (size < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return out;
  int bits = 0, channels = 0, rate = 0;
  size_t at = 12;
  while (at + 8 <= size) {
    uint32_t len = Le32(u + at + 4);
    // The last field read ends 24 bytes into the chunk: 8 of header and 16 of format.
    if (b.compare(at, 4, "fmt ") == 0 && len >= 16 && at + 24 <= size) {
      channels = u[at + 10] | (u[at + 11] << 8);
      rate = static_cast<int>(Le32(u + at + 12));
      bits = u[at + 22] | (u[at + 23] << 8);
    } else if (b.compare(at, 4, "data") == 0) {
      // The format has to come before the samples, and only 16-bit samples are read.
      if (channels <= 0 || bits != 16) return out;
      // A length beyond the end of the file is cut to the bytes present, and a length of 0 is
      // taken to mean everything up to the end.
      size_t bytes = std::min<size_t>(len, size - at - 8);
      if (len == 0) bytes = size - at - 8;
      const size_t samples = bytes / 2;
      out.data.resize(samples);
      for (size_t i = 0; i < samples; ++i)
        out.data[i] = static_cast<int16_t>(u[at + 8 + 2 * i] | (u[at + 9 + 2 * i] << 8));
      out.rate = rate;
      out.channels = channels;
      return out;
    }
    // Chunks are padded to an even length: one of 5 bytes moves `at` on by 8 + 5 + 1 = 14.
    at += 8 + len + (len & 1);
  }
  return out;
}
}  // namespace

}  // namespace tovrin
