// The runner's part in showing two pictures on one screen (PortraitPairs):
// naming the pictures that may join the one just picked, and counting the
// one that did as shown. Whether a pair is made is found by the worker,
// which decodes the pictures: nothing here reads a picture file.
#include <QFile>
#include <algorithm>

#include "base/random.h"
#include "content/text_util.h"
#include "slideshow/protected_picture.h"
#include "slideshow/run_pivrascreen.h"

namespace tovrin {
namespace {

// Partners tried for one pick: decoding one of the wrong orientation is
// wasted work, so the search is short.
constexpr size_t kPartnersTried = 6;
// Random entries looked at to find partners in the same folder.
constexpr size_t kRandomLooks = 32;

std::string_view FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

int32_t TRunPivrascreen::SkipShownPartners(int32_t index,
                                           const std::function<int32_t(int32_t)>& next) {
  // Each entry in the set is passed over once; the set cannot hold more
  // entries than the loop runs.
  for (size_t left = shownAsPartner_.size(); left > 0 && index >= 0; --left) {
    if (shownAsPartner_.erase(index) == 0) break;
    index = next(index);
  }
  return index;
}

std::vector<PairPartner> TRunPivrascreen::PartnersForPick() {
  const TSaverSetting& s = content_.SaverSetting;
  PictureLibrary* library = content_.Library ? Library() : nullptr;
  const size_t count = std::min<size_t>(library ? library->Count() : s.Pictures.size(), INT32_MAX);
  if (count < 2 || ImageIndex < 0) return {};
  const auto n = static_cast<int32_t>(count);
  const std::string current = library ? library->At(static_cast<size_t>(ImageIndex))
                                      : s.Pictures[static_cast<size_t>(ImageIndex)];
  const auto usable = [&](int32_t index) {
    if (index < 0 || index >= n || index == ImageIndex) return false;
    if (static_cast<size_t>(index) < refused_.size() && refused_[static_cast<size_t>(index)])
      return false;
    return !(TakenByOthers && TakenByOthers(index));
  };

  std::vector<int32_t> indices;
  const bool ordered =
      s.ImageSequence == kSequenceInOrder || (!library && s.ImageSequence != kSequenceShuffle);
  if (ordered) {
    // The next ones in the list's order, as this runner walks it.
    int32_t index = ImageIndex;
    for (size_t step = 0; step < count && indices.size() < kPartnersTried; ++step) {
      index = OrderedNext(index, n, FirstIndex, IndexStride);
      if (index == ImageIndex) break;
      if (usable(index) && shownAsPartner_.count(index) == 0) indices.push_back(index);
    }
  } else {
    // A few at random, those of the picture's own folder first; "Intelligent
    // Random" draws from the pictures its round has not shown yet.
    std::vector<int32_t> looks;
    if (library && s.ImageSequence != kSequenceShuffle) {
      const LibraryCursor& cursor = SharedLibraryCursor ? *SharedLibraryCursor : libraryCursor_;
      looks = cursor.Unshown(kRandomLooks);
    }
    if (looks.empty()) {
      for (size_t i = 0; i < kRandomLooks; ++i) looks.push_back(Random(n));
    }
    const std::string_view folder = FolderOf(current);
    std::vector<int32_t> same, other;
    for (const int32_t index : looks) {
      if (!usable(index)) continue;
      std::vector<int32_t>& into =
          FolderOf(library ? library->At(static_cast<size_t>(index))
                           : s.Pictures[static_cast<size_t>(index)]) == folder
              ? same
              : other;
      if (std::find(into.begin(), into.end(), index) == into.end()) into.push_back(index);
    }
    indices = std::move(same);
    indices.insert(indices.end(), other.begin(), other.end());
    if (indices.size() > kPartnersTried) indices.resize(kPartnersTried);
  }

  std::vector<PairPartner> partners;
  for (const int32_t index : indices) {
    PairPartner partner;
    partner.index = index;
    if (library) {
      const std::string path = library->At(static_cast<size_t>(index));
      const QByteArray bytes = QByteArray::fromStdString(path);
      const QString name = QFile::decodeName(bytes);
      // A name the toolkit cannot spell is reached through a link of the
      // work folder, which only the picture picked itself has.
      if (path.empty() || QFile::encodeName(name) != bytes) continue;
      partner.source = std::make_shared<const PictureSource>(name, 0);
      LibraryCaption(path, partner.captionText, partner.captionFromPicture);
    } else {
      const std::string& entry = s.Pictures[static_cast<size_t>(index)];
      if (entry.empty()) continue;
      const bool masked = s.ImageEncrypt && !content_.HasPayload;
      partner.source = std::make_shared<const PictureSource>(
          EntrySource(entry, masked ? kProtectedPictureMask : uint8_t{0}));
      partner.captionText = EntryCaption(ReplaceAll(entry, "**", "="));
    }
    partners.push_back(std::move(partner));
  }
  return partners;
}

void TRunPivrascreen::PartnersUsed(const PreparedPicture& picture) {
  const TSaverSetting& s = content_.SaverSetting;
  PictureLibrary* library = content_.Library ? Library() : nullptr;
  // Indices of a library listed anew since the pick name other pictures.
  if (library && library->Generation() != partnersGeneration_) return;
  if (picture.refusedPartner >= 0 && library) RefuseLibraryPicture(picture.refusedPartner);
  const int32_t index = picture.partnerIndex;
  if (index < 0) return;
  ++PicturesTried;
  if (s.ImageSequence == kSequenceInOrder || (!library && s.ImageSequence != kSequenceShuffle)) {
    shownAsPartner_.insert(index);
  } else if (library && s.ImageSequence != kSequenceShuffle) {
    (SharedLibraryCursor ? *SharedLibraryCursor : libraryCursor_).MarkShown(index);
  }
}

}  // namespace tovrin
