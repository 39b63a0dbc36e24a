// How late the end of play is noticed: plays an MP3 through TMPEGPlayer
// (TimerFreq as the playlist sets it) to the default output several times and
// prints, for each run, the time from the library's end of play (its mode
// turns 4, watched every 2 ms) to OnPlayEnd, and from StartPlay to OnPlayEnd
// minus the stream's length.
//   music_latency LIBRARY_FOLDER FILE.mp3 [RUNS] [TIMER_MS]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "music/mpeg_player.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: music_latency LIBRARY_FOLDER FILE.mp3 [RUNS] [TIMER_MS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const int timerMs = argc > 4 ? std::atoi(argv[4]) : 1000;
  tovrin::TMPEGPlayer player;
  player.PathToDLL = argv[1];
  player.UseTimer = true;
  player.SetTimerFreq(timerMs);
  try {
    player.LoadDecoder();
    player.SetStreamName(argv[2]);
    player.OpenStream();
  } catch (const tovrin::TMPEGError& e) {
    std::fprintf(stderr, "music_latency: %s\n", e.what());
    return 1;
  }
  QElapsedTimer clock;
  qint64 started = 0, ended = -1;
  int done = 0;
  double sumNoticed = 0, worst = 0;
  QTimer watch;
  watch.setInterval(2);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (ended < 0 && player.PlayerMode() == 4) ended = clock.elapsed();
  });
  auto start = [&] {
    ended = -1;
    started = clock.elapsed();
    player.StartPlay();
  };
  player.OnPlayEnd = [&](tovrin::TMPEGPlayer&) {
    const qint64 now = clock.elapsed();
    const double noticed = ended < 0 ? 0 : static_cast<double>(now - ended);
    const double overLength = static_cast<double>(now - started - player.StreamLength());
    std::printf(
        "run %d: end noticed %.0f ms after the library's end; %.0f ms after the stream's length\n",
        done + 1, noticed, overLength);
    sumNoticed += noticed;
    if (noticed > worst) worst = noticed;
    if (++done == runs) {
      std::printf("end of play noticed: mean %.0f ms, worst %.0f ms (timer %d ms)\n",
                  sumNoticed / runs, worst, timerMs);
      app.quit();
    } else {
      QTimer::singleShot(0, start);
    }
  };
  clock.start();
  watch.start();
  QTimer::singleShot(0, start);
  return app.exec();
}
