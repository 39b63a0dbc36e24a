// JPEG XL through libjxl, decoded whole (upright: the decoder applies the
// header's orientation), then shrunk.
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "picture/decoder_util.h"
#include "picture/shrink.h"

namespace tovrin {
using namespace decoding;
namespace {

// Turns the bytes of a JPEG XL file into a shrunk picture, paired with its full upright size. The
// decoder is an event loop: the basic info fixes size and channel count, the buffer request
// allocates the pixels to match, and the full-image event ends the loop. Only then do the rows go,
// top to bottom, through an AreaShrinker. The deleters free the decoder and its thread runner on
// every exit, thrown errors included.
struct JxlPtr {
  void operator()(JxlDecoder* p) const { JxlDecoderDestroy(p); }
};
struct JxlRunnerPtr {
  void operator()(void* p) const { JxlThreadParallelRunnerDestroy(p); }
};

}  // namespace

DecodedPicture DecodeJxl(const QByteArray& data, const DecodeOptions& options) {
  if (data.isEmpty()) throw PictureError("empty JPEG XL file");
  const auto* bytes = Bytes(data);
  const size_t size = static_cast<size_t>(data.size());
  const JxlSignature signature = JxlSignatureCheck(bytes, size);
  if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
    throw PictureError("not a JPEG XL picture");
  std::unique_ptr<JxlDecoder, JxlPtr> dec(JxlDecoderCreate(nullptr));
  if (!dec) throw PictureError("no JPEG XL decoder");
  std::unique_ptr<void, JxlRunnerPtr> runner(
      JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
  // Without a runner the decoder works on the calling thread, so a failed creation costs only
  // speed.
  if (runner) JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get());
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), bytes, size) != JXL_DEC_SUCCESS)
    throw PictureError("no JPEG XL decoder");
  // The whole file is already handed over, so a later request for more input can only mean a
  // truncated one.
  JxlDecoderCloseInput(dec.get());
  // The decoder turns the picture upright itself (the header's orientation).
  JxlDecoderSetKeepOrientation(dec.get(), JXL_FALSE);

  JxlBasicInfo info{};
  JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  bool alpha = false;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_ERROR) throw PictureError("damaged JPEG XL picture");
    if (status == JXL_DEC_NEED_MORE_INPUT) throw PictureError("truncated JPEG XL picture");
    if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS)
        throw PictureError("damaged JPEG XL picture");
      const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
      // Clamped before narrowing so that a huge size can't turn negative: 3000000000 becomes
      // 2147483647.
      w = static_cast<int>(std::min<uint32_t>(turned ? info.ysize : info.xsize, INT32_MAX));
      h = static_cast<int>(std::min<uint32_t>(turned ? info.xsize : info.ysize, INT32_MAX));
      CheckPictureSize(w, h);  // decoded whole
      alpha = info.alpha_bits > 0;
      format.num_channels = alpha ? 4 : 3;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t bufferSize = 0;
      // Alignment 0 in the format means rows without padding, so 100 x 50 pixels in 3 channels
      // must take exactly 15000 bytes. The row offsets below rely on it.
      if (JxlDecoderImageOutBufferSize(dec.get(), &format, &bufferSize) != JXL_DEC_SUCCESS ||
          bufferSize != static_cast<size_t>(w) * h * format.num_channels)
        throw PictureError("damaged JPEG XL picture");
      try {
        pixels.resize(bufferSize);
      } catch (const std::bad_alloc&) {
        throw PictureError("out of memory for the picture");
      }
      // The decoder keeps this pointer and writes through it in later rounds, so pixels must not
      // be resized from here on.
      if (JxlDecoderSetImageOutBuffer(dec.get(), &format, pixels.data(), pixels.size()) !=
          JXL_DEC_SUCCESS)
        throw PictureError("damaged JPEG XL picture");
    } else if (status == JXL_DEC_FULL_IMAGE) {
      break;  // an animation shows its first frame
    } else if (status == JXL_DEC_SUCCESS) {
      // Success here means the stream ended before any full-image event.
      throw PictureError("JPEG XL without an image");
    }
  }
  if (pixels.empty()) throw PictureError("JPEG XL without an image");
  // Without a neededSize callback the full size is the one asked for.
  const QSize need = options.neededSize ? options.neededSize({w, h}) : QSize(w, h);
  AreaShrinker shrinker(w, h, ShrinkTarget({w, h}, need), format.num_channels, alpha, false);
  const size_t rowBytes = static_cast<size_t>(w) * format.num_channels;
  for (int y = 0; y < h; ++y) shrinker.AddRow(pixels.data() + rowBytes * static_cast<size_t>(y));
  return {shrinker.Finish(), QSize(w, h)};
}

}  // namespace tovrin
