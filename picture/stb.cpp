// TGA and PSD through stb_image.
#include <stb_image.h>

#include <cstring>
#include <memory>

#include "picture/decoder_util.h"

namespace tovrin {
using namespace decoding;
namespace {

// stb_image guesses the format from the content; a TGA has no signature, so
// its header is checked here. No other format stb reads passes this check
// (their second byte is never 0 or 1), so a mislabelled file is refused.
bool LooksLikeTga(const QByteArray& data) {
  if (data.size() < 18) return false;
  const uint8_t* d = Bytes(data);
  const bool colourMap = d[1] <= 1;
  const uint8_t type = d[2];
  const bool knownType =
      type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const uint8_t bpp = d[16];
  const bool knownDepth = bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
  return colourMap && knownType && knownDepth && Le16(d + 12) > 0 && Le16(d + 14) > 0;
}

bool LooksLikePsd(const QByteArray& data) {
  return data.size() >= 26 && std::memcmp(data.constData(), "8BPS", 4) == 0;
}

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

QImage DecodeWithStb(const QByteArray& data, bool psd) {
  if (data.isEmpty()) throw PictureError("empty picture file");
  if (psd ? !LooksLikePsd(data) : !LooksLikeTga(data)) {
    throw PictureError(psd ? "not a PSD picture" : "not a TGA picture");
  }
  if (data.size() > INT32_MAX) throw PictureError("the picture file is too large");
  const int len = static_cast<int>(data.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(Bytes(data), len, &w, &h, &comp)) {
    throw PictureError(psd ? "not a PSD picture" : "not a TGA picture");
  }
  CheckPictureSize(w, h);
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(Bytes(data), len, &w, &h, &comp, 4));
  if (!pixels) throw PictureError(std::string("cannot decode: ") + stbi_failure_reason());
  CheckPictureSize(w, h);
  QImage image = NewImage(w, h, QImage::Format_RGBA8888);
  for (int y = 0; y < h; ++y) {
    std::memcpy(image.scanLine(y), pixels.get() + static_cast<size_t>(y) * w * 4,
                static_cast<size_t>(w) * 4);
  }
  return image;
}

}  // namespace tovrin
