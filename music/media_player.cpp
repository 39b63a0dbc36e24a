#include "music/media_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "music/audio_output.h"

namespace tovrin {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// The demuxers a music file may be read by: audio containers only. No
// playlists or concatenations (they open further files or addresses), no
// picture or video formats. A name matches any of a demuxer's names
// ("mov" is the demuxer of MP4 and M4A, "matroska" that of MKA and WebM).
constexpr const char* kAudioFormats = "wav,w64,ogg,flac,mp3,aac,mov,asf,matroska,aiff,caf,au";
// Packets in a row that do not decode before the decoder is given up on:
// a damaged frame here and there is skipped, data that is not audio is not
// decoded for ever.
constexpr int kUndecodableRun = 64;
// Sample rates outside this are a damaged header, not music.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
// How much is handed to the output at once: a stop is noticed between two.
constexpr size_t kChunkBytes = 16 * 1024;

void QuietLibraries() {
  // A damaged file is reported by Open's result; FFmpeg's own complaints
  // would only fill the saver's log.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// No container gets to open another file or address through us.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

bool UsableFrame(const AVFrame* frame) {
  const int channels = frame->ch_layout.nb_channels;
  return frame->sample_rate >= kMinRate && frame->sample_rate <= kMaxRate && channels >= 1 &&
         channels <= 64 && frame->nb_samples >= 0;
}

}  // namespace

struct TMediaPlayer::Decoder {
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* converted = nullptr;
  int stream = -1;
  bool draining = false;  // the demuxer is done; the decoder gives what it holds
  bool finished = false;  // nothing more to convert
  long rate = 0;
  int channels = 0;
  std::vector<uint8_t> pending;  // converted samples not handed to the output yet
  size_t pendingAt = 0;

  ~Decoder() {
    swr_free(&swr);
    av_frame_free(&converted);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);  // leaves our own I/O context alone
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) close(fd);
  }

  static int Read(void* opaque, uint8_t* buffer, int size) {
    auto* d = static_cast<Decoder*>(opaque);
    ssize_t n;
    do {
      n = read(d->fd, buffer, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n == 0) return AVERROR_EOF;
    return n < 0 ? AVERROR(errno) : static_cast<int>(n);
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<Decoder*>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat st;
      return fstat(d->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(d->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
  }

  // Decodes the next frame of the stream into `frame`; false at the end, or
  // when the stream stops decoding.
  bool NextFrame() {
    int undecodable = 0;
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      if (r == 0) {
        // A layout given only by its channel count: the usual one for that
        // count, so that the resampler knows how to mix it down.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
          const int count = frame->ch_layout.nb_channels;
          av_channel_layout_uninit(&frame->ch_layout);
          av_channel_layout_default(&frame->ch_layout, count);
        }
        return true;
      }
      if (r != AVERROR(EAGAIN) || draining) return false;
      r = av_read_frame(format, packet);
      if (r < 0) {
        draining = true;
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) {
        r = avcodec_send_packet(codec, packet);
        undecodable = r < 0 ? undecodable + 1 : 0;
      }
      av_packet_unref(packet);
      if (undecodable > kUndecodableRun) return false;
    }
  }

  // Appends `in` converted to the output's format to `pending`; with a null
  // `in`, what the resampler still holds.
  bool Convert(const AVFrame* in) {
    if (in && !UsableFrame(in)) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
      av_frame_unref(converted);
      converted->format = AV_SAMPLE_FMT_S16;
      av_channel_layout_default(&converted->ch_layout, channels);
      converted->sample_rate = static_cast<int>(rate);
      const int r = swr_convert_frame(swr, converted, in);
      if (r == 0) {
        const size_t bytes = static_cast<size_t>(converted->nb_samples) * channels * 2;
        if (bytes > 0 && converted->data[0]) {
          pending.insert(pending.end(), converted->data[0], converted->data[0] + bytes);
        }
        return true;
      }
      // The stream changed its rate or channels mid-way (a chained Ogg
      // file): the resampler follows, the output keeps its format.
      if (!in || swr_config_frame(swr, converted, in) < 0) return false;
    }
    return false;
  }
};

