/*
 * Checks how entries of the settings file become usable paths, with real files in a scratch
 * folder. The fixture starts as a saver under test, with empty app, tool and work folders. A test
 * that needs a payload calls StartPacked, which builds a program file and opens it; from then on
 * plain and "(File) " entries come out of the payload instead of the app and tool folders.
 * ResolveEntry rewrites its argument, so tests set the entry anew before each call and compare the
 * rewritten text as well as the result.
 */
#include "content/media_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "content/file_util.h"
#include "content/payload_writer.h"
#include "content/test_folder.h"

namespace tovrin {
namespace {

class MediaListTest : public testing::Test {
 protected:
  void SetUp() override {
    content.WorkFolder = folder.MakeFolder("work");
    content.AppFolder = folder.MakeFolder("app");
    content.BuilderFolder = folder.MakeFolder("tool");
    content.ProgramPath = content.AppFolder + "Sea.scr";
  }

  // Turns `content` into a packaged saver with these settings and members.
  void StartPacked(std::string_view settings,
                   const std::vector<std::pair<std::string, std::string>>& members) {
    // The sources lie under "in/", apart from the work folder, so a member can reach the work
    // folder only by extraction.
    PackRequest request{folder.Write("player", "PLAYER"),
                        folder.Write("in/s.ini", settings),
                        {},
                        folder.Path() + "saver.scr"};
    for (const auto& [name, bytes] : members) {
      request.members.push_back({folder.Write("in/m/" + name, bytes), false});
    }
    ASSERT_EQ(PackSaver(request), "");
    content.ProgramImage = request.outPath;
    // Must come before the settings are read: it finds the payload in ProgramImage, and
    // SettingsFile is used just below.
    LocatePayload(content);
    ASSERT_TRUE(content.HasPayload);
    content.Ini = std::make_unique<SettingsIni>(content.SettingsFile);
  }

