// The toolkit's reader, for the formats of the table that a Qt plug-in
// reads. The table has already matched the signature; the reader is told
// the format and never guesses.
#include <QBuffer>
#include <QImageReader>

#include "picture/decoder_util.h"

namespace tovrin {
using namespace decoding;

QImage DecodeWithQt(const QByteArray& data, const QByteArray& format) {
  if (data.isEmpty()) throw PictureError("empty picture file");
  if (format == "png" && PngChunkOverruns(data)) throw PictureError("damaged PNG picture");
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);  // the signature decided
  reader.setAutoTransform(true);           // where the format's handler knows EXIF (TIFF)
  if (!reader.canRead()) throw PictureError("not a " + format.toStdString() + " picture");
  const bool handlerTurns = reader.supportsOption(QImageIOHandler::ImageTransformation);
  const QSize declared = reader.size();
  if (declared.isValid()) CheckPictureSize(declared.width(), declared.height());
  QImage image = reader.read();
  if (image.isNull()) throw PictureError(reader.errorString().toStdString());
  CheckPictureSize(image.width(), image.height());
  if (!handlerTurns) {
    image = ApplyExifOrientation(image, ExifOrientation(data, "." + QString::fromLatin1(format)));
  }
  return image;
}

}  // namespace tovrin
