/*
 * Turns the strips of a TIFF into finished rows, one per call, without holding a strip whole. Make
 * checks the layout and gives null for what is not read here; otherwise Next points the byte
 * source at a strip whenever a row begins one, restarts the codec and has it fill the row. The
 * codec pulls coded bytes through that shared source and keeps its state between rows, so rows
 * come in order from the first and none can be skipped. Byte order is then corrected and
 * differencing undone.
 */
#include "picture/tiff_rows.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tovrin::decoding {
namespace {

// One strip's bytes, read from the file a piece at a time.
class StripBytes {
 public:
  explicit StripBytes(QIODevice& in) : in_(in), buffer_(kPiece) {}

  void Start(uint64_t offset, uint64_t count) {
    offset_ = offset;
    left_ = count;
    // Drops whatever is still buffered from the strip before, so its leftover bytes cannot run
    // into this one.
    at_ = end_ = 0;
  }

  // True while bytes are left; at least one is then available.
  bool Ensure() {
    // Refills only once the buffer is used up, so a refill never loses unread bytes but does
    // invalidate an earlier Data() pointer. A strip of 150000 bytes arrives as pieces of at most
    // 65536, 65536 and 18928.
    if (at_ < end_) return true;
    if (left_ == 0 || offset_ > static_cast<uint64_t>(INT64_MAX)) return false;
    const auto want = static_cast<qint64>(std::min<uint64_t>(left_, kPiece));
    // Seeks before each read because libtiff uses the same device and may have moved its position.
    if (!in_.seek(static_cast<qint64>(offset_))) return false;
    const qint64 got = in_.read(reinterpret_cast<char*>(buffer_.data()), want);
    if (got <= 0) {
      left_ = 0;  // the file ends before the strip does
      return false;
    }
    offset_ += static_cast<uint64_t>(got);
    left_ -= static_cast<uint64_t>(got);
    at_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }
  bool Byte(uint8_t& b) {
    if (!Ensure()) return false;
    b = buffer_[at_++];
    return true;
  }
  const uint8_t* Data() const { return buffer_.data() + at_; }
  size_t Available() const { return end_ - at_; }
  void Consume(size_t n) { at_ += std::min(n, end_ - at_); }

 private:
  static constexpr size_t kPiece = size_t{1} << 16;
  QIODevice& in_;
  std::vector<uint8_t> buffer_;
  uint64_t offset_ = 0, left_ = 0;
  size_t at_ = 0, end_ = 0;
};

// A strip's codec: started at each strip, then asked for a row's bytes at a
// time (the coded data runs on from row to row).
class Codec {
 public:
  explicit Codec(StripBytes& bytes) : bytes_(bytes) {}
  virtual ~Codec() = default;
  // Does nothing by default, which suits a codec with no state of its own between rows.
  virtual void Start() {}
  // Exactly `n` bytes into `out`; false when the data ends first or is
  // damaged.
  virtual bool Fill(uint8_t* out, size_t n) = 0;

 protected:
  StripBytes& bytes_;
};

class Uncompressed : public Codec {
 public:
  using Codec::Codec;
  bool Fill(uint8_t* out, size_t n) override {
    while (n > 0) {
      if (!bytes_.Ensure()) return false;
      const size_t take = std::min(n, bytes_.Available());
      std::memcpy(out, bytes_.Data(), take);
      bytes_.Consume(take);
      out += take;
      n -= take;
    }
    return true;
  }
};

// A run may cross the end of a row, so what is left of it stays in the members for the next Fill.
class PackBits : public Codec {
 public:
  using Codec::Codec;
  void Start() override { literal_ = repeat_ = 0; }
  bool Fill(uint8_t* out, size_t n) override {
    while (n > 0) {
      if (literal_ > 0) {
        if (!bytes_.Byte(*out)) return false;
        ++out;
        --n;
        --literal_;
      } else if (repeat_ > 0) {
        const size_t take = std::min(n, repeat_);
        std::memset(out, value_, take);
        out += take;
        n -= take;
        repeat_ -= take;
      } else {
        uint8_t header = 0;
        if (!bytes_.Byte(header)) return false;
        // The header is a signed byte: 2 means 3 literal bytes follow, 0xFE (-2) means the next
        // byte is repeated 3 times, and -128 is skipped as a no-op.
        const int count = static_cast<int8_t>(header);
        if (count >= 0) {
          literal_ = static_cast<size_t>(count) + 1;
        } else if (count != -128) {
          if (!bytes_.Byte(value_)) return false;
          repeat_ = static_cast<size_t>(1 - count);
        }
      }
    }
    return true;
  }

