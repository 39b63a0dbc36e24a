/*
 * Finds a saver's payload and settings, and copies its members out on demand. Start-up order
 * matters: PrepareWorkFolders gives LocatePayload a place to unpack the settings, LocatePayload
 * decides HasPayload, PrepareSettingsFile uses that to choose and open the settings file, and
 * ReadSettings fills the record from it. ExtractMember later combines the open program file, the
 * marker offset and the opened settings. RemoveWorkFolders ends the run. The steps share state
 * only through SaverContent.
 */
#include "content/saver_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "content/file_util.h"
#include "content/work_folders.h"
#include "content/zip_archive.h"
#include "platform/paths.h"
#include "platform/user_store.h"

namespace tovrin {
namespace {

// The settings archive is a few kilobytes of text; anything near these caps
// is hostile.
constexpr UnzipLimits kSettingsArchiveLimits{16ull << 20, 16ull << 20, 64};
// Members are single pictures, music files or the decoder library.
constexpr UnzipLimits kMemberLimits{1ull << 30, 1ull << 30, 64};

std::string UserStorePathOf(const SaverContent& content) {
  return content.UserStorePath.empty() ? UserStore::DefaultPath() : content.UserStorePath;
}

// The result is a view into the argument, so it must not outlive the string passed in.
std::string_view LeafOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Closes the descriptor held so far before taking the other's, and leaves the source at -1 so that
// only one object closes it. The self check keeps an object from closing its own file.
ProgramFile& ProgramFile::operator=(ProgramFile&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Setting -1 after closing makes a repeated call harmless; a second close could hit a descriptor
// number reused by then.
void ProgramFile::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Built on the first call and kept until the program exits.
SaverContent& Saver() {
  static SaverContent content;
  return content;
}

std::string PayloadMarker() {
  // Stored one higher per byte and shifted back through a volatile, so that
  // no compiler folds the marker into the program's data or code.
  static const unsigned char kShifted[] = {'$', 'u', 'p', 'w', 's', 'j', 'o', '$'};
  static volatile unsigned char shift = 1;
  std::string marker;
  // For example '$' (0x24) becomes '#' (0x23) and 'u' becomes 't'.
  for (const unsigned char c : kShifted) marker += static_cast<char>(c - shift);
  return marker;
}

// Works on bytes alone, without touching files. A marker with an unusable trailer still returns
// found with wellFormed false, so the caller treats the program as packaged but without settings.
PayloadTrailer FindPayloadTrailer(std::string_view tail, uint64_t tailOffset) {
  PayloadTrailer trailer;
  const std::string marker = PayloadMarker();
  const size_t at = tail.find(marker);
  if (at == std::string_view::npos) return trailer;
  trailer.found = true;
  // Turns the position in the tail into a file offset: a tail starting at 50000 with the marker at
  // 1200 gives 51200.
  trailer.markerOffset = tailOffset + at;
  const std::string_view rest = tail.substr(at + marker.size());
  const size_t separator = rest.find("**");
  if (separator == std::string_view::npos) return trailer;
  const std::string_view name = rest.substr(0, separator);
  // The name and its "~" copy must be plain names inside the working folder.
  if (!IsPlainFileName(name) || name.size() >= 255) return trailer;
  trailer.wellFormed = true;
  trailer.settingsName = name;
  // Everything after "**" up to the end of the tail. It is a view, so the tail's bytes must live
  // until unpacking is done.
  trailer.archive = rest.substr(separator + 2);
  return trailer;
}

void PrepareWorkFolders(SaverContent& content) {
  // The old folder, lock and member list are dropped first, so each early return below leaves no
  // working folder set.
  content.WorkFolder.clear();
  content.RunFolderLock.Reset();
  content.Members.Forget();
  content.SystemFolder = UserSystemFolder();
  const std::string temp = UserTempFolder();
  if (temp.empty()) return;
  const std::string base = temp + "Tovrin/";
  if (!EnsurePrivateFolder(base)) return;
  RunFolder run = MakeRunFolder(base);
  if (run.path.empty()) return;
  content.WorkFolder = run.path;
  // Hands the descriptor over to the content, which holds the lock until RunFolderLock is reset or
  // destroyed.
  content.RunFolderLock = ProgramFile(run.lockFd);
}

void LocatePayload(SaverContent& content) {
  content.HasPayload = false;
  content.ProgramStream.Reset();
  content.PayloadEnd = 0;
  ProgramFile file;
  std::string tailBytes;
  std::string_view tail;
  uint64_t tailOffset = 0;
  if (!content.ProgramBytes.empty()) {
    const uint64_t size = content.ProgramBytes.size();
    // A 200000-byte program gives offset 50000; one of 150000 bytes or fewer is searched from 0.
    tailOffset = size > kPayloadWindow ? size - kPayloadWindow : 0;
    tail = content.ProgramBytes.substr(static_cast<size_t>(tailOffset));
  } else {
    file = ProgramFile(open(content.ProgramImage.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    tailOffset = size > kPayloadWindow ? size - kPayloadWindow : 0;
    tailBytes.assign(static_cast<size_t>(size - tailOffset), '\0');
    size_t done = 0;
    // pread may return fewer bytes than asked, so the loop continues where it stopped. A signal
    // only repeats the call; end of file or an error ends it, and the resize below drops the
    // unread zero bytes.
    while (done < tailBytes.size()) {
      const ssize_t n = pread(file.Fd(), tailBytes.data() + done, tailBytes.size() - done,
                              static_cast<off_t>(tailOffset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    tailBytes.resize(done);
    tail = tailBytes;
  }

  const PayloadTrailer trailer = FindPayloadTrailer(tail, tailOffset);
  if (!trailer.found) return;
  content.HasPayload = true;
  // With ProgramBytes in use, file was never opened, so the stream stays closed and ExtractMember
  // reads from memory.
  content.ProgramStream = std::move(file);
  content.PayloadEnd = trailer.markerOffset;
  content.SettingsFile.clear();
  if (!trailer.wellFormed || content.WorkFolder.empty()) return;

  const std::string settingsPath = content.WorkFolder + trailer.settingsName;
  // A copy left by an earlier run must not stand in for a settings file that
  // fails to unpack now.
  unlink(settingsPath.c_str());
  if (!UnzipAllFromMemory(trailer.archive, content.WorkFolder, kSettingsArchiveLimits)) {
    unlink(settingsPath.c_str());
    return;
  }
  content.SettingsFile = settingsPath;
}

// "Sea.scr" gives "Sea"; a name without a dot is kept whole.
void ComputeSaverName(SaverContent& content) {
  const std::string_view name = LeafOf(content.ProgramPath);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    content.SaverName = name;
    return;
  }
  // Cut at the first place the extension's text occurs, which for a name
  // like "x.scrap.scr" lies before the extension itself.
  content.SaverName = name.substr(0, name.find(name.substr(dot)));
}

void FindBuilderFolder(SaverContent& content) {
  const UserStore store(UserStorePathOf(content));
  auto key = store.OpenKey("Software\\Quorvant\\" + content.SaverName);
  // The second key is tried only when the first does not exist, not when its default value is
  // empty.
  if (!key) key = store.OpenKey("Software\\Quorvant\\PivraPro");
  std::string folder;
  if (key) {
    folder = key->ReadString("").value_or("");
    if (folder.empty() || folder.back() != '/') folder += '/';
  }
  // An empty value has become "/" by now, so it falls back here. "ab" becomes "ab/", which is
  // three characters and is kept.
  if (folder.size() < 3) {
    folder = FolderExists("/opt/tovrin/Screensaver Pro") ? "/opt/tovrin/Screensaver Pro/"
                                                         : "/opt/tovrin/Screensaver/";
  }
  content.BuilderFolder = folder;
}

// Needs HasPayload, so LocatePayload must run first. An Ini that is already set is kept and not
// reopened, which also rules out the personal saver.
void PrepareSettingsFile(SaverContent& content) {
  content.MouseMoveCount = 20;
  content.CaptionKeys.clear();
  TSaverSetting& setting = content.SaverSetting;
  for (auto* list :
       {&setting.Pictures, &setting.Music, &setting.Flash, &setting.Video, &setting.Web}) {
    list->clear();
  }
  const size_t slash = content.ProgramPath.rfind('/');
  content.AppFolder =
      slash == std::string::npos ? std::string() : content.ProgramPath.substr(0, slash + 1);
  // Must come before the next two steps, since both the ".002" name and the builder key are made
  // from SaverName. "/savers/Sea.scr" leads to "/savers/Sea.002".
  ComputeSaverName(content);
  if (!content.HasPayload) content.SettingsFile = content.AppFolder + content.SaverName + ".002";
  FindBuilderFolder(content);
  setting.TempImageFile = content.AppFolder + "tempimagefile";
  content.Personal = {};
  if (content.PersonalAllowed && !content.HasPayload && !content.Ini &&
      !FileExists(content.SettingsFile) && !PersonalSettingsFile().empty()) {
    content.Personal.Active = true;
    content.SettingsFile = PersonalSettingsFile();
    // The user's own file: edited by hand, and perhaps a link into a
    // dotfiles repository, which saving keeps.
    std::string target = LinkWriteTarget(content.SettingsFile);
    if (target.empty()) target = content.SettingsFile;
    if (FileExists(content.SettingsFile)) {
      // A file that exists but cannot be read is treated as empty text, not as missing, so the
      // personal defaults are not put in its place.
      const auto text = ReadFileBytes(content.SettingsFile, SettingsIni::kMaxFileBytes);
      content.Ini = std::make_unique<SettingsIni>(SettingsIni::FromHandEditedText(
          text.value_or(std::string()), std::move(target), content.Personal.UnreadLines));
    } else {
      content.Ini = std::make_unique<SettingsIni>(
          SettingsIni::FromText(PersonalDefaultsText(DefaultPicturesFolder()), std::move(target)));
    }
  }
  if (!content.Ini) content.Ini = std::make_unique<SettingsIni>(content.SettingsFile);
  if (content.Personal.Active) ReadPersonalSettings(*content.Ini, content.Personal);
}

void ReadSettings(SaverContent& content) {
  if (!content.Ini) content.Ini = std::make_unique<SettingsIni>();
  ReadSettings(*content.Ini, content.BuilderFolder, content.SaverSetting);
  // The user's own saver moves smoothly unless its file says otherwise.
  if (content.Personal.Active) content.SaverSetting.SmoothMotion = content.Personal.SmoothMotion;
}

bool WriteSettings(SaverContent& content) {
  if (!content.Ini) return false;
  WriteSettings(content.SaverSetting, *content.Ini);
  return content.Ini->Save();
}

// Needs the settings object, because the member's place and form are looked up there by name.
bool ExtractMember(SaverContent& content, std::string_view memberName,
                   const std::string& targetPath, const std::string& destFolder) {
  const bool inMemory = !content.ProgramBytes.empty();
  if (!content.HasPayload || !(inMemory || content.ProgramStream.IsOpen()) || !content.Ini) {
    return false;
  }
  const std::string_view leaf = LeafOf(targetPath);
  if (!IsPlainFileName(leaf) || leaf.size() >= 255) return false;
  const std::string member(memberName);
  const int64_t start = content.Ini->ReadInteger("zippos", member + "_1", 0);
  const int64_t end = content.Ini->ReadInteger("zippos", member + "_2", 0);
  // A missing entry reads as 0 and is refused here. With PayloadEnd 2000, the range 1000 to 1500
  // is 500 bytes and passes; an end of 2001 does not. The limit also keeps the in-memory substr
  // below within range.
  if (start <= 0 || end <= start || static_cast<uint64_t>(end) > content.PayloadEnd) return false;

  const uint64_t offset = static_cast<uint64_t>(start);
  const uint64_t length = static_cast<uint64_t>(end - start);
  const bool raw = content.Ini->ReadBool("notzip", member, false);
  const std::string& folder = destFolder.empty() ? content.WorkFolder : destFolder;
  if (inMemory) {
    const std::string_view bytes =
        content.ProgramBytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    return raw ? WriteFileReplacing(targetPath, bytes)
               : UnzipAllFromMemory(bytes, folder, kMemberLimits, leaf);
  }
  return raw ? CopyRangeToFile(content.ProgramStream.Fd(), offset, length, targetPath)
             : UnzipFileRange(content.ProgramStream.Fd(), offset, length, folder, kMemberLimits,
                              leaf);
}

bool ExtractDecoderLibrary(SaverContent& content) {
  if (!content.HasPayload || content.WorkFolder.empty()) return false;
  const std::string name(kDecoderLibraryName);
  const std::string target = content.WorkFolder + name;
  // Once per run: a library already loaded from this file must not be
  // rewritten under the running code.
  if (FileExists(target)) return true;
  if (!ExtractMember(content, name, target, "")) return false;
  // Code is loaded from here only when no one else may write it.
  return chmod(target.c_str(), 0600) == 0;
}

void ClearWorkFolders(SaverContent& content) {
  // Forgotten before the files go, so the cache does not go on listing files that no longer exist.
  content.Members.Forget();
  if (content.WorkFolder.empty()) return;
  ClearFolderFiles(content.WorkFolder);
  ClearFolderFiles(content.WorkFolder + "tmp/");
}

void RemoveWorkFolders(SaverContent& content) {
  ClearWorkFolders(content);
  // The lock is open only for a folder made by PrepareWorkFolders, so a folder set in another way
  // is emptied but kept. After the first call the lock is closed, and a repeat skips this block.
  if (content.RunFolderLock.IsOpen()) {
    // rmdir removes only empty folders, so "tmp" has to go before its parent.
    rmdir((content.WorkFolder + "tmp").c_str());
    rmdir(content.WorkFolder.c_str());
    content.RunFolderLock.Reset();
  }
}

}  // namespace tovrin
