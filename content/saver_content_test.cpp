/*
 * Exercises opening a saver program: finding the trailer appended to it, unpacking and reading its
 * settings, extracting its members and managing its working folders. The fixture owns a temporary
 * folder and one SaverContent; Pack builds a saver file, Start runs the opening steps on it in
 * order, and each test then checks the content and the files on disk. State gathers in both, so
 * the tests that loop over several savers assign a new SaverContent and call SetUp again before
 * each one. The last two tests cover the saver's name and the search for the authoring tool's
 * folder without the fixture.
 */
#include "content/saver_content.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "content/file_util.h"
#include "content/payload_writer.h"
#include "content/test_folder.h"
#include "content/work_folders.h"
#include "content/zip_archive.h"
#include "platform/user_store.h"

namespace tovrin {
namespace {

// A raw member is stored byte for byte and marked in the settings' "notzip" section; the others
// are wrapped in a zip of their own.
struct Member {
  std::string name;
  std::string bytes;
  bool raw = false;
};

// Folder listings come in no particular order, so they are sorted before being compared with a
// fixed list. The copy leaves the caller's vector as it was.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class SaverContentTest : public testing::Test {
 protected:
  // Sets the paths by hand, without PrepareWorkFolders, so no run folder or lock is involved.
  // Tests also call this themselves after replacing the content, because a new SaverContent has
  // lost these paths. Files written before such a call stay on disk. The system folder is only
  // named here, not created.
  void SetUp() override {
    content.WorkFolder = folder.MakeFolder("work");
    folder.MakeFolder("work/tmp");
    content.SystemFolder = folder.Path() + "system/";
    content.UserStorePath = folder.Path() + "store.reg";
    content.ProgramPath = folder.Path() + "bin/Sea.scr";
    player = folder.Write("player", std::string(4000, 'P'));
  }

  // A saver packed by the authoring side from `settings` and `members`.
  std::string Pack(std::string_view settings, const std::vector<Member>& members,
                   std::string settingsName = "a.ini") {
    // The member list starts empty and is filled below. The output path is fixed, so packing twice
    // in one test overwrites the first saver.
    PackRequest request{
        player, folder.Write("in/" + settingsName, settings), {}, folder.Path() + "saver.scr"};
    for (const auto& member : members) {
      // Members go into a subfolder of their own, so one that has the same name as the settings
      // file does not overwrite it.
      request.members.push_back({folder.Write("in/m/" + member.name, member.bytes), member.raw});
    }
    const std::string error = PackSaver(request);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(error, "");
    return request.outPath;
  }

  // The order matters: the trailer must be located before its settings file can be unpacked, and
  // that file must exist before it is read. The content is not reset first, so values from an
  // earlier Start remain unless the caller replaces it.
  void Start(const std::string& program) {
    content.ProgramImage = program;
    LocatePayload(content);
    PrepareSettingsFile(content);
    ReadSettings(content);
  }

  // Gives names relative to the working folder and does not descend, so the tmp folder and what it
  // holds do not appear.
  std::vector<std::string> WorkFiles() const {
    return Sorted(ListFiles(content.WorkFolder, "*", true));
  }