 private:
  size_t literal_ = 0, repeat_ = 0;
  uint8_t value_ = 0;
};

class Deflate : public Codec {
 public:
  explicit Deflate(StripBytes& bytes) : Codec(bytes) { ready_ = inflateInit(&stream_) == Z_OK; }
  ~Deflate() override {
    if (ready_) inflateEnd(&stream_);
  }
  void Start() override {
    // Each strip is a zlib stream of its own; resetting reuses the allocated state. A failed reset
    // leaves ready_ false, and Fill then refuses.
    if (ready_) ready_ = inflateReset(&stream_) == Z_OK;
    ended_ = false;
  }
  bool Fill(uint8_t* out, size_t n) override {
    if (!ready_) return false;
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(n);
    while (stream_.avail_out > 0) {
      // After the stream's end no more output can come, so a row still short of bytes fails here
      // instead of looping.
      if (ended_ || !bytes_.Ensure()) return false;
      // zlib reads its input in place; what it took is consumed.
      stream_.next_in = const_cast<Bytef*>(bytes_.Data());
      stream_.avail_in = static_cast<uInt>(bytes_.Available());
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      // avail_in now holds what zlib left unread, so the difference is what it took: with 65536
      // available and 100 left, 65436 are consumed.
      bytes_.Consume(bytes_.Available() - stream_.avail_in);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK) {
        return false;
      }
    }
    return true;
  }

 private:
  z_stream stream_{};
  bool ready_ = false, ended_ = false;
};

// TIFF's LZW: codes of 9 to 12 bits, most significant bit first, the width
// growing one code early; 256 clears the table, 257 ends the strip.
class Lzw : public Codec {
 public:
  explicit Lzw(StripBytes& bytes) : Codec(bytes) {
    // The 256 single-byte entries are set once and survive Clear, because Add writes only from
    // kFirst up.
    for (int i = 0; i < 256; ++i) {
      suffix_[i] = first_[i] = static_cast<uint8_t>(i);
      length_[i] = 1;
    }
  }
  void Start() override {
    Clear();
    bits_ = 0;
    held_ = 0;
    at_ = end_ = 0;
    ended_ = false;
  }
  bool Fill(uint8_t* out, size_t n) override {
    while (n > 0) {
      // Hands out the rest of a string that did not fit the last row before any new code is read.
      if (at_ < end_) {
        const size_t take = std::min(n, end_ - at_);
        std::memcpy(out, string_.data() + at_, take);
        at_ += take;
        out += take;
        n -= take;
        continue;
      }
      if (ended_) return false;
      int code = 0;
      if (!Code(code)) return false;
      if (code == kEnd) {
        ended_ = true;
        return false;
      }
      if (code == kClear) {
        Clear();
        continue;
      }
      // The first code after a clear has no predecessor, so it adds no entry; each later code adds
      // the previous string plus one byte.
      if (old_ < 0) {
        if (code > 255) return false;  // a first code must be a byte
      } else if (code < next_) {
        Add(old_, first_[code]);
      } else if (code == next_) {
        // The code names the very entry about to be made, so its last byte must equal the first
        // byte of the previous string. After "A" (65), code 258 adds and then spells "AA".
        Add(old_, first_[old_]);
      } else {
        return false;
      }
      if (code >= next_) return false;  // the table was full
      old_ = code;
      const size_t length = length_[code];
      if (length <= n) {
        // Straight into the row when the code's bytes fit.
        Spell(code, out + length);
        out += length;
        n -= length;
      } else {
        // The string is longer than the row's remainder, so it is spelled into string_ first. It
        // fits: each of the 3838 entries from 258 to 4095 adds at most one byte, giving 3839 at
        // the longest.
        Spell(code, string_.data() + length);
        at_ = 0;
        end_ = length;
      }
    }
    return true;
  }

