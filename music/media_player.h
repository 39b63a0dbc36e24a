// TMediaPlayer: the player for every music file the MPEG player does not
// take (WAV, Ogg Vorbis and Opus, FLAC, MP4/M4A and AAC, WMA, and MP3 with
// MediaPlayerMp3), decoding with FFmpeg's libraries into a TAudioOutput.
//
// It is a blocking player for a worker thread: Open reads the file, Play
// decodes and hands the sound to the output until the end or a stop, at the
// output's pace. Nothing of it may run on the main thread, since a file on a
// share that stopped answering holds a read for as long as the share does.
//
// The file is outside input. Only a regular file is read (a FIFO or a device
// would hang the open), only through the descriptor opened here (a container
// that names other files or addresses gets none of them), and only by the
// demuxers of audio formats. A file must give decoded sound in Open, so that
// one that is not audio fails there, before an output is opened for it.
//
// One thread at a time per object.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace tovrin {

class TAudioOutput;

class TMediaPlayer {
 public:
  TMediaPlayer();
  ~TMediaPlayer();
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  // Opens `path` (closing a file open before) and decodes its first sound.
  // False, with ErrorText() set, when it is not a regular file, is in no
  // audio format read here, or its audio does not decode.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;

  // What the output must take, once open: 16-bit samples at Rate() Hz,
  // Channels() (1 or 2) of them interleaved. 0 when closed.
  long Rate() const;
  int Channels() const;

  enum class TPlayEnd {
    Finished,      // the file was played to its end (or as far as it decodes)
    Stopped,       // `stop` came first; what the output held is dropped
    OutputFailed,  // the output took no more
  };
  // Plays the open file from where it is (the start, after Open) into
  // `output`, returning at the end or soon after `stop` turns true (within
  // the output's buffer time). After Finished the output has been drained.
  TPlayEnd Play(TAudioOutput& output, const std::atomic<bool>& stop);

  // Why the last Open failed; "" after a successful one.
  const std::string& ErrorText() const { return error_; }

 private:
  struct Decoder;
  std::unique_ptr<Decoder> d_;
  std::string error_;
};

}  // namespace tovrin