  TestFolder folder;
  SaverContent content;
  std::string player;
};

TEST_F(SaverContentTest, AProgramWithoutPayloadIsASaverUnderTest) {
  // The settings are looked up beside ProgramPath, with the program's name and the extension .002,
  // while the trailer is searched for in ProgramImage. The two paths differ here, which shows that
  // each is used for its own purpose.
  folder.Write("bin/Sea.002", "[Set]\nImageInterval=12\n");
  Start(player);
  EXPECT_FALSE(content.HasPayload);
  EXPECT_FALSE(content.ProgramStream.IsOpen());
  EXPECT_EQ(content.AppFolder, folder.Path() + "bin/");
  EXPECT_EQ(content.SaverName, "Sea");
  EXPECT_EQ(content.SettingsFile, folder.Path() + "bin/Sea.002");
  EXPECT_EQ(content.SaverSetting.ImageInterval, 12);
  EXPECT_EQ(content.SaverSetting.TempImageFile, folder.Path() + "bin/tempimagefile");
  EXPECT_EQ(content.MouseMoveCount, 20);
  EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(SaverContentTest, APayloadUnpacksItsSettingsIntoTheWorkFolder) {
  Start(Pack("[Set]\nImageInterval=7\nScrName=Sea\n", {{"a.jpg", "picture"}}));
  EXPECT_TRUE(content.HasPayload);
  EXPECT_TRUE(content.ProgramStream.IsOpen());
  EXPECT_EQ(content.SettingsFile, content.WorkFolder + "a.ini");
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"a.ini"})) << "no copy of the archive stays";
  EXPECT_EQ(content.SaverSetting.ImageInterval, 7);
  EXPECT_EQ(content.SaverSetting.ScrName, "Sea");
  // PayloadEnd is the offset at which the trailer's marker starts. The end offset of a member is
  // exclusive, so for the only member of this saver both are the same number.
  EXPECT_EQ(content.PayloadEnd,
            static_cast<uint64_t>(content.Ini->ReadInteger("zippos", "a.jpg_2", 0)));
}

TEST_F(SaverContentTest, MembersAreExtractedInEachForm) {
  // The explicit length 10 counts 4 characters, the zero byte and 5 more. Without it the string
  // would stop at the zero byte and the test would not show that raw bytes survive.
  Start(Pack("[Set]\n",
             {{"a.jpg", "zipped picture"}, {"b.dat", std::string("raw \0bytes", 10), true}}));
  ASSERT_TRUE(content.HasPayload);

  ASSERT_TRUE(ExtractMember(content, "a.jpg", content.WorkFolder + "a.jpg", ""));
  EXPECT_EQ(ReadAll(content.WorkFolder + "a.jpg"), "zipped picture");
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"a.ini", "a.jpg"}))
      << "a member is unpacked in place: no raw copy is written";

  // The member was packed as "b.dat": names are looked up without regard to case, and the file
  // gets the name from the target path.
  ASSERT_TRUE(ExtractMember(content, "B.DAT", content.WorkFolder + "b.dat", ""));
  EXPECT_EQ(ReadAll(content.WorkFolder + "b.dat"), std::string("raw \0bytes", 10));
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"a.ini", "a.jpg", "b.dat"}));

  const std::string other = folder.MakeFolder("other");
  // A folder in the last argument replaces the folder of the target path, while the file name is
  // kept.
  ASSERT_TRUE(ExtractMember(content, "a.jpg", content.WorkFolder + "a.jpg", other));
  EXPECT_EQ(ReadAll(other + "a.jpg"), "zipped picture");

  EXPECT_FALSE(ExtractMember(content, "missing.jpg", content.WorkFolder + "missing.jpg", ""));
  // A failed extraction must not leave a file with the "~" suffix behind either.
  EXPECT_FALSE(FileExists(content.WorkFolder + "missing.jpg~"));
}

// A program held in memory (as the fuzz targets feed it) reads like its file.
TEST_F(SaverContentTest, AProgramInMemoryReadsLikeItsFile) {
  const std::string bytes =
      ReadAll(Pack("[Set]\nImageInterval=9\n",
                   {{"a.jpg", "zipped picture"}, {"b.dat", std::string("raw \0bytes", 10), true}}));
  // No file exists at this path, so everything read below can only come from ProgramBytes.
  content.ProgramImage = folder.Path() + "missing";
  content.ProgramBytes = bytes;
  // The same three steps as in Start, written out because Start would set ProgramImage to a real
  // program.
  LocatePayload(content);
  PrepareSettingsFile(content);
  ReadSettings(content);
  ASSERT_TRUE(content.HasPayload);
  EXPECT_FALSE(content.ProgramStream.IsOpen());
  EXPECT_EQ(content.SaverSetting.ImageInterval, 9);
  ASSERT_TRUE(ExtractMember(content, "a.jpg", content.WorkFolder + "a.jpg", ""));
  EXPECT_EQ(ReadAll(content.WorkFolder + "a.jpg"), "zipped picture");
  ASSERT_TRUE(ExtractMember(content, "b.dat", content.WorkFolder + "b.dat", ""));
  EXPECT_EQ(ReadAll(content.WorkFolder + "b.dat"), std::string("raw \0bytes", 10));
  EXPECT_FALSE(ExtractMember(content, "missing.jpg", content.WorkFolder + "missing.jpg", ""));
}