 private:
  static constexpr int kClear = 256, kEnd = 257, kFirst = 258, kMaxBits = 12;
  static constexpr int kEntries = 1 << kMaxBits;

  void Clear() {
    // Old entries need no wiping: a code above next_ is refused, and one equal to it is written
    // before use.
    next_ = kFirst;
    width_ = 9;
    old_ = -1;
  }
  bool Code(int& code) {
    // Fewer than 8 bits stay held after a code, so held_ cannot overflow. Bytes 0x80 0x00 give the
    // 9-bit code 256 and leave 7 bits for the next one.
    while (bits_ < width_) {
      uint8_t b = 0;
      if (!bytes_.Byte(b)) return false;
      held_ = (held_ << 8) | b;
      bits_ += 8;
    }
    bits_ -= width_;
    code = static_cast<int>((held_ >> bits_) & ((1u << width_) - 1));
    held_ &= (1u << bits_) - 1;
    return true;
  }
  void Add(int prefix, uint8_t c) {
    if (next_ >= kEntries) return;
    prefix_[next_] = static_cast<uint16_t>(prefix);
    suffix_[next_] = c;
    first_[next_] = first_[prefix];
    length_[next_] = static_cast<uint16_t>(length_[prefix] + 1);
    ++next_;
    // Adding entry 510 makes next_ 511, and codes are read as 10 bits from then on; the width
    // stops at 12.
    if (next_ >= (1 << width_) - 1 && width_ < kMaxBits) ++width_;
  }
  // The code's bytes, written backwards from `end`.
  void Spell(int code, uint8_t* end) const {
    // Counts by length rather than looking for an end mark, since the prefix of a single byte is
    // never set.
    for (int c = code, k = length_[code]; k > 0; --k, c = prefix_[c]) *--end = suffix_[c];
  }

  std::array<uint16_t, kEntries> prefix_{};
  std::array<uint8_t, kEntries> suffix_{}, first_{};
  std::array<uint16_t, kEntries> length_{};
  std::array<uint8_t, kEntries> string_{};  // the last code's bytes, not all handed out yet
  size_t at_ = 0, end_ = 0;
  int next_ = kFirst, width_ = 9, old_ = -1;
  uint32_t held_ = 0;
  int bits_ = 0;
  bool ended_ = false;
};

// The codec holds a reference to bytes_, which is therefore declared before codec_ and outlives
// it.
class Reader : public TiffRowReader {
 public:
  Reader(TIFF* tif, QIODevice& in, uint16_t compression) : tif_(tif), bytes_(in) {
    switch (compression) {
      case COMPRESSION_PACKBITS:
        codec_ = std::make_unique<PackBits>(bytes_);
        break;
      case COMPRESSION_LZW:
        codec_ = std::make_unique<Lzw>(bytes_);
        break;
      case COMPRESSION_ADOBE_DEFLATE:
      case COMPRESSION_DEFLATE:
        codec_ = std::make_unique<Deflate>(bytes_);
        break;
      default:
        codec_ = std::make_unique<Uncompressed>(bytes_);
        break;
    }
  }