  TestFolder folder;
  SaverContent content;
};

TEST_F(MediaListTest, ReadsEnabledEntriesInOrder) {
  // Only a value that reads as 0 switches an entry off: "c.jpg=" and "d.jpg=yes" fall back to the
  // default true, and -1 counts as on. The line without "=" is listed as an empty key, and the
  // repeated b.jpg is listed twice.
  content.Ini = std::make_unique<SettingsIni>(SettingsIni::FromText(
      "[Pictures]\na.jpg=0\nb.jpg=1\nc.jpg=\nd.jpg=yes\n(Resource) r.dat=1\n(External) e.dat=1\n"
      "noequals\ne.jpg=-1\nb.jpg=2\n[Music]\nm.mp3=1\n"));
  // The old content must be gone after the call, since ReadMediaList clears the list before
  // anything else.
  std::vector<std::string> list = {"stale"};
  // The section is written "[Pictures]" above, so this also checks that section names match in any
  // case.
  ReadMediaList(content, "pictures", list);
  EXPECT_EQ(list, (std::vector<std::string>{"b.jpg", "c.jpg", "d.jpg", "", "e.jpg", "b.jpg"}));
  ReadMediaList(content, "Web", list);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(ListFiles(content.WorkFolder, "*", true).empty())
      << "a saver under test extracts no support entry";
}

// One entry to resolve, the files that exist at that moment, and what the entry must have become.
struct UnderTestCase {
  const char* entry;
  std::vector<const char*> files;  // relative to the test folder
  bool resolves;
  const char* becomes;  // relative to the test folder, or absolute when it starts with "!"
};

// Found by GoogleTest through the argument's namespace, so a failing case is shown by its entry
// rather than as raw bytes.
void PrintTo(const UnderTestCase& c, std::ostream* out) {
  *out << c.entry;
}

// Every case gets its own fixture object, so the files one case writes do not help the next one
// resolve.
class ResolveUnderTest : public MediaListTest, public testing::WithParamInterface<UnderTestCase> {};

TEST_P(ResolveUnderTest, LooksInTheSampleAndToolFoldersInOrder) {
  const auto& c = GetParam();
  for (const char* file : c.files) folder.Write(file, "x");
  std::string entry = c.entry;
  EXPECT_EQ(ResolveEntry(content, entry), c.resolves) << c.entry;
  // The "!" marks text to compare as it stands, for web addresses and foreign paths; a lone "!"
  // therefore expects an empty entry.
  const std::string expected =
      c.becomes[0] == '!' ? std::string(c.becomes + 1) : folder.Path() + c.becomes;
  EXPECT_EQ(entry, expected) << c.entry;
}

// The first four cases take away the best remaining file one at a time, which pins the search
// order: app/sample, tool, tool/sample, app. When nothing is found the entry still keeps its
// app/sample path. "C:\pics\a**b.jpg" counts as rooted because of the colon, so it gets no sample
// path and is found by its name part alone. The ftp entry ends in "/" but is caught earlier by
// "://", where only the "(URL) " tag is dropped.
INSTANTIATE_TEST_SUITE_P(
    Forms, ResolveUnderTest,
    testing::Values(
        UnderTestCase{"a.jpg",
                      {"app/sample/a.jpg", "tool/a.jpg", "tool/sample/a.jpg", "app/a.jpg"},
                      true,
                      "app/sample/a.jpg"},
        UnderTestCase{
            "a.jpg", {"tool/a.jpg", "tool/sample/a.jpg", "app/a.jpg"}, true, "tool/a.jpg"},
        UnderTestCase{"a.jpg", {"tool/sample/a.jpg", "app/a.jpg"}, true, "tool/sample/a.jpg"},
        UnderTestCase{"a.jpg", {"app/a.jpg"}, true, "app/a.jpg"},
        UnderTestCase{"a.jpg", {}, false, "app/sample/a.jpg"},
        UnderTestCase{"sub/a.jpg", {"app/sample/sub/a.jpg"}, true, "app/sample/sub/a.jpg"},
        UnderTestCase{"C:\\pics\\a**b.jpg", {"tool/a=b.jpg"}, true, "tool/a=b.jpg"},
        UnderTestCase{"C:\\pics\\a.jpg", {}, false, "!C:\\pics\\a.jpg"},
        UnderTestCase{"", {}, false, "!"},
        UnderTestCase{"http://example.invalid/a.jpg", {}, true, "!http://example.invalid/a.jpg"},
        UnderTestCase{"(URL) http://example.invalid/", {}, true, "!http://example.invalid/"},
        UnderTestCase{"(Favorites) ftp://x/", {}, true, "!(Favorites) ftp://x/"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Absolute paths skip the sample folder. A "(Favorites) " folder is first tried with its tag and
// then without it, and stays without it even on failure. Support entries keep their tag: only the
// part after the first blank is tested for existence.
TEST_F(MediaListTest, ResolvesRootedFoldersAndTaggedFiles) {
  const std::string pics = folder.MakeFolder("pics");
  const std::string file = folder.Write("pics/a.jpg", "x");
  const struct {
    std::string entry;
    bool resolves;
    std::string becomes;
  } cases[] = {
      {file, true, file},
      {pics, true, pics},
      {"(Favorites) " + pics, true, pics},
      {"(Favorites) " + pics + "none/", false, pics + "none/"},
      {"(URL) " + file, true, file},
      {"(URL) " + pics + "none.jpg", false, pics + "none.jpg"},
      {"(File) " + file, true, file},
      {"(Resource) " + file, true, "(Resource) " + file},
      {"(External) " + pics + "none", false, "(External) " + pics + "none"},
      {"(File) " + pics + "x**y.jpg", false, pics + "x=y.jpg"},
  };
  for (const auto& c : cases) {
    std::string entry = c.entry;
    EXPECT_EQ(ResolveEntry(content, entry), c.resolves) << c.entry;
    EXPECT_EQ(entry, c.becomes) << c.entry;
  }
}

TEST_F(MediaListTest, APackagedSaverExtractsOnFirstUseAndAgainWhenGone) {
  // Both entries differ only in their folder. The settings spell the name with "**", while the
  // extracted file has "=".
  StartPacked("[Pictures]\nC:\\pics\\a**b.jpg=1\nD:\\other\\a**b.jpg=1\n",
              {{"a=b.jpg", "picture"}, {"c.jpg", "other"}});
  const std::string target = content.WorkFolder + "a=b.jpg";
  std::string entry = "C:\\pics\\a**b.jpg";
  ASSERT_TRUE(ResolveEntry(content, entry));
  EXPECT_EQ(entry, target);
  EXPECT_EQ(ReadAll(target), "picture");

  // The same file name from another folder is the same extracted file.
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  entry = "D:\\other\\a**b.jpg";
  ASSERT_TRUE(ResolveEntry(content, entry));
  EXPECT_EQ(ReadAll(target), "picture");
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  // A file replaced by a new one would normally have another inode, so equal numbers tell reuse
  // from a second extraction, which equal content could not.
  EXPECT_EQ(after.st_ino, before.st_ino) << "reused, not extracted again";

  // A file changed behind the run's back is not trusted: extracted again.
  folder.Write("work/a=b.jpg", "12345");
  entry = "a**b.jpg";
  ASSERT_TRUE(ResolveEntry(content, entry));
  EXPECT_EQ(ReadAll(target), "picture");

  // Deleted by another instance's end: extracted again.
  ClearWorkFolders(content);
  // In a packaged saver the folder of a "(File) " path is ignored; only its last part selects the
  // member.
  entry = "(File) /anywhere/a**b.jpg";
  ASSERT_TRUE(ResolveEntry(content, entry));
  EXPECT_EQ(ReadAll(target), "picture");

  // A read-only extracted file is made writable, so the end can delete it.
  chmod(target.c_str(), 0400);
  entry = "a**b.jpg";
  // FromWorkFolder clears the attributes both when it reuses a file and after extracting one, so
  // the result does not depend on which happens here.
  ASSERT_TRUE(ResolveEntry(content, entry));
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);

  // The first name has no member, the next two leave only ".." and "." as the name part, and
  // "/abs/" is taken for a folder because of its last character, before the payload is considered.
  for (const char* missing : {"missing.jpg", "C:\\pics\\..", "dir\\.", "/abs/"}) {
    entry = missing;
    EXPECT_FALSE(ResolveEntry(content, entry)) << missing;
  }
  EXPECT_FALSE(FileExists(content.WorkFolder + "missing.jpg"));
}

// Reading the list is what triggers the extraction. The member is looked up as "e**x.dat" but
// written as "e=x.dat", and "off.dat" is dropped for its value 0 before its tag is looked at.
TEST_F(MediaListTest, SupportEntriesAreExtractedAtStartAndNeverListed) {
  StartPacked(
      "[Music]\n(Resource) r.dat=1\n(External) e**x.dat=1\n(Resource) sub\\s.dat=1\n"
      "(Resource) off.dat=0\nsong.mp3=1\n",
      {{"r.dat", "resource"}, {"e=x.dat", "external"}, {"s.dat", "nested"}, {"off.dat", "o"}});
  std::vector<std::string> list;
  ReadMediaList(content, "Music", list);
  EXPECT_EQ(list, std::vector<std::string>{"song.mp3"});
  EXPECT_EQ(ReadAll(content.WorkFolder + "r.dat"), "resource");
  EXPECT_EQ(ReadAll(content.WorkFolder + "e=x.dat"), "external");
  EXPECT_FALSE(FileExists(content.WorkFolder + "s.dat")) << "names with folder parts are skipped";
  EXPECT_FALSE(FileExists(content.WorkFolder + "off.dat"));
}

// A file this run did not extract (left by an earlier run, or planted) is
// never taken for a member.
TEST_F(MediaListTest, AFileAlreadyInTheWorkFolderIsNotTakenForTheMember) {
  // Written before the saver is opened, so the run's record of extracted members knows nothing of
  // it.
  folder.Write("work/meadow.jpg", "12345");
  StartPacked("[Pictures]\nmeadow.jpg=1\nplanted.jpg=1\n", {{"meadow.jpg", "the real picture"}});
  std::string entry = "meadow.jpg";
  ASSERT_TRUE(ResolveEntry(content, entry));
  EXPECT_EQ(ReadAll(entry), "the real picture");
  // Not in the payload at all: not usable, however it got there.
  folder.Write("work/planted.jpg", "planted");
  // The settings list this name, but the payload has no member for it, so extraction fails
  // although a file is there.
  entry = "planted.jpg";
  EXPECT_FALSE(ResolveEntry(content, entry));
}

// The folder holds the members within a budget, least recently used out
// first; the picture on screen and the one being prepared always stay, even
// when they alone exceed it.
TEST_F(MediaListTest, ExtractedMembersStayWithinTheBudget) {
  std::vector<std::pair<std::string, std::string>> members;
  std::string settings = "[Pictures]\n";
  for (int i = 0; i < 8; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    // Each member is filled with its own letter, so the content alone shows which one was
    // extracted.
    members.push_back({name, std::string(1000, static_cast<char>('a' + i))});
    settings += name + "=1\n";
  }
  members.push_back({"big.jpg", std::string(5000, 'B')});
  StartPacked(settings, members);
  // Room for three members of 1000 bytes but not four. Being nonzero, it also keeps FromWorkFolder
  // from working out a budget of its own.
  content.MemberBudget = 3500;
  auto memberBytes = [&] {
    uint64_t total = 0;
    for (const auto& name : ListFiles(content.WorkFolder, "*", true)) {
      struct stat info {};
      // The settings file is not a member and does not count against the budget.
      if (name != "s.ini" && stat((content.WorkFolder + name).c_str(), &info) == 0) {
        total += static_cast<uint64_t>(info.st_size);
      }
    }
    return total;
  };
  std::string previous;
  // Each picture once in order, then back to an evicted one.
  for (const char* name : {"p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg", "p6.jpg",
                           "p7.jpg", "p0.jpg", "p7.jpg"}) {
    std::string entry = name;
    ASSERT_TRUE(ResolveEntry(content, entry)) << name;
    EXPECT_EQ(ReadAll(entry), std::string(1000, name[1] - '0' + 'a')) << name;
    if (!previous.empty()) {
      // Checked after the next one is resolved, the moment when the earlier picture would still be
      // on screen.
      EXPECT_TRUE(FileExists(previous)) << "the previous one stays";
    }
    EXPECT_LE(memberBytes(), 3500u) << name;
    EXPECT_FALSE(FileExists(entry + "~")) << "no raw copy";
    previous = entry;
  }
  EXPECT_FALSE(FileExists(content.WorkFolder + "p1.jpg")) << "the least recently used went";
  // A member larger than the whole budget is still shown; the rest make room.
  std::string big = "big.jpg";
  ASSERT_TRUE(ResolveEntry(content, big));
  EXPECT_EQ(ReadAll(big).size(), 5000u);
  EXPECT_TRUE(FileExists(previous));
  // 5000 for big.jpg and 1000 for p7.jpg, well over the budget of 3500, because neither of these
  // two may go.
  EXPECT_EQ(memberBytes(), 6000u) << "only the two used last";
}

// EffectsKey drops brackets but keeps the text between them. StripPrefix changes the entry only
// with update set, and the prefix must match in case.
TEST(MediaEntries, KeysAndPrefixes) {
  EXPECT_EQ(EffectsKey("C:\\pics\\[summer] beach.jpg"), "summer beach.jpg");
  EXPECT_EQ(EffectsKey("/home/u/[a]b[c].png"), "abc.png");
  std::string entry = "(URL) x";
  std::string rest;
  EXPECT_TRUE(StripPrefix(entry, "(URL) ", false, rest));
  EXPECT_EQ(entry, "(URL) x");
  EXPECT_EQ(rest, "x");
  EXPECT_TRUE(StripPrefix(entry, "(URL) ", true, rest));
  EXPECT_EQ(entry, "x");
  EXPECT_FALSE(StripPrefix(entry, "(url) ", true, rest));
  EXPECT_EQ(rest, "x");
}

TEST(ShuffleListsAtStart, ShufflesOnlyIntelligentRandomLists) {
  SaverContent content;
  TSaverSetting& s = content.SaverSetting;
  std::vector<std::string> many;
  for (int i = 0; i < 50; ++i) many.push_back("p" + std::to_string(i));
  s.Pictures = many;
  s.ImageSequence = kSequenceIntelligentRandom;
  s.Flash = many;
  s.FlashSequence = kSequenceInOrder;
  // A single entry has only one order, so this list can be compared exactly although it is
  // shuffled.
  s.Video = {"only"};
  s.VideoSequence = kSequenceIntelligentRandom;
  s.Web = many;
  // kSequenceShuffle is a different order value and must leave the list alone at start.
  s.WebSequence = kSequenceShuffle;
  s.Music = many;
  ShuffleListsAtStart(content);
  // ShuffleList reseeds from the clock, so no fixed order can be expected, only the same entries
  // in some order.
  EXPECT_TRUE(std::is_permutation(s.Pictures.begin(), s.Pictures.end(), many.begin()));
  EXPECT_NE(s.Pictures, many) << "50 entries left in order has chance 1/50!";
  EXPECT_EQ(s.Flash, many);
  EXPECT_EQ(s.Video, std::vector<std::string>{"only"});
  EXPECT_EQ(s.Web, many);
  EXPECT_EQ(s.Music, many);
}

}  // namespace
}  // namespace tovrin
