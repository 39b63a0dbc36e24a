// The saver's content: where its files are, the payload appended to the
// program file, the settings record and the settings file.
//
// A packaged saver is the player's program file followed by a payload:
//
//   | program | member data ... | "#tovrin#" | name | "**" | zip of the settings file |
//                               ^ marker: within the last 150000 bytes, first one counts
//
// Each member is a zip archive holding one file, or the file's bytes as they
// are when section "notzip" of the settings file lists it; section "zippos"
// records where each starts ("<member>_1") and ends ("<member>_2"). At start
// the settings file is unpacked into the private working folder; members are
// copied out one at a time when first needed. A program file without a
// marker is a saver under test, reading "<saver name>.002" beside itself.
//
// Everything in the payload is outside input: offsets are checked against the
// file, names are kept inside the folder they are written to, archives are
// size-capped, and any failure just leaves a setting at its default or an
// entry unresolved.
//
// All operations run on the main thread; workers use a copy of their own
// (content/worker_content.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/member_cache.h"
#include "content/personal_saver.h"
#include "content/picture_library.h"
#include "content/saver_setting.h"
#include "content/settings_ini.h"

namespace tovrin {

struct WorkerContent;

// An open read-only file descriptor, closed on destruction.
class ProgramFile {
 public:
  ProgramFile() = default;
  explicit ProgramFile(int fd) : fd_(fd) {}
  ProgramFile(ProgramFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ProgramFile& operator=(ProgramFile&& other) noexcept;
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;
  ~ProgramFile() { Reset(); }
  void Reset();
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Every process-wide value of the content layer. The program has one
// (Saver()); tests make their own.
struct SaverContent {
  // Set by the program before the start-up sequence.
  std::string ProgramPath;                      // argv[0] made absolute, symlinks kept
  std::string ProgramImage = "/proc/self/exe";  // the file the payload is read from
  // When not empty, the program file's bytes held in memory, read instead of
  // ProgramImage (fuzzing); they must outlive every use of the payload.
  std::string_view ProgramBytes;
  std::string UserStorePath;  // "" means UserStore::DefaultPath()

  // Folders, each ending in "/".
  std::string WorkFolder;     // this process's own folder (content/work_folders.h)
  ProgramFile RunFolderLock;  // the lock that marks WorkFolder as in use
  std::string SystemFolder;
  std::string AppFolder;
  std::string BuilderFolder;
  std::string SaverName;
  std::string SettingsFile;
  bool HasPayload = false;
  ProgramFile ProgramStream;  // open only while HasPayload, unless ProgramBytes is set
  uint64_t PayloadEnd = 0;    // offset of the marker: members lie before it
  MemberCache Members;        // what ResolveEntry extracted into WorkFolder
  uint64_t MemberBudget = 0;  // bytes Members may hold; 0: WorkFolderBudget(WorkFolder)

  TSaverSetting SaverSetting;
  std::unique_ptr<SettingsIni> Ini;  // the settings-file object
  std::vector<std::string> CaptionKeys;
  int32_t MouseMoveCount = 0;

  // The installed program (set by it, not by tests and tools) may be the
  // user's personal saver: no payload and no settings file beside it.
  bool PersonalAllowed = false;
  PersonalSettings Personal;  // Personal.Active for the personal saver
  // The personal saver's pictures, listed while the show runs; null for
  // every other saver, whose pictures are SaverSetting.Pictures.
  std::shared_ptr<PictureLibrary> Library;
  // The personal saver's music folders being listed for the show; null once
  // their files are in SaverSetting.Music (or for any other saver).
  std::shared_ptr<PictureLibrary> MusicListing;
  // The copy through which the shows' workers resolve picture entries
  // (made at the first pick; null before).
  std::shared_ptr<WorkerContent> PictureWorkers;
};

// The program's one instance.
SaverContent& Saver();

// The marker that starts the payload's trailer. Built at run time so that the
// player's own code never holds these bytes: a player without a payload must
// not find a marker in itself.
std::string PayloadMarker();

inline constexpr uint64_t kPayloadWindow = 150000;
inline constexpr std::string_view kDecoderLibraryName = "libmpegdll.so";

// Where the trailer of a packaged program file lies, found in the file's
// last kPayloadWindow bytes (`tail`, which starts at `tailOffset`).
struct PayloadTrailer {
  bool found = false;         // a marker is there
  uint64_t markerOffset = 0;  // absolute offset of the marker
  bool wellFormed = false;    // a "**" follows, after a usable file name
  std::string settingsName;   // the settings file's name
  std::string_view archive;   // the zip of the settings file (points into `tail`)
};
PayloadTrailer FindPayloadTrailer(std::string_view tail, uint64_t tailOffset);

// Sets SystemFolder and WorkFolder: a folder of this process's own under the
// private temporary folder + "Tovrin/", with a "tmp" subfolder, both 0700,
// locked for the life of the process (RunFolderLock). Folders left by runs
// that have ended are removed first; those of live runs stay. A failure
// leaves WorkFolder empty, and later extractions fail.
void PrepareWorkFolders(SaverContent& content);

// Looks for the payload in ProgramImage (or ProgramBytes). Without a marker: HasPayload false.
// With one: HasPayload true, ProgramStream kept open, and the settings
// archive unpacked into WorkFolder with SettingsFile = WorkFolder + its name
// (straight from the program file: no copy of the archive is written).
// A trailer with no "**", an unusable name or an archive that does not unpack
// gives a saver without settings (SettingsFile "": every default, no
// members).
void LocatePayload(SaverContent& content);

// Creates or clears the lists, sets AppFolder, SaverName, BuilderFolder,
// TempImageFile, MouseMoveCount and, without a payload, SettingsFile; then
// opens the settings file (a missing one gives an empty object). With
// PersonalAllowed, no payload and no settings file beside the program, the
// saver is the personal saver: SettingsFile is PersonalSettingsFile(), read
// with its folders into Personal, or the personal defaults while it is
// missing.
void PrepareSettingsFile(SaverContent& content);

// SaverName: the file-name part of ProgramPath cut before the first
// occurrence of its extension (so "x.scrap.scr" gives "x").
void ComputeSaverName(SaverContent& content);

// BuilderFolder: the default value of the per-user key
// "Software\Quorvant\<SaverName>", else of "Software\Quorvant\PivraPro", plus
// "/"; when that gives less than 3 characters, "/opt/tovrin/Screensaver Pro/"
// if it exists, else "/opt/tovrin/Screensaver/".
void FindBuilderFolder(SaverContent& content);

// Fills SaverSetting from the settings file (see ReadSettings in
// saver_setting.h).
void ReadSettings(SaverContent& content);

// Writes the written-back settings into the settings file and saves it.
// False when it could not be saved; the record keeps its values.
bool WriteSettings(SaverContent& content);

// Copies one member out of the program file, straight from its place there:
// a "notzip" member's bytes to `targetPath`, a zipped one unpacked into
// `destFolder` ("" means WorkFolder), taking only the file named like
// `targetPath`'s file-name part. No intermediate copy is written, so the
// folder never holds a member twice. False (nothing extracted) when
// there is no payload, the member is not indexed, its offsets are 0, reversed
// or outside the member data, or any step fails.
bool ExtractMember(SaverContent& content, std::string_view memberName,
                   const std::string& targetPath, const std::string& destFolder);

// When the saver carries its own decoder library (the member named
// kDecoderLibraryName): extracts it into WorkFolder, once per run, and
// returns true when WorkFolder + that name is there. The library thus lives
// only as long as the run, and never replaces the installed one for other
// savers. False without a payload or without such a member.
bool ExtractDecoderLibrary(SaverContent& content);

// Deletes the files of WorkFolder and of its "tmp" subfolder, and forgets
// the extracted members; the folders stay.
void ClearWorkFolders(SaverContent& content);

// The end of the run: ClearWorkFolders, then a run folder made by
// PrepareWorkFolders is removed (unless someone else put a subfolder in it)
// and its lock released. Safe to call again.
void RemoveWorkFolders(SaverContent& content);

}  // namespace tovrin