  bool Next(uint8_t* row) override {
    if (row_ >= height_) return false;
    // With 100 rows per strip, row 200 starts strip 2. The bytes are placed before the codec
    // starts, and both forget the strip before, so damage there does not carry over.
    if (row_ % rowsPerStrip_ == 0) {
      const uint32_t strip = row_ / rowsPerStrip_;
      bytes_.Start(TIFFGetStrileOffset(tif_, strip), TIFFGetStrileByteCount(tif_, strip));
      codec_->Start();
    }
    ++row_;
    if (!codec_->Fill(row, scanline_)) return false;
    // Swapping must precede the additions below, which need samples in the machine's order.
    if (deep_ && swapped_) TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(row), scanline_ / 2);
    if (differenced_) Undifference(row);
    return true;
  }

  uint32_t height_ = 0, rowsPerStrip_ = 1, row_ = 0;
  size_t scanline_ = 0;
  int samples_ = 1;
  bool deep_ = false, swapped_ = false, differenced_ = false;

 private:
  // Horizontal differencing: each sample was stored as the difference to
  // the same sample of the pixel before.
  void Undifference(uint8_t* row) const {
    const size_t s = static_cast<size_t>(samples_);
    if (deep_) {
      const size_t n = scanline_ / 2;
      // Works left to right in place, so the sample s places back is already restored: with 3
      // samples, 10 20 30 1 2 3 becomes 10 20 30 11 22 33. Sums wrap, as differencing requires.
      // memcpy is used since the row need not be aligned for 16 bits.
      for (size_t i = s; i < n; ++i) {
        uint16_t v = 0, before = 0;
        std::memcpy(&v, row + 2 * i, 2);
        std::memcpy(&before, row + 2 * (i - s), 2);
        v = static_cast<uint16_t>(v + before);
        std::memcpy(row + 2 * i, &v, 2);
      }
    } else {
      for (size_t i = s; i < scanline_; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - s]);
    }
  }

  TIFF* tif_;
  StripBytes bytes_;
  std::unique_ptr<Codec> codec_;
};

}  // namespace

// A null result is no error: DecodeTiffFrom then reads the same rows with TIFFReadScanline.
std::unique_ptr<TiffRowReader> TiffRowReader::Make(TIFF* tif, QIODevice& in) {
  if (TIFFIsTiled(tif)) return nullptr;
  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, bits = 1, samples = 1;
  uint16_t fill = FILLORDER_MSB2LSB, predictor = PREDICTOR_NONE;
  uint32_t height = 0, rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // Only the codecs that difference samples know the predictor.
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE)
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      break;
    default:
      return nullptr;
  }
  // With a single sample per pixel, separate planes and one plane are the same layout.
  if (planar != PLANARCONFIG_CONTIG && samples > 1) return nullptr;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return nullptr;
  if (fill != FILLORDER_MSB2LSB || height == 0 || samples == 0) return nullptr;
  if (predictor != PREDICTOR_NONE && !(predictor == PREDICTOR_HORIZONTAL && bits >= 8))
    return nullptr;
  // Keeps the divisor in Next above zero, and turns a value beyond the height into one strip for
  // the whole picture.
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
  // Rounds up, as the last strip may be short: 250 rows at 100 per strip need 3. The 64-bit sum
  // cannot overflow.
  const uint64_t strips = (uint64_t{height} + rowsPerStrip - 1) / rowsPerStrip;
  if (TIFFNumberOfStrips(tif) < strips) return nullptr;
  const tmsize_t scanline = TIFFScanlineSize(tif);
  if (scanline <= 0) return nullptr;
  if (compression == COMPRESSION_LZW) {
    // The library's first LZW (codes least significant bit first) starts
    // with a clear code written that way: left to the library.
    StripBytes bytes(in);
    bytes.Start(TIFFGetStrileOffset(tif, 0), TIFFGetStrileByteCount(tif, 0));
    uint8_t b0 = 0, b1 = 0;
    // Clear code 256 written least significant bit first gives a zero byte, then a byte with its
    // low bit set; the usual order starts with 0x80.
    if (bytes.Byte(b0) && bytes.Byte(b1) && b0 == 0 && (b1 & 1)) return nullptr;
  }
  auto reader = std::make_unique<Reader>(tif, in, compression);
  reader->height_ = height;
  reader->rowsPerStrip_ = rowsPerStrip;
  reader->scanline_ = static_cast<size_t>(scanline);
  reader->samples_ = samples;
  reader->deep_ = bits == 16;
  reader->swapped_ = TIFFIsByteSwapped(tif) != 0;
  reader->differenced_ = predictor == PREDICTOR_HORIZONTAL;
  return reader;
}

}  // namespace tovrin::decoding
