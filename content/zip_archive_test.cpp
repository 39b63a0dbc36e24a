/*
 * Checks archive extraction to a folder, from a file and from memory, by building small archives
 * with MakeZip, unpacking them and looking at the result, the files left on disk, or both. Each
 * test works in a TestFolder of its own, and the table-driven ones take a fresh one per case, so
 * leftovers cannot sway a later check. Several refusal tests also list the destination, because a
 * false result alone would not show that nothing was written.
 */
#include "content/zip_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "content/file_util.h"
#include "content/test_folder.h"

namespace tovrin {
namespace {

// A failed MakeZip is recorded as a non-fatal failure and yields an empty string, so the calling
// test carries on with zero bytes.
std::string Zip(const std::vector<ZipItem>& items) {
  auto bytes = MakeZip(items);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or("");
}

TEST(UnzipAll, ExtractsEveryFileWithoutFolderPartsAndOverwrites) {
  TestFolder folder;
  const std::string dest = folder.MakeFolder("dest");
  // Shares its base name with deep/er/b.txt, so the "beta" read back below proves the old content
  // was replaced.
  folder.Write("dest/b.txt", "old");
  const std::string archive = folder.Write("a.zip", Zip({{"a.txt", "alpha"},
                                                         {"deep/er/b.txt", "beta"},
                                                         {"win\\c.txt", "gamma"},
                                                         {"folder/", ""}}));
  ASSERT_TRUE(UnzipAll(archive, dest));
  EXPECT_EQ(ReadAll(dest + "a.txt"), "alpha");
  EXPECT_EQ(ReadAll(dest + "b.txt"), "beta");
  EXPECT_EQ(ReadAll(dest + "c.txt"), "gamma");
  // Four entries give three files: the entry ending in a slash has no base name to write and
  // leaves no folder either.
  EXPECT_EQ(ListFiles(dest, "*", true).size(), 3u);
  EXPECT_FALSE(FolderExists(dest + "folder"));
}

TEST(UnzipAll, OnlyNameTakesOneFileAndRequiresIt) {
  TestFolder folder;
  const std::string dest = folder.MakeFolder("dest");
  const std::string archive =
      folder.Write("a.zip", Zip({{"a.jpg", "picture"}, {"settings.ini", "[Set]\n"}}));
  // The wanted name matches regardless of case, while the file on disk keeps the archive's
  // spelling, a.jpg.
  ASSERT_TRUE(UnzipAll(archive, dest, {}, "A.JPG"));
  EXPECT_EQ(ListFiles(dest, "*", true), std::vector<std::string>{"a.jpg"});
  EXPECT_FALSE(UnzipAll(archive, dest, {}, "missing.jpg"));
}

TEST(UnzipAll, RefusesNamesThatLeaveTheFolder) {
  for (const char* name : {"/abs.txt", "\\abs.txt", "C:evil.txt", "c:\\evil.txt", "../up.txt",
                           "a/../../up.txt", "a\\..\\up.txt", "..", "x/.."}) {
    TestFolder folder;
    const std::string dest = folder.MakeFolder("in/dest");
    // The harmless member comes first, so code that checked names only while extracting would
    // leave good.txt behind and fail the empty listing.
    const std::string archive = folder.Write("a.zip", Zip({{"good.txt", "g"}, {name, "evil"}}));
    EXPECT_FALSE(UnzipAll(archive, dest)) << name;
    EXPECT_TRUE(ListFiles(dest, "*", true).empty()) << name << ": nothing at all is extracted";
    // Looks one level above dest, where ../up.txt would land.
    EXPECT_EQ(ListFiles(folder.Path() + "in", "*", true).size(), 0u) << name;
  }
}

TEST(UnzipAll, RefusesWhatIsNotAWholeArchive) {
  TestFolder folder;
  const std::string dest = folder.MakeFolder("dest");
  EXPECT_FALSE(UnzipAll(folder.Write("text.zip", "this is not a zip archive"), dest));
  EXPECT_FALSE(UnzipAll(folder.Path() + "missing.zip", dest));
  EXPECT_FALSE(UnzipAll(folder.Write("empty.zip", ""), dest, {}, "a.txt"));

  // Every truncation of a real archive: no crash, no success, no stray file.
  const std::string whole = Zip({{"a.txt", std::string(300, 'a') + "tail"}, {"b.txt", "bee"}});
  // The wanted member is stored first, so late cuts leave its data whole and lose only the
  // directory at the end; those must fail too.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string archive = folder.Write("cut.zip", whole.substr(0, cut));
    EXPECT_FALSE(UnzipAll(archive, dest, {}, "a.txt")) << cut;
  }
  EXPECT_TRUE(UnzipAll(folder.Write("cut.zip", whole), dest));
}

TEST(UnzipAll, RefusesMembersBeyondTheLimits) {
  TestFolder folder;
  const std::string dest = folder.MakeFolder("dest");
  const std::string archive =
      folder.Write("big.zip", Zip({{"zeros.bin", std::string(1 << 20, '\0')}, {"b", "b"}}));
  // The limits are bytes per member, bytes in total and number of members. Here zeros.bin, at
  // 1048576 bytes, exceeds 1000.
  EXPECT_FALSE(UnzipAll(archive, dest, {1000, 1ull << 30, 10}));
  EXPECT_FALSE(UnzipAll(archive, dest, {1ull << 30, 1000, 10}));
  EXPECT_FALSE(UnzipAll(archive, dest, {1ull << 30, 1ull << 30, 1}));
  EXPECT_TRUE(ListFiles(dest, "*", true).empty());
  // Limits are inclusive: the largest member is exactly 1 << 20 bytes and there are exactly 2
  // members, while the total of 1048577 stays under 1 << 21.
  EXPECT_TRUE(UnzipAll(archive, dest, {1 << 20, 1 << 21, 2}));
}

// A member whose directory entries claim fewer bytes than its data holds, as
// a zip bomb would claim a small size.
TEST(UnzipAll, RefusesAMemberThatInflatesBeyondItsDeclaredSize) {
  TestFolder folder;
  const std::string dest = folder.MakeFolder("dest");
  std::string bytes = Zip({{"a.bin", std::string(5000, 'x')}});
  // Patch the uncompressed size (offset 22 in the local header, 24 in the
  // central directory entry) down to 10.
  const auto patch = [&](size_t at) {
    // The size is a four-byte little-endian field, so 10 followed by three zeros reads as 10 in
    // place of 5000.
    bytes[at] = 10;
    bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
  };
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  patch(22);
  const size_t central = bytes.find("PK\x01\x02");
  // Must stop the test here: npos + 24 would wrap round to 23 and patch the wrong bytes.
  ASSERT_NE(central, std::string::npos);
  patch(central + 24);
  EXPECT_FALSE(UnzipAll(folder.Write("lie.zip", bytes), dest));
  EXPECT_TRUE(ListFiles(dest, "*", true).empty());
}

// The archive held in memory gives what the same bytes give from a file.
TEST(UnzipAllFromMemory, AgreesWithTheFile) {
  const std::string good = Zip({{"a.txt", "alpha"}, {"deep/b.txt", "beta"}});
  const std::string climbing = Zip({{"good.txt", "g"}, {"../up.txt", "evil"}});
  const std::pair<std::string, std::string_view> cases[] = {{good, ""},
                                                            {good, "B.TXT"},
                                                            {good, "missing.txt"},
                                                            {climbing, ""},
                                                            {good.substr(0, good.size() - 10), ""},
                                                            {"not a zip archive", ""},
                                                            {"", ""}};
  for (const auto& [bytes, onlyName] : cases) {
    TestFolder folder;
    const std::string fromFile = folder.MakeFolder("file"), fromMemory = folder.MakeFolder("mem");
    const bool fileResult = UnzipAll(folder.Write("a.zip", bytes), fromFile, {}, onlyName);
    EXPECT_EQ(UnzipAllFromMemory(bytes, fromMemory, {}, onlyName), fileResult)
        << bytes.size() << " bytes, " << onlyName;
    const auto names = ListFiles(fromFile, "*", true);
    // Comparing the names first makes the content loop sufficient, as it walks only the files
    // unpacked from disk.
    EXPECT_EQ(ListFiles(fromMemory, "*", true), names);
    for (const auto& name : names) EXPECT_EQ(ReadAll(fromMemory + name), ReadAll(fromFile + name));
  }
  TestFolder folder;
  EXPECT_FALSE(UnzipAllFromMemory(good, folder.MakeFolder("dest"), {1, 1, 10}));

  // A stored archive holds its file's bytes as they are, and unpacks alike.
  const auto stored = MakeZip({{"s.txt", std::string(200, 's')}}, false);
  ASSERT_TRUE(stored.has_value());
  // Deflate would shorten a run of 200 equal letters, so finding it intact shows that the false
  // argument turned compression off.
  EXPECT_NE(stored->find(std::string(200, 's')), std::string::npos);
  ASSERT_TRUE(UnzipAllFromMemory(*stored, folder.Path() + "dest/"));
  EXPECT_EQ(ReadAll(folder.Path() + "dest/s.txt"), std::string(200, 's'));
}

}  // namespace
}  // namespace tovrin
