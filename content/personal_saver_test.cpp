/*
 * Tests the settings paths, the round trip of folder lists and switches through settings text, the
 * division of folders among monitors, and the captions taken from picture files. Files live in a
 * TestFolder, and ScopedEnv swaps HOME, XDG_CONFIG_HOME and TZ, so results do not depend on the
 * user's own environment. Round trips write settings, parse the resulting text into a new object
 * and compare that with what went in. The caption tests build small JPEG files whose EXIF and XMP
 * blocks hold chosen text.
 */
#include "content/personal_saver.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>

#include "content/file_util.h"
#include "content/picture_caption.h"
#include "content/saver_content.h"
#include "content/saver_setting.h"
#include "content/test_folder.h"

namespace tovrin {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv, which may invalidate the pointer from getenv. nullopt
    // stands for "was not set", which differs from set but empty.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    unsetenv(name);
  }
  ~ScopedEnv() {
    // Undone last first, because a test may change one variable several times. Only the first
    // saved value is the one from before the test, and this way it is put back last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PersonalSaver, SettingsFileLocation) {
  TestFolder home;
  ScopedEnv env;
  // Path() ends in "/", so the expected paths below also show that this slash is dropped before
  // "/.config" is added.
  env.Set("HOME", home.Path());
  env.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(PersonalSettingsFile(), home.Path() + ".config/tovrin/tovrin.ini");
  env.Set("XDG_CONFIG_HOME", "relative/is/ignored");
  EXPECT_EQ(PersonalSettingsFolder(), home.Path() + ".config/tovrin/");
  // No trailing slash this time; the code has to add it before "tovrin/".
  env.Set("XDG_CONFIG_HOME", home.Path() + "cfg");
  EXPECT_EQ(PersonalSettingsFile(), home.Path() + "cfg/tovrin/tovrin.ini");
  // Neither "cfg" nor "cfg/tovrin" exists yet, so both levels must be created.
  EXPECT_TRUE(MakePersonalSettingsFolder());
  struct stat info {};
  ASSERT_EQ(stat((home.Path() + "cfg/tovrin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PersonalSaver, PicturesFolderFromUserDirsThenPicturesThenHome) {
  TestFolder home;
  ScopedEnv env;
  // The slash is cut off because the results are compared as text and come without one.
  const std::string h = home.Path().substr(0, home.Path().size() - 1);
  env.Set("HOME", h);
  env.Set("XDG_CONFIG_HOME", h + "/cfg");
  // Nothing exists yet below the home folder, so the last fallback applies. The steps that follow
  // add one better candidate at a time.
  EXPECT_EQ(DefaultPicturesFolder(), h);
  home.MakeFolder("Pictures");
  EXPECT_EQ(DefaultPicturesFolder(), h + "/Pictures");
  // user-dirs.dirs naming a folder that does not exist: ignored.
  home.Write("cfg/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(DefaultPicturesFolder(), h + "/Pictures");
  home.MakeFolder("Bilder");
  EXPECT_EQ(DefaultPicturesFolder(), h + "/Bilder");
  home.MakeFolder("my \"photos\"");
  // The line to be found comes after a comment and another key, is indented, and has quotes
  // escaped by backslashes in an absolute path.
  home.Write("cfg/user-dirs.dirs",
             "# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n  XDG_PICTURES_DIR=\"" + h +
                 "/my \\\"photos\\\"\"\n");
  EXPECT_EQ(DefaultPicturesFolder(), h + "/my \"photos\"");
  // Both lines must be passed over: the first is relative, and "$HOMEX" is not $HOME, so it stays
  // unexpanded and does not start with "/".
  home.Write("cfg/user-dirs.dirs", "XDG_PICTURES_DIR=\"relative\"\nXDG_PICTURES_DIR=\"$HOMEX\"\n");
  EXPECT_EQ(DefaultPicturesFolder(), h + "/Pictures");
}

TEST(PersonalSaver, DefaultsAreTheSaversStartingPoint) {
  const SettingsIni ini = SettingsIni::FromText(PersonalDefaultsText("/home/u/Pictures"));
  TSaverSetting s;
  ReadSettings(ini, "/b/", s);
  EXPECT_EQ(s.ImageInterval, 5);
  EXPECT_EQ(s.ImageSequence, kSequenceIntelligentRandom);
  EXPECT_FALSE(s.PlayMusic);
  // Styles 1 to 150 make 150 bits, so the comma after the last number must not add one. Bit 0
  // stays clear because the list starts at 1.
  EXPECT_EQ(s.UseEffects.count(), 150u);
  EXPECT_FALSE(s.UseEffects.test(0));
  PersonalSettings p;
  ReadPersonalSettings(ini, p);
  EXPECT_EQ(p.PictureFolders, (std::vector<LibraryFolder>{{"/home/u/Pictures", true}}));
  EXPECT_TRUE(p.MusicFolders.empty());
  EXPECT_EQ(p.CaptionSource, kCaptionNone);
}

TEST(PersonalSaver, FolderSectionsRoundTripAndIgnoreGarbage) {
  // Kept are "/a/b" by its first line, the name with "**" and a trailing slash, and "/c", whose
  // unreadable value means with subfolders. Dropped are the relative and empty names, the second
  // "/a/b", the line without "=" and the name with a control character. Source 9 is out of range.
  SettingsIni ini = SettingsIni::FromText(
      "[PictureFolders]\n/a/b=0\n/with**equals/=1\nrelative=1\n=1\n/a/b=1\nno value\n"
      "/x/\x01y=1\n/c=garbage\n[MusicFolders]\n/m=1\n[Set]\nCaptionSource=9\n");
  PersonalSettings p;
  ReadPersonalSettings(ini, p);
  EXPECT_EQ(p.PictureFolders,
            (std::vector<LibraryFolder>{{"/a/b", false}, {"/with=equals", true}, {"/c", true}}));
  EXPECT_EQ(p.MusicFolders, (std::vector<LibraryFolder>{{"/m", true}}));
  EXPECT_EQ(p.CaptionSource, kCaptionNone);

  // Written over the settings just read, so the comparison below also shows that the old folders
  // are gone.
  p.PictureFolders = {{"/p=q", false}, {"/r", true}};
  p.MusicFolders.clear();
  p.CaptionSource = kCaptionDateTaken;
  WritePersonalSettings(p, ini);
  const SettingsIni again = SettingsIni::FromText(ini.ToText());
  PersonalSettings back;
  ReadPersonalSettings(again, back);
  EXPECT_EQ(back.PictureFolders, p.PictureFolders);
  EXPECT_TRUE(back.MusicFolders.empty());
  // An emptied list leaves its section in place without lines.
  EXPECT_TRUE(again.SectionExists("MusicFolders"));
  EXPECT_EQ(back.CaptionSource, kCaptionDateTaken);
}

// The user's own file is edited by hand and may be a dotfiles manager's
// link: blanks around "=" are read, lines that say nothing are counted, two
// folders that differ in letter case are two, and saving writes through the
// link.
TEST(PersonalSaver, HandEditedFileReadsAndSavesThroughItsLink) {
  TestFolder home;
  ScopedEnv env;
  env.Set("HOME", home.Path());
  env.Set("XDG_CONFIG_HOME", home.Path() + "cfg");
  const std::string target =
      home.Write("dotfiles/tovrin.ini",
                 "stray\n[Set]\n ImageInterval = 9 \nno equals here\n; note\n\n"
                 "[PictureFolders]\n/a/Photos = 0\n\t/a/photos=1\n");
  home.MakeFolder("cfg/tovrin");
  const std::string link = home.Path() + "cfg/tovrin/tovrin.ini";
  // A relative link is resolved from the folder that holds it, so two steps up from cfg/tovrin
  // lead to the home folder.
  ASSERT_EQ(symlink("../../dotfiles/tovrin.ini", link.c_str()), 0);
  SaverContent content;
  content.PersonalAllowed = true;
  // Nothing is created at this path, so there is neither a payload nor a settings file beside it,
  // and the user's own file is used.
  content.ProgramPath = home.Path() + "bin/tovrin";
  PrepareSettingsFile(content);
  ReadSettings(content);
  // Stops the test here if the file was not taken as the personal one, since everything below
  // relies on it.
  ASSERT_TRUE(content.Personal.Active);
  EXPECT_EQ(content.Personal.UnreadLines, (std::vector<size_t>{1, 4}));
  EXPECT_EQ(content.SaverSetting.ImageInterval, 9);
  EXPECT_EQ(content.Personal.PictureFolders,
            (std::vector<LibraryFolder>{{"/a/Photos", false}, {"/a/photos", true}}));

  // A third spelling of the same letters; it must get a line of its own instead of replacing one
  // of the others.
  content.Personal.PictureFolders.push_back({"/A/PHOTOS", true});
  WritePersonalSettings(content.Personal, *content.Ini);
  ASSERT_TRUE(WriteSettings(content));
  struct stat info {};
  // lstat, because stat would follow the link and report a regular file in either case.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
  // Read by the target's own path, which shows that the new text arrived there. The blanks around
  // "=" are gone after saving.
  const std::string saved = ReadFileBytes(target, 1 << 20).value_or("");
  EXPECT_NE(saved.find("[PictureFolders]\n/a/Photos=0\n/a/photos=1\n/A/PHOTOS=1\n"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("ImageInterval=9\n"), std::string::npos) << saved;
}

// The page's two switches: off when absent, read in any letter case, and
// written where the show's own settings reader finds them.
TEST(PersonalSaver, PerMonitorAndPanZoomRoundTripAndReadOffWhenAbsent) {
  PersonalSettings p;
  // Set to true first, so that the false below must come from the reading and not from the initial
  // values.
  p.OwnShowPerMonitor = p.PanZoom = true;
  ReadPersonalSettings(SettingsIni::FromText(PersonalDefaultsText("/home/u/Pictures")), p);
  EXPECT_FALSE(p.OwnShowPerMonitor);
  EXPECT_FALSE(p.PanZoom);
  ReadPersonalSettings(SettingsIni::FromText("[set]\nownshowpermonitor=1\npanzoom=0\n"), p);
  EXPECT_TRUE(p.OwnShowPerMonitor);
  EXPECT_FALSE(p.PanZoom);

  // In the first two pairs the switches differ, so two keys mixed up with each other would be
  // noticed.
  for (const auto& [perMonitor, panZoom] :
       {std::pair{false, true}, std::pair{true, false}, std::pair{true, true}}) {
    // Starts from fresh text in each round, so that a value left by the round before cannot hide
    // one that was not written.
    SettingsIni ini = SettingsIni::FromText(PersonalDefaultsText("/home/u/Pictures"));
    p.OwnShowPerMonitor = perMonitor;
    p.PanZoom = panZoom;
    WritePersonalSettings(p, ini);
    const SettingsIni again = SettingsIni::FromText(ini.ToText());
    PersonalSettings back;
    ReadPersonalSettings(again, back);
    EXPECT_EQ(back.OwnShowPerMonitor, perMonitor);
    EXPECT_EQ(back.PanZoom, panZoom);
    TSaverSetting shown;
    // The show has a reader of its own for the same text; both must agree on section and key.
    ReadSettings(again, "/b/", shown);
    EXPECT_EQ(shown.OwnShowPerMonitor, perMonitor);
    EXPECT_EQ(shown.PanZoom, panZoom);
  }
}

// The folder-to-monitor lines round trip through the file as the program
// reads it (by hand-edited rules), for names with the characters a key
// could trip on; garbage and lines for folders not listed mean "every
// monitor". BlurBackdrop goes the same way, off unless set.
TEST(PersonalSaver, FolderMonitorsAndBlurBackdropRoundTrip) {
  // Covers "=" once and repeated, brackets as in a section header, ";" as in a comment, two names
  // differing in case, a blank, a letter in UTF-8, and a lone byte that is not valid UTF-8.
  const std::vector<std::string> paths = {
      "/p/a=b",  "/p/x==y=",      "/p/[in brackets]", "/p/;semi",     "/p/Case",
      "/p/case", "/p/with space", "/p/caf\xc3\xa9",   "/p/latin\xe9", "/p/plain"};
  PersonalSettings p;
  for (const std::string& path : paths) p.PictureFolders.push_back({path, true});
  // The last path gets no monitor and must come back without one. The others cycle through 1, 2,
  // 3, which gives "/p/Case" 2 and "/p/case" 3, so confusing the two would show.
  for (size_t i = 0; i + 1 < paths.size(); ++i)
    p.FolderMonitors[paths[i]] = static_cast<int32_t>(i % 3) + 1;
  p.BlurBackdrop = true;
  SettingsIni ini = SettingsIni::FromText(PersonalDefaultsText("/home/u/Pictures"));
  WritePersonalSettings(p, ini);
  std::vector<size_t> unread;
  // Parsed by the rules for hand-edited files; a name that broke its line would leave a line
  // number in unread.
  const SettingsIni again = SettingsIni::FromHandEditedText(ini.ToText(), "", unread);
  EXPECT_TRUE(unread.empty()) << ini.ToText();
  PersonalSettings back;
  ReadPersonalSettings(again, back);
  EXPECT_EQ(back.PictureFolders, p.PictureFolders);
  EXPECT_EQ(back.FolderMonitors, p.FolderMonitors) << ini.ToText();
  EXPECT_TRUE(back.BlurBackdrop);
  TSaverSetting shown;
  ReadSettings(again, "/b/", shown);
  EXPECT_TRUE(shown.BlurBackdrop);

  // Only two assignments count. "/e=2" is plain; "/d/=3" loses its slash and applies to "/d",
  // whose earlier empty value was dropped and so does not block it. "x", -2 and 0 mean every
  // monitor, and "/gone" is not a listed folder.
  ReadPersonalSettings(SettingsIni::FromText("[PictureFolders]\n/a=1\n/b=1\n/c=1\n/d=1\n/e=0\n"
                                             "[FolderMonitors]\n/a=x\n/b=-2\n/c=0\n/d=\n"
                                             "/e=2\n/gone=1\n/d/=3\n"
                                             "[Set]\nBlurBackdrop=yes\n"),
                       back);
  EXPECT_EQ(back.FolderMonitors, (std::map<std::string, int32_t>{{"/d", 3}, {"/e", 2}}));
  EXPECT_FALSE(back.BlurBackdrop);
  back.PictureFolders.clear();
  // back still holds two assignments from above, so this shows that reading empties the map before
  // filling it.
  ReadPersonalSettings(SettingsIni::FromText(PersonalDefaultsText("/home/u/Pictures")), back);
  EXPECT_TRUE(back.FolderMonitors.empty());
  EXPECT_FALSE(back.BlurBackdrop);
}

// Names a key cannot carry back unchanged are refused, and never written.
TEST(PersonalSaver, FolderNamesThatCannotBeKeysAreRefused) {
  // In turn: "**" would read back as "=", a blank or tab at the end would be lost, then a relative
  // path, an empty one, and a line break inside the name.
  for (const std::string bad : {"/p/a**b", "/p/trailing ", "/p/tab\t", "relative", "", "/p/x\ny"})
    EXPECT_FALSE(StorableFolderName(bad)) << bad;
  // A blank that follows a slash is not at the edge of the key, and single "*" characters are no
  // "**", so these survive.
  for (const std::string good : {"/", "/p/a=b", "/p/ lead", "/p/*one*"})
    EXPECT_TRUE(StorableFolderName(good)) << good;
  PersonalSettings p;
  p.PictureFolders = {{"/p/a**b", true}, {"/p/ok", true}};
  // The refused folder has a monitor too; its line must be missing from both sections.
  p.FolderMonitors = {{"/p/a**b", 1}, {"/p/ok", 2}};
  SettingsIni ini;
  WritePersonalSettings(p, ini);
  EXPECT_EQ(ini.ReadSectionLines("PictureFolders"),
            (std::vector<std::pair<std::string, std::string>>{{"/p/ok", "1"}}));
  EXPECT_EQ(ini.ReadSectionLines("FolderMonitors"),
            (std::vector<std::pair<std::string, std::string>>{{"/p/ok", "2"}}));
}

// Which folders each monitor of a show per monitor draws from.
TEST(PersonalSaver, FoldersPerMonitor) {
  // One folder goes without subfolders, so a list that lost or changed that flag would not compare
  // equal.
  const LibraryFolder a{"/a", true}, b{"/b", false}, c{"/c", true}, d{"/d", true};
  using Lists = std::vector<std::vector<LibraryFolder>>;
  struct Case {
    const char* what;
    std::map<std::string, int32_t> monitors;
    size_t count;
    // One list for each monitor. An empty list means that no folder is assigned to it, not that it
    // shows nothing.
    Lists expected;
    // The folders whose monitor number is beyond count, in the order of PictureFolders.
    std::vector<std::string> unknown;
  };
  // In the case with "/a" on monitor 3 of 2, "/a" becomes shared and "/b" belongs to monitor 1.
  // Monitor 1 therefore gets all four folders, while monitor 2 has none of its own and its list
  // stays empty.
  const std::vector<Case> cases = {
      {"nothing set: every monitor shows every folder", {}, 2, {{}, {}}, {}},
      {"one folder each, the rest shared", {{"/a", 1}, {"/c", 2}}, 2, {{a, b, d}, {b, c, d}}, {}},
      {"a monitor without its own shows all", {{"/b", 2}}, 3, {{}, {a, b, c, d}, {}}, {}},
      {"two folders for one monitor", {{"/a", 2}, {"/d", 2}}, 2, {{}, {a, b, c, d}}, {}},
      {"only own folders, nothing shared",
       {{"/a", 1}, {"/b", 1}, {"/c", 2}, {"/d", 2}},
       2,
       {{a, b}, {c, d}},
       {}},
      {"a monitor that is not there: shown everywhere",
       {{"/a", 3}, {"/b", 1}},
       2,
       {{a, b, c, d}, {}},
       {"/a"}},
      {"one monitor", {{"/a", 1}, {"/b", 2}}, 1, {{a, b, c, d}}, {"/b"}},
      {"no monitors", {{"/a", 1}}, 0, {}, {"/a"}},
  };
  for (const Case& t : cases) {
    PersonalSettings p;
    p.PictureFolders = {a, b, c, d};
    p.FolderMonitors = t.monitors;
    std::vector<std::string> unknown;
    EXPECT_EQ(FoldersPerMonitor(p, t.count, &unknown), t.expected) << t.what;
    EXPECT_EQ(unknown, t.unknown) << t.what;
  }
}

// ---- captions -------------------------------------------------------------

// A real 16x16 JPEG with APP1 segments of these payloads after its SOI.
std::string JpegWithApp1(const std::vector<std::string>& app1s) {
  std::vector<unsigned char> pixels(16 * 16 * 3, 128);
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means rows without padding. As jpeg is null, the library allocates the buffer,
  // which is why tjFree must release it.
  tjCompress2(handle, pixels.data(), 16, 0, 16, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0);
  std::string bytes(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(handle);
  // The start-of-image marker takes two bytes, and the segments must follow it directly.
  size_t at = 2;
  for (const std::string& app1 : app1s) {
    // A JPEG segment length counts its own two bytes but not the marker, high byte first: a
    // payload of 100 bytes gives 102, written 00 66. Payloads must stay within 65533 bytes.
    const size_t length = app1.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += app1;
    bytes.insert(at, segment);
    // Moves past the new segment, so that several blocks end up in the given order.
    at += segment.size();
  }
  return bytes;
}

// An EXIF block ("Exif\0\0" + TIFF) with the given ASCII tags.
std::string ExifBlock(const char* dateOriginal, const char* description) {
  ExifData* data = exif_data_new();
  exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
  auto add = [data](ExifIfd ifd, ExifTag tag, const char* text) {
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(data->ifd[ifd], entry);
    // The count of an EXIF ASCII value includes the ending zero byte.
    const size_t n = std::strlen(text) + 1;
    ExifMem* mem = exif_mem_new_default();
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, n));
    std::memcpy(entry->data, text, n);
    entry->size = static_cast<unsigned int>(n);
    entry->components = n;
    entry->format = EXIF_FORMAT_ASCII;
    entry->tag = tag;
    exif_mem_unref(mem);
    // The content took its own reference when the entry was added, so this gives up only the local
    // one and the entry lives on in data.
    exif_entry_unref(entry);
  };
  // A null argument leaves the tag out altogether, which is not the same as an empty or blank
  // value.
  if (dateOriginal) add(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, dateOriginal);
  if (description) add(EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, description);
  unsigned char* bytes = nullptr;
  unsigned int size = 0;
  exif_data_save_data(data, &bytes, &size);
  // Copied by size, because the block contains zero bytes. The buffer was allocated by the library
  // for the caller, who frees it.
  std::string block(reinterpret_cast<char*>(bytes), size);
  free(bytes);
  exif_data_unref(data);
  return block;
}

std::string XmpBlock(const std::string& description) {
  // Starts as a std::string so that the zero byte ending the identifier is really appended; inside
  // a literal it would cut the text short. The x-default text comes second, so simply taking the
  // first entry would give "Hund". The description goes in as raw XML, so callers write entities
  // themselves.
  return std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description>"
         "<dc:description><rdf:Alt><rdf:li xml:lang=\"de\">Hund</rdf:li>"
         "<rdf:li xml:lang=\"x-default\">" +
         description +
         "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
}

class Captions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Locale and time zone both shape the date text, so they are fixed before each test; tzset
    // makes the C library take up the new TZ.
    std::setlocale(LC_TIME, "C");
    env_.Set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }
  ScopedEnv env_;
  TestFolder folder_;
};

TEST_F(Captions, DateTakenFromExifElseModificationTime) {
  const std::string withDate =
      folder_.Write("trip/p.jpg", JpegWithApp1({ExifBlock("2019:07:14 18:30:05", nullptr)}));
  EXPECT_EQ(PictureCaptionText(withDate, kCaptionDateTaken), "07/14/19");
  // The user's locale decides the form: a day-first one where the system
  // has it.
  if (std::setlocale(LC_TIME, "de_DE.UTF-8")) {
    EXPECT_EQ(PictureCaptionText(withDate, kCaptionDateTaken), "14.07.2019");
  }
  // Back to the C locale, which the month-first date expected below depends on.
  std::setlocale(LC_TIME, "C");

  // "Unknown" dates cameras write, and no EXIF at all: the file's time.
  for (const std::string& bytes :
       {JpegWithApp1({ExifBlock("    :  :     :  :  ", nullptr)}),
        JpegWithApp1({ExifBlock("0000:00:00 00:00:00", nullptr)}), JpegWithApp1({})}) {
    const std::string path = folder_.Write("nodate.jpg", bytes);
    // Access and modification time, in that order. They are set after Write, because writing the
    // file again in each round renews its modification time.
    const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};  // 2020-09-13 12:26:40 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(PictureCaptionText(path, kCaptionDateTaken), "09/13/20");
  }
}

TEST_F(Captions, DescriptionFromExifElseXmp) {
  const std::string exif =
      folder_.Write("e.jpg", JpegWithApp1({ExifBlock(nullptr, "Sunset at the lake   ")}));
  // The blanks that pad the end of the stored text are not part of the caption.
  EXPECT_EQ(PictureCaptionText(exif, kCaptionDescription), "Sunset at the lake");
  const std::string xmp =
      folder_.Write("x.jpg", JpegWithApp1({XmpBlock("Caf&#xE9; &amp; friends")}));
  // The numeric entity becomes the two UTF-8 bytes C3 A9, and "&amp;" a plain "&".
  EXPECT_EQ(PictureCaptionText(xmp, kCaptionDescription), "Caf\xC3\xA9 & friends");
  // Blank EXIF description (as cameras write it): the XMP one wins.
  const std::string both = folder_.Write(
      "b.jpg", JpegWithApp1({ExifBlock(nullptr, "          "), XmpBlock("From XMP")}));
  EXPECT_EQ(PictureCaptionText(both, kCaptionDescription), "From XMP");
  EXPECT_EQ(PictureCaptionText(folder_.Write("none.jpg", JpegWithApp1({})), kCaptionDescription),
            "");
}

TEST_F(Captions, NamesAndBadFiles) {
  const std::string path = folder_.Write("Summer 2020/beach.day.JPG", "x");
  // Only the last extension is dropped. The file holds just "x", so the two name captions do not
  // depend on picture data.
  EXPECT_EQ(PictureCaptionText(path, kCaptionFileName), "beach.day");
  EXPECT_EQ(PictureCaptionText(path, kCaptionFolderName), "Summer 2020");
  EXPECT_EQ(PictureCaptionText(path, kCaptionNone), "");
  // A value outside the enum gives an empty caption, like kCaptionNone.
  EXPECT_EQ(PictureCaptionText(path, 77), "");
  // Missing file, a FIFO (never blocks), truncated and garbage metadata.
  EXPECT_EQ(PictureCaptionText(folder_.Path() + "missing.jpg", kCaptionDescription), "");
  const std::string fifo = folder_.Path() + "fifo.jpg";
  // Nobody opens this FIFO for writing, so an ordinary blocking open for reading would hang the
  // test. The caption stays empty although a FIFO has a modification time too.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(PictureCaptionText(fifo, kCaptionDateTaken), "");
  const std::string full = JpegWithApp1({ExifBlock("2019:07:14 18:30:05", "desc")});
  // The cuts fall inside the first segment's marker, after the first four bytes of its payload,
  // further inside the EXIF block, and halfway through the file.
  for (size_t cut : {size_t{3}, size_t{10}, size_t{40}, full.size() / 2}) {
    const std::string truncated = folder_.Write("cut.jpg", full.substr(0, cut));
    // The result is not compared, since it depends on how much of the block is left; the call only
    // has to return.
    PictureCaptionText(truncated, kCaptionDescription);
    EXPECT_FALSE(PictureCaptionText(truncated, kCaptionDateTaken).empty());  // at least mtime
  }
  // Three edge forms of the XMP text: an element that never closes gives nothing, one without a
  // list gives its own text, and the attribute form is read with its entities decoded.
  EXPECT_EQ(ReadPictureMetadata("<dc:description><rdf:li>unclosed").xmpDescription, "");
  EXPECT_EQ(ReadPictureMetadata("<dc:description>plain</dc:description>").xmpDescription, "plain");
  EXPECT_EQ(ReadPictureMetadata("dc:description=\"attr &lt;3\"").xmpDescription, "attr <3");
}

}  // namespace
}  // namespace tovrin
