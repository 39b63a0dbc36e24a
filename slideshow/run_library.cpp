// The runner's steps for the personal saver, whose pictures come from a
// library that a worker thread is still listing when the show starts.
//
//   pick ─> NextLibraryPicture: the cursor picks an index of what is listed
//           so far. Nothing here touches the picture file: the library may
//           live on a share that is slow or has stopped answering, and the
//           main thread must stay free for the key that ends the show. The
//           preparation (on its worker) refuses a path that is no longer a
//           regular file, as it refuses an unreadable picture, and reads a
//           caption that comes from inside the picture.
// While the library is still being listed and nothing is shown yet, a round
// that showed nothing comes back soon (RoundShowedNothing), so the first
// picture follows the first one listed.
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <climits>

#include "content/picture_caption.h"
#include "slideshow/run_pivrascreen.h"

namespace tovrin {

std::optional<PictureSource> TRunPivrascreen::NextLibraryPicture() {
  const TSaverSetting& s = content_.SaverSetting;
  if (const uint64_t generation = Library()->Generation(); generation != libraryGeneration_) {
    // Listed anew: the walk goes on from the picture on screen, where the
    // new list still has it.
    libraryGeneration_ = generation;
    refused_.clear();
    shownAsPartner_.clear();
    const int64_t found = FileName.empty() ? -1 : Library()->Find(FileName);
    ImageIndex = found > INT32_MAX ? -1 : static_cast<int32_t>(found);
    PreviousIndex = -1;
  }
  // Entries refused before are passed over without a pick; once as many
  // have been passed over as the library holds, the round is over.
  const size_t count = std::min<size_t>(Library()->Count(), INT32_MAX);
  int32_t next;
  for (size_t passed = 0;; ++passed) {
    if (s.ImageSequence == kSequenceInOrder && (FirstIndex != 0 || IndexStride != 1)) {
      // Runners sharing the library walk it in order each from its own place.
      const auto ordered = [&](int32_t current) {
        return OrderedNext(current, static_cast<int32_t>(count), FirstIndex, IndexStride);
      };
      next = SkipShownPartners(ordered(ImageIndex), ordered);
    } else {
      LibraryCursor& cursor = SharedLibraryCursor ? *SharedLibraryCursor : libraryCursor_;
      next = cursor.Next(*Library(), ImageIndex, s.ImageSequence, TakenByOthers);
      if (s.ImageSequence == kSequenceInOrder) {
        next = SkipShownPartners(next, [&](int32_t current) {
          return cursor.Next(*Library(), current, s.ImageSequence, TakenByOthers);
        });
      }
    }
    if (next < 0) return std::nullopt;
    PreviousIndex = ImageIndex;
    ImageIndex = next;
    if (static_cast<size_t>(next) >= refused_.size() || !refused_[static_cast<size_t>(next)]) break;
    if (passed >= count) {
      roundOver_ = true;
      return std::nullopt;
    }
  }
  FileName = Library()->At(static_cast<size_t>(next));
  ++PicturesTried;
  if (FileName.empty()) return std::nullopt;  // listed anew meanwhile
  LibraryCaption(FileName, Display->CaptionText, captionFromPicture_);
  // A caption source was chosen, so a caption is drawn: at the bottom when
  // the settings name no place for it.
  if (!PreviewMode && !s.CaptionForceHide && content_.Personal.CaptionSource != kCaptionNone &&
      Display->CaptionPosition == 0)
    Display->CaptionPosition = 3;
  if (s.PortraitPairs) {
    partners_ = PartnersForPick();
    partnersGeneration_ = Library()->Generation();
  }
  const QByteArray bytes = QByteArray::fromStdString(FileName);
  QString name = QFile::decodeName(bytes);
  if (QFile::encodeName(name) != bytes && !content_.WorkFolder.empty()) {
    // The toolkit names files in UTF-8 only: a name in another encoding is
    // reached through a link with a UTF-8 name in the private work folder
    // (a local folder of our own). One preparation of this runner runs at a
    // time, so its link is free to replace; the runners of other monitors
    // have links of their own.
    const size_t dot = FileName.rfind('.');
    const std::string link = content_.WorkFolder + "tmp/library-picture" + WorkFileTag +
                             (dot == std::string::npos ? std::string() : FileName.substr(dot));
    unlink(link.c_str());
    if (symlink(FileName.c_str(), link.c_str()) != 0) return std::nullopt;
    name = QString::fromStdString(link);
  }
  return PictureSource{name, 0};
}

void TRunPivrascreen::LibraryCaption(const std::string& path, QString& text,
                                     std::function<QString()>& fromPicture) const {
  const TSaverSetting& s = content_.SaverSetting;
  text.clear();
  fromPicture = nullptr;
  const uint8_t source = content_.Personal.CaptionSource;
  if (PreviewMode || s.CaptionForceHide || source == kCaptionNone) return;
  if (CaptionReadsPicture(source)) {
    fromPicture = [path, source] {
      return QString::fromStdString(PictureCaptionText(path, source));
    };
  } else {
    text = QString::fromStdString(PictureCaptionText(path, source));
  }
}

void TRunPivrascreen::RefuseLibraryPicture(int32_t index) {
  if (index < 0) return;
  const auto at = static_cast<size_t>(index);
  if (at >= refused_.size()) refused_.resize(std::max(at + 1, Library()->Count()));
  refused_[at] = true;
}

}  // namespace tovrin