TEST_F(SaverContentTest, BadMemberOffsetsExtractNothing) {
  // A real saver is used so that the file has a valid trailer and readable settings; only the
  // offsets of the invented member x.jpg are wrong.
  const std::string saver = Pack("[Set]\n", {{"real.jpg", "data", true}});
  const auto size = static_cast<int64_t>(ReadAll(saver).size());
  Start(saver);
  const std::pair<std::string, std::string> cases[] = {
      {"10", ""},                                              // "_2" absent
      {"", "10"},                                              // "_1" absent
      {"0", "10"},                                             // zero start
      {"20", "10"},                                            // reversed
      {"10", "10"},                                            // empty
      {"-5", "10"},                                            // negative
      {"10", std::to_string(size)},                            // runs into the trailer
      {std::to_string(size + 10), std::to_string(size + 20)},  // beyond the file
      {"10", "0x7FFFFFFF"},                                    // far beyond the file
      {"ten", "20"},                                           // not a number
  };
  for (const auto& [start, end] : cases) {
    // An empty string in the table means that the key is not written at all, which is different
    // from a key with an empty value.
    if (!start.empty()) content.Ini->WriteString("zippos", "x.jpg_1", start);
    if (!end.empty()) content.Ini->WriteString("zippos", "x.jpg_2", end);
    // Marking the member as raw leaves its offsets as the only reason to refuse it. As a zip it
    // could also fail because the bytes there are no archive.
    content.Ini->WriteInteger("notzip", "x.jpg", 1);
    EXPECT_FALSE(ExtractMember(content, "x.jpg", content.WorkFolder + "x.jpg", ""))
        << start << ".." << end;
    EXPECT_FALSE(FileExists(content.WorkFolder + "x.jpg")) << start << ".." << end;
    // Each case starts from the settings file again. The second case needs this: it writes no
    // "_1", and a 10 kept from the first case would turn it into a test of an empty range.
    content.Ini = std::make_unique<SettingsIni>(content.SettingsFile);
  }
}