TMediaPlayer::TMediaPlayer() = default;
TMediaPlayer::~TMediaPlayer() = default;

bool TMediaPlayer::Open(const std::string& path) {
  Close();
  QuietLibraries();
  auto fail = [this](const char* why) {
    error_ = why;
    return false;
  };
  auto d = std::make_unique<Decoder>();
  // Non-blocking, so that a FIFO cannot hang the open; then only a regular
  // file is read, and read blocking as usual.
  d->fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (d->fd < 0 || fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(d->fd, F_SETFL, 0) != 0)
    return fail("not a readable file");
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return fail("out of memory");
  d->io =
      avio_alloc_context(buffer, kIoBufferBytes, 0, d.get(), Decoder::Read, nullptr, Decoder::Seek);
  if (!d->io) {
    av_free(buffer);
    return fail("out of memory");
  }
  d->format = avformat_alloc_context();
  if (!d->format) return fail("out of memory");
  d->format->pb = d->io;
  d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  d->format->io_open = RefuseNestedOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kAudioFormats, 0);
  // The path only lends its extension to the format probe.
  const int opened = avformat_open_input(&d->format, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return fail("not in an audio format");  // the context is freed
  if (avformat_find_stream_info(d->format, nullptr) < 0) return fail("no stream information");
  const AVCodec* codec = nullptr;
  d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (d->stream < 0 || !codec) return fail("no audio stream that can be decoded");
  for (unsigned i = 0; i < d->format->nb_streams; ++i)
    if (static_cast<int>(i) != d->stream) d->format->streams[i]->discard = AVDISCARD_ALL;
  d->codec = avcodec_alloc_context3(codec);
  if (!d->codec ||
      avcodec_parameters_to_context(d->codec, d->format->streams[d->stream]->codecpar) < 0)
    return fail("no decoder");
  // Music needs no decoding threads, and a worker of ours must be able to
  // leave the decoder behind without threads of its own.
  d->codec->thread_count = 1;
  if (avcodec_open2(d->codec, codec, nullptr) < 0) return fail("the decoder does not open");
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  d->converted = av_frame_alloc();
  d->swr = swr_alloc();
  if (!d->packet || !d->frame || !d->converted || !d->swr) return fail("out of memory");
  if (!d->NextFrame() || !UsableFrame(d->frame)) return fail("the audio does not decode");
  d->rate = d->frame->sample_rate;
  d->channels = d->frame->ch_layout.nb_channels == 1 ? 1 : 2;
  if (!d->Convert(d->frame)) return fail("the audio cannot be converted");
  d_ = std::move(d);
  error_.clear();
  return true;
}

void TMediaPlayer::Close() {
  d_.reset();
}

bool TMediaPlayer::IsOpen() const {
  return d_ != nullptr;
}

long TMediaPlayer::Rate() const {
  return d_ ? d_->rate : 0;
}

int TMediaPlayer::Channels() const {
  return d_ ? d_->channels : 0;
}

TMediaPlayer::TPlayEnd TMediaPlayer::Play(TAudioOutput& output, const std::atomic<bool>& stop) {
  if (!d_) return TPlayEnd::Finished;
  Decoder& d = *d_;
  for (;;) {
    if (stop.load()) {
      output.Drop();
      return TPlayEnd::Stopped;
    }
    if (d.pendingAt < d.pending.size()) {
      const size_t bytes = std::min(kChunkBytes, d.pending.size() - d.pendingAt);
      if (!output.Play(d.pending.data() + d.pendingAt, bytes)) return TPlayEnd::OutputFailed;
      d.pendingAt += bytes;
      continue;
    }
    d.pending.clear();
    d.pendingAt = 0;
    if (d.finished) {
      output.Drain();
      return TPlayEnd::Finished;
    }
    // A file that stops decoding mid-way ends there, as if it ended.
    if (!d.NextFrame() || !d.Convert(d.frame)) {
      d.Convert(nullptr);
      d.finished = true;
    }
  }
}

}  // namespace tovrin
