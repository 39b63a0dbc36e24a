// The rows of a TIFF picture stored in a few large strips (one strip for the
// whole picture, say), read from the file a piece at a time. The library
// itself reads a whole strip's compressed data into memory before it
// decodes a row of it, which for a photo in one strip is the size of the
// file; this reader holds a read buffer and a codec's state instead.
#pragma once

#include <tiffio.h>

#include <QIODevice>
#include <cstdint>
#include <memory>

namespace tovrin::decoding {

class TiffRowReader {
 public:
  virtual ~TiffRowReader() = default;

  // A reader for the picture's strips, or null when their coding is not one
  // it reads: uncompressed, PackBits, Deflate or LZW (not the old LZW of
  // the library's early versions), with no predictor or horizontal
  // differencing of 8- or 16-bit samples, bits in the usual order, one plane.
  static std::unique_ptr<TiffRowReader> Make(TIFF* tif, QIODevice& in);

  // The next row as the library's scanline reading gives it (samples in
  // the machine's byte order) into `row`, TIFFScanlineSize bytes. False
  // when the data ends or is damaged; the row is then not complete.
  virtual bool Next(uint8_t* row) = 0;
};

}  // namespace tovrin::decoding