// A saver's own decoder library lives in its private working folder for the
// run, never in the shared per-user folder, where it would outlive the run
// and stand in for the installed library for every other saver.
TEST_F(SaverContentTest, ASaversOwnDecoderLibraryGoesToItsWorkFolder) {
  const std::string name(kDecoderLibraryName);
  for (const bool raw : {false, true}) {
    // The second round must not see the first round's state: the new content forgets that the
    // library was extracted, SetUp restores the paths, and clearing removes the extracted file
    // itself.
    content = SaverContent();
    SetUp();
    ClearFolderFiles(content.WorkFolder);
    // A file of the same name in the shared folder shows both that it is not taken in place of the
    // saver's own library and that it is not overwritten.
    folder.Write("system/" + name, "a library the user put there");
    Start(Pack("[Set]\n", {{name, "library", raw}}));
    ASSERT_TRUE(ExtractDecoderLibrary(content)) << raw;
    EXPECT_EQ(ReadAll(content.WorkFolder + name), "library") << raw;
    EXPECT_EQ(ReadAll(content.SystemFolder + name), "a library the user put there") << raw;
    struct stat info {};
    ASSERT_EQ(stat((content.WorkFolder + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "code no one else may write";
    // Once per run: the file stays as it is, loaded or not.
    const ino_t first = info.st_ino;
    ASSERT_TRUE(ExtractDecoderLibrary(content));
    ASSERT_EQ(stat((content.WorkFolder + name).c_str(), &info), 0);
    // An unchanged inode number shows that the second call did not put a new file in place of the
    // first.
    EXPECT_EQ(info.st_ino, first);
  }
  // A saver without its own library extracts nothing.
  content = SaverContent();
  SetUp();
  // Without this the library left by the loop above would still be there and the last check would
  // fail.
  ClearFolderFiles(content.WorkFolder);
  Start(Pack("[Set]\n", {{"a.jpg", "p"}}));
  EXPECT_FALSE(ExtractDecoderLibrary(content));
  EXPECT_FALSE(FileExists(content.WorkFolder + name));
}

TEST_F(SaverContentTest, AMemberArchiveCannotPlantOtherFiles) {
  // A zipped member that also carries a settings file and a module.
  const std::string bad = *MakeZip(
      {{"a.jpg", "pic"}, {"a.ini", "[Set]\nImageInterval=99\n"}, {"PASSWORD.CPL", "module"}});
  // Packed as raw, the archive is stored as it is and not wrapped in a second zip. Setting
  // "notzip" to 0 afterwards makes extraction open it as the member's own archive, with all three
  // entries in it.
  Start(Pack("[Set]\nImageInterval=4\n", {{"a.jpg", bad, true}}));
  content.Ini->WriteInteger("notzip", "a.jpg", 0);  // the member is a zip after all
  ASSERT_TRUE(ExtractMember(content, "a.jpg", content.WorkFolder + "a.jpg", ""));
  // Of the three entries only the one that bears the requested name is written.
  EXPECT_EQ(ReadAll(content.WorkFolder + "a.jpg"), "pic");
  EXPECT_EQ(ReadAll(content.WorkFolder + "a.ini"), ReadAll(content.SettingsFile));
  // Read afresh from disk: 4 is the packed value, and 99 would mean that the archive's a.ini had
  // replaced the settings file.
  EXPECT_EQ(SettingsIni(content.SettingsFile).ReadInteger("Set", "ImageInterval", 0), 4);
  EXPECT_FALSE(FileExists(content.WorkFolder + "PASSWORD.CPL"));
}

// Trailers the authoring tool would never write: each gives a saver without
// settings (every default, nothing resolvable), and nothing lands outside the
// work folder.
TEST_F(SaverContentTest, HostileTrailersGiveASaverWithoutSettings) {
  const std::string marker = PayloadMarker();
  // A well-formed trailer is the marker, the name of the settings file, "**" and a zip that holds
  // a file of that name. Each case below breaks one part of this.
  const std::string goodZip = *MakeZip({{"a.ini", "[Set]\nImageInterval=7\n"}});
  const std::pair<const char*, std::string> cases[] = {
      {"no separator", marker + "a.ini" + goodZip},
      {"empty name", marker + "**" + goodZip},
      {"climbing name", marker + "../a.ini**" + goodZip},
      {"absolute name", marker + "/tmp/a.ini**" + goodZip},
      {"dot name", marker + "..**" + goodZip},
      {"not a zip", marker + "a.ini**" + "PK this is not an archive"},
      {"empty archive", marker + "a.ini**"},
      {"truncated archive", marker + "a.ini**" + goodZip.substr(0, goodZip.size() / 2)},
      {"climbing member", marker + "a.ini**" + *MakeZip({{"../a.ini", "[Set]\n"}})},
      {"too long name", marker + std::string(300, 'n') + "**" + goodZip},
  };
  for (const auto& [what, trailer] : cases) {
    content = SaverContent();
    SetUp();
    // A settings file left by an earlier run must not be picked up.
    folder.Write("work/a.ini", "[Set]\nImageInterval=55\n");
    Start(folder.Write("saver.scr", std::string(500, 'P') + trailer));
    // The marker alone decides HasPayload. A program with a broken trailer therefore does not
    // count as a saver under test, and no settings file is looked for beside it.
    EXPECT_TRUE(content.HasPayload) << what;
    EXPECT_EQ(content.SettingsFile, "") << what;
    EXPECT_EQ(content.SaverSetting.ImageInterval, 3) << what;
    EXPECT_FALSE(FileExists(folder.Path() + "a.ini")) << what;
    EXPECT_FALSE(FileExists("/tmp/a.ini")) << what;
    // The offsets of members are kept in the settings, so without settings no member can be found.
    EXPECT_FALSE(ExtractMember(content, "a.ini", content.WorkFolder + "x", "")) << what;
    EXPECT_FALSE(WriteSettings(content)) << what;
  }
}

TEST_F(SaverContentTest, OnlyTheLastWindowIsSearchedAndTheFirstMarkerCounts) {
  const std::string marker = PayloadMarker();
  const std::string trailer = marker + "a.ini**" + *MakeZip({{"a.ini", "[Set]\nX=1\n"}});
  // A marker that starts one byte before the window is not seen.
  const std::string far = marker + std::string(kPayloadWindow - 7, 'P');
  Start(folder.Write("far.scr", far));
  EXPECT_FALSE(content.HasPayload);
  // At the very start of the window it is.
  Start(folder.Write("near.scr", far.substr(0, kPayloadWindow)));
  EXPECT_TRUE(content.HasPayload);
  // Zero is a valid offset here, so HasPayload and not PayloadEnd tells whether there is a
  // trailer.
  EXPECT_EQ(content.PayloadEnd, 0u);
  // Two trailers: the first one counts.
  content = SaverContent();
  SetUp();
  Start(folder.Write("two.scr",
                     "P" + trailer + marker + "b.ini**" + *MakeZip({{"b.ini", "[Set]\nX=2\n"}})));
  EXPECT_EQ(content.SettingsFile, content.WorkFolder + "a.ini");
  // The single "P" before the first marker gives offset 1; the second trailer would have given a
  // larger number.
  EXPECT_EQ(content.PayloadEnd, 1u);
}

TEST_F(SaverContentTest, EveryTruncationOfASaverIsHandled) {
  const std::string whole =
      ReadAll(Pack("[Set]\nImageInterval=7\n[Pictures]\na.jpg=1\n", {{"a.jpg", "picture bytes"}}));
  const size_t trailerStart = whole.find(PayloadMarker());
  ASSERT_NE(trailerStart, std::string::npos);
  // Steps of 97 bytes while the cut is more than 40 bytes before the marker, single bytes after
  // that, since the outcome changes only around the trailer. The full length is left out, so each
  // file lacks at least its last byte.
  for (size_t cut = 0; cut < whole.size(); cut += (cut < trailerStart - 40 ? 97 : 1)) {
    content = SaverContent();
    SetUp();
    Start(folder.Write("cut.scr", whole.substr(0, cut)));
    // The 8 bytes of the marker are enough to count as a payload, even when nothing follows them.
    EXPECT_EQ(content.HasPayload, cut >= trailerStart + 8) << cut;
    // The default 3 and not the packed 7: an archive that lacks only its last byte is already
    // refused.
    EXPECT_EQ(content.SaverSetting.ImageInterval, 3) << cut;
    EXPECT_FALSE(ExtractMember(content, "a.jpg", content.WorkFolder + "a.jpg", "")) << cut;
  }
}

// The first marker in the window counts, so a copy of the marker inside the program's own code
// could be taken for the start of the trailer. PayloadMarker must therefore build its bytes at run
// time and not hold them as one literal.
TEST_F(SaverContentTest, TheProgramItselfHoldsNoMarker) {
  const std::string self = ReadAll("/proc/self/exe");
  // Guards against a failed read, since an empty string would pass the search below without
  // showing anything.
  ASSERT_GT(self.size(), 1000u);
  EXPECT_EQ(self.find(PayloadMarker()), std::string::npos);
}

TEST_F(SaverContentTest, ClearingLeavesTheFoldersAndTheirSubfolders) {
  Start(Pack("[Set]\n", {{"a.jpg", "p"}}));
  ASSERT_TRUE(ExtractMember(content, "a.jpg", content.WorkFolder + "a.jpg", ""));
  folder.Write("work/tmp/t.dat", "t");
  // Only the files directly in the working folder and in its tmp folder are cleared; another
  // subfolder keeps its content.
  folder.Write("work/someone/keep.txt", "k");
  ClearWorkFolders(content);
  EXPECT_TRUE(WorkFiles().empty());
  EXPECT_TRUE(ListFiles(content.WorkFolder + "tmp", "*", true).empty());
  EXPECT_TRUE(FolderExists(content.WorkFolder + "tmp"));
  EXPECT_EQ(ReadAll(content.WorkFolder + "someone/keep.txt"), "k");
}

TEST_F(SaverContentTest, WorkFoldersArePrivateAndNeverThroughASymlink) {
  const std::string runtime = folder.MakeFolder("runtime");
  // The runtime directory is meant to be accessible to its owner only. Setting the mode explicitly
  // makes it independent of the umask.
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_DATA_HOME", (folder.Path() + "data").c_str(), 1);
  PrepareWorkFolders(content);
  // rfind with position 0 tests for a prefix; the rest of the folder's name differs from run to
  // run.
  ASSERT_EQ(content.WorkFolder.rfind(runtime + "Tovrin/run.", 0), 0u) << content.WorkFolder;
  EXPECT_EQ(content.SystemFolder, folder.Path() + "data/quorvant/system/");
  for (const std::string& made : {content.WorkFolder, content.WorkFolder + "tmp"}) {
    struct stat info {};
    // lstat looks at the path itself, so a symlink would be seen as one and not judged by its
    // target.
    ASSERT_EQ(lstat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  RemoveWorkFolders(content);

  // A planted symlink in place of the working folder is refused.
  const std::string elsewhere = folder.MakeFolder("elsewhere");
  const std::string planted = folder.MakeFolder("planted");
  ASSERT_EQ(chmod(planted.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (planted + "Tovrin").c_str()), 0);
  setenv("XDG_RUNTIME_DIR", planted.c_str(), 1);
  PrepareWorkFolders(content);
  // An empty WorkFolder is how a refusal is reported; the checks after it show that nothing was
  // created through the link.
  EXPECT_EQ(content.WorkFolder, "");
  EXPECT_TRUE(ListFiles(elsewhere, "*", true).empty());
  EXPECT_FALSE(FolderExists(elsewhere + "tmp"));
  // The environment belongs to the whole process, so later tests would otherwise see these
  // folders.
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("XDG_DATA_HOME");
}

// Each process works in a folder of its own. At start, what runs that have
// ended left behind is removed; a live run's folder is never touched. At the
// end a run removes its own folder.
TEST_F(SaverContentTest, RunFoldersOfEndedRunsGoAndLiveOnesStay) {
  const std::string runtime = folder.MakeFolder("runtime");
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string base = runtime + "Tovrin/";

  // A second content in the same process plays the part of another running saver. This works
  // because the lock belongs to the content and not to the process.
  SaverContent live;
  PrepareWorkFolders(live);
  ASSERT_FALSE(live.WorkFolder.empty());
  // Write takes a path relative to the test folder, so that prefix is cut from the absolute one.
  folder.Write(live.WorkFolder.substr(folder.Path().size()) + "meadow.jpg", "live picture");
  EXPECT_TRUE(RunFolderInUse(live.WorkFolder));

  // Left by a killed run (no lock held), and by the older one-folder layout.
  folder.Write("runtime/Tovrin/run.dead01/meadow.jpg", "stale");
  folder.Write("runtime/Tovrin/run.dead01/tmp/t.dat", "stale");
  folder.Write("runtime/Tovrin/meadow.jpg", "stale");
  folder.Write("runtime/Tovrin/tmp/t.dat", "stale");
  // A folder holding something a run does not create itself is kept, even though no run uses it.
  folder.Write("runtime/Tovrin/run.dead02/someone/keep.txt", "not ours");
  EXPECT_FALSE(RunFolderInUse(base + "run.dead01"));

  PrepareWorkFolders(content);
  ASSERT_FALSE(content.WorkFolder.empty());
  EXPECT_NE(content.WorkFolder, live.WorkFolder);
  EXPECT_TRUE(WorkFiles().empty()) << "a new run starts with an empty folder";
  EXPECT_FALSE(FolderExists(base + "run.dead01"));
  EXPECT_FALSE(FileExists(base + "meadow.jpg"));
  EXPECT_FALSE(FileExists(base + "tmp/t.dat"));
  EXPECT_EQ(ReadAll(base + "run.dead02/someone/keep.txt"), "not ours");
  EXPECT_EQ(ReadAll(live.WorkFolder + "meadow.jpg"), "live picture");

  // Clearing keeps the folders; the end empties and removes this run's
  // folder only.
  const std::string mine = content.WorkFolder;
  ClearWorkFolders(content);
  EXPECT_TRUE(FolderExists(mine + "tmp"));
  RemoveWorkFolders(content);
  EXPECT_FALSE(FolderExists(mine));
  EXPECT_EQ(ReadAll(live.WorkFolder + "meadow.jpg"), "live picture");
  RemoveWorkFolders(content);  // again: nothing more happens
  EXPECT_TRUE(FolderExists(live.WorkFolder));

  // Once the live run has ended without cleaning up, its folder goes too.
  const std::string ended = live.WorkFolder;
  // Releases the lock but leaves the folder, which is the state a killed process leaves behind.
  live.RunFolderLock.Reset();
  PrepareWorkFolders(content);
  EXPECT_FALSE(FolderExists(ended));
  RemoveWorkFolders(content);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(ComputeSaverName, CutsAtTheFirstOccurrenceOfTheExtension) {
  // The extension is the part from the last dot, and the name ends where that text first occurs.
  // For "x.scrap.scr" the extension ".scr" is already found after "x"; for "a.b.c" the extension
  // is ".c", which leaves "a.b".
  const std::pair<const char*, const char*> cases[] = {
      {"/s/Sea.scr", "Sea"},       {"/s/x.scrap.scr", "x"}, {"/s/noext", "noext"},
      {"/s/dir.d/Sea.SCR", "Sea"}, {"/s/a.b.c", "a.b"},     {"relative.scr", "relative"},
  };
  for (const auto& [path, name] : cases) {
    SaverContent content;
    content.ProgramPath = path;
    ComputeSaverName(content);
    EXPECT_EQ(content.SaverName, name) << path;
  }
}

TEST(FindBuilderFolder, ReadsTheToolsKeyThenItsFallbacks) {
  TestFolder folder;
  SaverContent content;
  content.UserStorePath = folder.Path() + "store.reg";
  content.SaverName = "Sea";
  const UserStore store(content.UserStorePath);

  // The fallback depends on which folders exist on the machine, so the expected path below holds
  // only where this one does not.
  if (FolderExists("/opt/tovrin/Screensaver Pro")) GTEST_SKIP() << "an installed tool is present";
  FindBuilderFolder(content);
  EXPECT_EQ(content.BuilderFolder, "/opt/tovrin/Screensaver/");

  // The empty value name stands for the key's default value. The stored path has no slash at its
  // end, and the result gets one.
  ASSERT_TRUE(store.WriteValues("Software\\Quorvant\\PivraPro", {{"", std::string("/tool")}}));
  FindBuilderFolder(content);
  EXPECT_EQ(content.BuilderFolder, "/tool/");

  ASSERT_TRUE(store.WriteValues("Software\\Quorvant\\Sea", {{"Other", 1}}));
  FindBuilderFolder(content);
  EXPECT_EQ(content.BuilderFolder, "/opt/tovrin/Screensaver/")
      << "the saver's own key without a default value wins, and is too short";

  // The saver's own key now has a default value and wins over the PivraPro key, which still holds
  // "/tool". The slash already at the end is not doubled.
  ASSERT_TRUE(store.WriteValues("Software\\Quorvant\\Sea", {{"", std::string("/mine/")}}));
  FindBuilderFolder(content);
  EXPECT_EQ(content.BuilderFolder, "/mine/");
}

}  // namespace
}  // namespace tovrin
