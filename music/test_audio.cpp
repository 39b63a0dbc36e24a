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

namespace tovrin {

std::string AudioFixture(const std::string& name) {
  const char* dir = std::getenv("TOVRIN_TEST_AUDIO");
  return std::string(dir ? dir : ".") + "/" + name;
}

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
  setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
  const std::string socket = runtimeDir_ + "/pulse/native";
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(runtimeDir_));
  server_ = std::make_unique<QProcess>();
  server_->setProcessEnvironment(env);
  server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server_->setStandardOutputFile(QProcess::nullDevice());
  server_->start("pulseaudio", {"-n", "-F", QString::fromStdString(config), "--daemonize=no",
                                "--exit-idle-time=-1", "--log-level=error", "--log-target=stderr"});
  if (!server_->waitForStarted(5000)) return false;
  // Ready once its socket answers: pactl fails before that.
  for (int i = 0; i < 100; ++i) {
    if (QFile::exists(QString::fromStdString(socket)) && QProcess::execute("pactl", {"info"}) == 0)
      return true;
    if (server_->state() == QProcess::NotRunning) return false;
    QThread::msleep(100);
  }
  return false;
}

bool PrivatePulse::StartRecording(const std::string& wavPath) {
  recorder_ = std::make_unique<QProcess>();
  recorder_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  recorder_->start(
      "parec", {"-d", "nullsink.monitor", "--file-format=wav", QString::fromStdString(wavPath)});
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
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

WavInfo ReadWav(const std::string& path) {
  WavInfo w;
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* u = reinterpret_cast<const unsigned char*>(b.data());
  const size_t size = b.size();
  if (size < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
  int bits = 0;
  size_t at = 12;
  while (at + 8 <= size) {
    uint32_t len = Le32(u + at + 4);
    if (b.compare(at, 4, "fmt ") == 0 && len >= 16 && at + 24 <= size) {
      w.channels = u[at + 10] | (u[at + 11] << 8);
      w.rate = static_cast<int>(Le32(u + at + 12));
      bits = u[at + 22] | (u[at + 23] << 8);
    } else if (b.compare(at, 4, "data") == 0) {
      if (w.channels <= 0 || bits != 16) return w;
      size_t bytes = std::min<size_t>(len, size - at - 8);
      if (len == 0) bytes = size - at - 8;
      size_t samples = bytes / 2;
      double sum = 0, window = 0;
      const size_t windowSamples =
          std::max<size_t>(1, static_cast<size_t>(w.rate / 20) * w.channels);
      for (size_t i = 0; i < samples; ++i) {
        auto s = static_cast<int16_t>(u[at + 8 + 2 * i] | (u[at + 9 + 2 * i] << 8));
        sum += static_cast<double>(s) * s;
        window += static_cast<double>(s) * s;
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
    at += 8 + len + (len & 1);
  }
  return w;
}

}  // namespace tovrin
