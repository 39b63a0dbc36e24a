#include "music/media_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace tovrin {

TMediaPlayer::TMediaPlayer(QObject* parent)
    : QObject(parent),
      output_(std::make_unique<QAudioOutput>()),
      player_(std::make_unique<QMediaPlayer>()) {
  player_->setAudioOutput(output_.get());
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this,
          [this](QMediaPlayer::MediaStatus status) {
            if (status != QMediaPlayer::EndOfMedia || !notifyPending_) return;
            notifyPending_ = false;
            if (OnNotify) OnNotify();
          });
  // A file that cannot be played ends the notification: nothing follows it.
  connect(player_.get(), &QMediaPlayer::errorOccurred, this, [this] { notifyPending_ = false; });
}

TMediaPlayer::~TMediaPlayer() {
  notifyPending_ = false;
  player_->stop();
  // The player refers to its output: it goes first.
  player_.reset();
}

void TMediaPlayer::Close() {
  notifyPending_ = false;
  player_->stop();
  player_->setSource(QUrl());
}

void TMediaPlayer::Open() {
  notifyPending_ = false;
  player_->setSource(QUrl::fromLocalFile(QString::fromStdString(fileName_)));
}

void TMediaPlayer::Play() {
  notifyPending_ = true;
  // A file just set starts at its beginning anyway.
  if (player_->position() != 0) player_->setPosition(0);
  player_->play();
}

bool TMediaPlayer::Playing() const {
  return player_->playbackState() == QMediaPlayer::PlayingState;
}

void TMediaPlayer::Stop() {
  notifyPending_ = false;
  player_->stop();
}

std::string TMediaPlayer::ErrorText() const {
  return player_->error() == QMediaPlayer::NoError ? "" : player_->errorString().toStdString();
}

}  // namespace tovrin
