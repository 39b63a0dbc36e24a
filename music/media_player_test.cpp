// TMediaPlayer on every format it takes, decoded into WAV files through
// TAudioOutput, and on files it must refuse without hanging; TAudioOutput's
// deadline on an output that never opens.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "music/audio_output.h"
#include "music/media_player.h"
#include "music/test_audio.h"

namespace tovrin {

class MediaPlayerTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir scratch;
  std::string Scratch(const std::string& name) { return scratch.path().toStdString() + "/" + name; }
  static std::string Fixture(const QString& name) {
    // The media player's own fixtures, else the MPEG library's.
    const char* own = std::getenv("TOVRIN_TEST_MEDIA_AUDIO");
    const std::string path = std::string(own ? own : ".") + "/" + name.toStdString();
    return QFile::exists(QString::fromStdString(path)) ? path : AudioFixture(name.toStdString());
  }

 private slots:
  void initTestCase() { QVERIFY(scratch.isValid()); }

  // Each plays whole, at its own rate, as 16-bit mono or stereo.
  void formats_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("seconds");
    QTest::newRow("WAV") << "tone.wav" << 44100 << 2 << 1.0;
    QTest::newRow("Ogg Vorbis") << "tone.ogg" << 44100 << 2 << 1.0;
    QTest::newRow("Ogg FLAC (.oga)") << "tone.oga" << 44100 << 2 << 1.0;
    QTest::newRow("Opus") << "tone.opus" << 48000 << 2 << 1.0;
    QTest::newRow("FLAC 96 kHz, 32-bit") << "tone.flac" << 96000 << 2 << 1.0;
    QTest::newRow("M4A (AAC)") << "tone.m4a" << 44100 << 2 << 1.0;
    QTest::newRow("AAC (ADTS)") << "tone.aac" << 44100 << 2 << 1.0;
    QTest::newRow("WMA") << "tone.wma" << 44100 << 2 << 1.0;
    QTest::newRow("MP3") << "sine.mp3" << 44100 << 2 << 1.5;
    QTest::newRow("MP2") << "layer2.mp2" << 32000 << 2 << 0.3;
    QTest::newRow("mono 22.05 kHz") << "mono.wav" << 22050 << 1 << 1.0;
    QTest::newRow("5.1 mixed down") << "surround.flac" << 48000 << 2 << 1.0;
    QTest::newRow("8-bit") << "u8.wav" << 44100 << 2 << 1.0;
    QTest::newRow("float") << "float.wav" << 44100 << 2 << 1.0;
    // The header claims 2 GB of samples: what is there plays.
    QTest::newRow("data size beyond the file") << "long-data.wav" << 44100 << 2 << 1.0;
  }
  void formats() {
    QFETCH(QString, file);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(double, seconds);
    TMediaPlayer player;
    QVERIFY2(player.Open(Fixture(file)), player.ErrorText().c_str());
    QCOMPARE(player.Rate(), long{rate});
    QCOMPARE(player.Channels(), channels);
    const std::string wav = Scratch(file.toStdString() + ".wav");
    auto output = TAudioOutput::Open({wav}, player.Rate(), player.Channels());
    QVERIFY(output);
    std::atomic<bool> stop{false};
    QCOMPARE(player.Play(*output, stop), TMediaPlayer::TPlayEnd::Finished);
    output.reset();
    const WavInfo w = ReadWav(wav);
    QVERIFY(w.ok);
    QCOMPARE(w.rate, rate);
    QCOMPARE(w.channels, channels);
    // Codecs pad or trim a frame's worth at either end.
    QVERIFY2(std::abs(w.frames - seconds * rate) < 0.1 * rate,
             qPrintable(QString("%1 frames").arg(w.frames)));
    // Not silent: the sine is at -18 dB (0.088), a 5.1 mix-down puts it lower.
    QVERIFY2(w.loudest > 0.02, qPrintable(QString("loudest %1").arg(w.loudest)));
  }

  // Refused in Open, at once, before any output would be opened.
  void refused_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << "missing.ogg";
    QTest::newRow("a folder") << "folder.ogg";
    QTest::newRow("a FIFO") << "fifo.ogg";
    QTest::newRow("empty") << "empty.ogg";
    QTest::newRow("random bytes") << "noise.ogg";
    QTest::newRow("text named .mp3") << "text.mp3";
    QTest::newRow("a playlist") << "list.m3u";
    QTest::newRow("sample rate 0") << "rate0.wav";
    QTest::newRow("format chunk of 4 GB") << "huge-fmt.wav";
  }
  void refused() {
    QFETCH(QString, file);
    QDir().mkpath(scratch.path() + "/folder.ogg");
    mkfifo(Scratch("fifo.ogg").c_str(), 0600);  // nobody ever writes to it
    std::ofstream(Scratch("empty.ogg")).close();
    std::mt19937 bytes(7);
    std::ofstream noise(Scratch("noise.ogg"), std::ios::binary);
    for (int i = 0; i < 65536; ++i) noise.put(static_cast<char>(bytes()));
    noise.close();
    std::ofstream(Scratch("text.mp3")) << "no audio in here";
    std::ofstream(Scratch("list.m3u")) << "#EXTM3U\n" << Fixture("tone.ogg") << "\n";
    const std::string path =
        QFile::exists(scratch.path() + "/" + file) || file == "missing.ogg" || file == "fifo.ogg"
            ? Scratch(file.toStdString())
            : Fixture(file);
    TMediaPlayer player;
    QVERIFY(!player.Open(path));
    QVERIFY(!player.ErrorText().empty());
    QVERIFY(!player.IsOpen());
    QCOMPARE(player.Rate(), 0L);
  }

  // An output that does not open in time (a WAV file that is a FIFO nobody
  // reads: its open blocks, as a wedged sound server's does) is given up at
  // the deadline, or sooner when the caller stops; the opening thread, left
  // behind, closes what it gets once its open returns.
  void outputDeadline_data() {
    QTest::addColumn<bool>("stopped");
    QTest::newRow("deadline") << false;
    QTest::newRow("stopped while waiting") << true;
  }
  void outputDeadline() {
    QFETCH(bool, stopped);
    const std::string fifo = Scratch(stopped ? "stopped.fifo" : "deadline.fifo");
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    const int openersBefore = AudioOpenersRunning();
    std::atomic<bool> stop{false};
    QElapsedTimer clock;
    clock.start();
    std::thread stopper([&] {
      if (!stopped) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stop = true;
    });
    auto output = TAudioOutput::Open({fifo}, 44100, 2, std::chrono::milliseconds(1500), &stop);
    const qint64 took = clock.elapsed();
    stopper.join();
    QVERIFY(!output);
    QVERIFY2(stopped ? took < 1000 : took >= 1490, qPrintable(QString("%1 ms").arg(took)));
    QCOMPARE(AudioOpenersRunning(), openersBefore + 1);
    // The open returns once someone reads: the late output is closed.
    const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(reader >= 0);
    QVERIFY(WaitUntil([&] { return AudioOpenersRunning() == openersBefore; }, 10000));
    close(reader);
  }

  // A stop ends play between two chunks, and what the output held is dropped.
  void stop() {
    TMediaPlayer player;
    QVERIFY(player.Open(AudioFixture("long.mp3")));
    auto output = TAudioOutput::Open({Scratch("stopped.wav")}, player.Rate(), player.Channels());
    QVERIFY(output);
    std::atomic<bool> stop{true};
    QCOMPARE(player.Play(*output, stop), TMediaPlayer::TPlayEnd::Stopped);
    stop = false;
    // It goes on from where it was; the 60 s play to the end.
    QCOMPARE(player.Play(*output, stop), TMediaPlayer::TPlayEnd::Finished);
    output.reset();
    QVERIFY(std::abs(ReadWav(Scratch("stopped.wav")).frames - 60 * 44100) < 4410);
  }
};

}  // namespace tovrin

QTEST_GUILESS_MAIN(tovrin::MediaPlayerTest)
#include "media_player_test.moc"
