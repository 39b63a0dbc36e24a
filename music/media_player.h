// TMediaPlayer: the player for every music file the MPEG player does not
// take, on Qt Multimedia (QMediaPlayer with a QAudioOutput on the default
// output). It offers the few operations the playlist needs: close, set a
// file, open, play with a notification at the end, the mode, and stop.
//
// Main thread only; it needs a Qt event loop. Failures (a missing or broken
// file, no audio output) arrive asynchronously from the backend: the player
// then simply stays silent and never notifies.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAudioOutput;
class QMediaPlayer;

namespace tovrin {

class TMediaPlayer : public QObject {
  Q_OBJECT
 public:
  explicit TMediaPlayer(QObject* parent = nullptr);
  ~TMediaPlayer() override;

  // Called once each time a Play has played its file to the end; it runs
  // inside the player's own event, so it must not destroy the player.
  std::function<void()> OnNotify;

  // Closes the open file (stops it first).
  void Close();
  void SetFileName(const std::string& path) { fileName_ = path; }
  const std::string& FileName() const { return fileName_; }
  // Opens FileName; the backend picks the decoder by the file's content.
  void Open();
  // Plays the open file from the start and notifies at its end.
  void Play();
  // True while a file plays.
  bool Playing() const;
  void Stop();
  // The backend's last error text, "" when none.
  std::string ErrorText() const;

 private:
  std::string fileName_;
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QMediaPlayer> player_;
  bool notifyPending_ = false;
};

}  // namespace tovrin
