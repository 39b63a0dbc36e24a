/*
 * Runs the file helpers on real files in scratch folders, together with the text helpers for names
 * and searches. The failure cases also look at what is left in the folder, since a failed write
 * must leave neither a target nor a temporary file behind.
 */
#include "content/file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "content/test_folder.h"
#include "content/text_util.h"

namespace tovrin {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TextUtil, NamesAndSearches) {
  EXPECT_EQ(FileNamePart("C:\\pics\\a.jpg"), "a.jpg");
  EXPECT_EQ(FileNamePart("/home/u/b.jpg"), "b.jpg");
  EXPECT_EQ(FileNamePart("C:a.jpg"), "a.jpg");
  EXPECT_EQ(FileNamePart("plain"), "plain");
  EXPECT_EQ(FileNamePart("dir\\"), "");
  // Positions count from 1, so the V after nine characters is 10 and 0 means not found.
  EXPECT_EQ(PosNoCase("VIDEO", "/home/My Videos/x"), 10u);
  EXPECT_EQ(PosNoCase("web", "/x/flash"), 0u);
  EXPECT_EQ(RemoveChars("[summer] beach", "[]"), "summer beach");
  EXPECT_EQ(ReplaceAll("a**b****c", "**", "="), "a=b==c");
  // A backslash is an ordinary character in a Linux name, so "a\b" passes here although
  // FileNamePart cuts at it.
  for (const char* name : {"a.jpg", "..a", "a..b", "~", "a\\b"}) EXPECT_TRUE(IsPlainFileName(name));
  for (const char* name : {"", ".", "..", "a/b", "/a"}) EXPECT_FALSE(IsPlainFileName(name));
  EXPECT_FALSE(IsPlainFileName(std::string(256, 'a')));
  // The length is given because the text would otherwise end at the zero byte.
  EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
}

TEST(ListFiles, SkipsFoldersAndCutsExtensions) {
  TestFolder folder;
  folder.Write("a.jpg", "");
  folder.Write("B.JPG", "");
  folder.Write("noext", "");
  folder.Write("x.tar.gz", "");
  // A folder whose name fits *.jpg, to show that the mask does not let folders in.
  folder.MakeFolder("sub.jpg");
  EXPECT_EQ(Sorted(ListFiles(folder.Path(), "*.*", true)),
            (std::vector<std::string>{"B.JPG", "a.jpg", "noext", "x.tar.gz"}));
  EXPECT_EQ(Sorted(ListFiles(folder.Path(), "*.*", false)),
            (std::vector<std::string>{"B", "a", "noext", "x.tar"}));
  EXPECT_EQ(Sorted(ListFiles(folder.Path(), "*.jpg", true)),
            (std::vector<std::string>{"B.JPG", "a.jpg"}));
  EXPECT_TRUE(ListFiles(folder.Path() + "missing", "*", true).empty());
}

TEST(ClearFolderFiles, DeletesFilesAndLinksButNotFoldersOrLinkTargets) {
  TestFolder folder;
  const std::string work = folder.MakeFolder("work");
  const std::string outside = folder.Write("outside.txt", "keep");
  folder.Write("work/a.jpg", "a");
  const std::string readOnly = folder.Write("work/ro.dat", "r");
  ASSERT_EQ(chmod(readOnly.c_str(), 0400), 0);
  // The link must go while outside.txt, which it points to, keeps its content.
  ASSERT_EQ(symlink(outside.c_str(), (work + "link").c_str()), 0);
  folder.Write("work/sub/inner.txt", "i");
  ClearFolderFiles(work);
  EXPECT_TRUE(ListFiles(work, "*", true).empty());
  EXPECT_TRUE(FolderExists(work + "sub"));
  EXPECT_EQ(ReadAll(work + "sub/inner.txt"), "i");
  EXPECT_EQ(ReadAll(outside), "keep");
  ClearFolderFiles(folder.Path() + "missing/");  // no folder: nothing happens
}

TEST(CopyRangeToFile, CopiesExactlyTheRangeOrNothing) {
  TestFolder folder;
  const std::string source = folder.Write("src", "0123456789");
  const int fd = open(source.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(CopyRangeToFile(fd, 2, 5, folder.Path() + "out"));
  EXPECT_EQ(ReadAll(folder.Path() + "out"), "23456");
  // Two bytes can be read before the end is met, so this fails halfway, after the temporary file
  // was begun.
  EXPECT_FALSE(CopyRangeToFile(fd, 8, 5, folder.Path() + "past"));
  EXPECT_FALSE(FileExists(folder.Path() + "past"));
  EXPECT_FALSE(CopyRangeToFile(fd, 1ull << 40, 1, folder.Path() + "far"));
  close(fd);
  // Only the source and the one good copy remain, so both failed copies removed their temporary
  // files.
  EXPECT_EQ(Sorted(ListFiles(folder.Path(), "*", true)), (std::vector<std::string>{"out", "src"}));
}

}  // namespace
}  // namespace tovrin
