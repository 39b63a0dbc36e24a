#include "content/picture_library.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

#include "base/random.h"
#include "content/test_folder.h"

namespace tovrin {
namespace {

const ExtensionSet kPictures({"jpg", "jpeg", "png", ".gif"});

TEST(NaturalCompare, Table) {
  struct Row {
    const char* a;
    const char* b;
    int expected;
  };
  const Row rows[] = {
      {"img2.jpg", "img10.jpg", -1},
      {"img10.jpg", "img2.jpg", 1},
      {"img2.jpg", "img2.jpg", 0},
      {"a.jpg", "B.jpg", -1},
      {"B.jpg", "a.jpg", 1},
      {"A.jpg", "a.jpg", -1},  // equal but for case: by bytes
      {"img02.jpg", "img2.jpg", 1},
      {"img2.jpg", "img02.jpg", -1},
      {"x9y", "x10a", -1},
      {"2024-1-9", "2024-1-10", -1},
      {"img", "img1", -1},
      {"99999999999999999999", "100000000000000000000", -1},
      {"photo 7", "photo 7 (2)", -1},
      {"a1b2", "a1b10", -1},
      {"\xff.jpg", "a.jpg", 1},
      {"", "a", -1},
  };
  for (const Row& row : rows) {
    const int got = NaturalCompare(row.a, row.b);
    EXPECT_EQ((got > 0) - (got < 0), row.expected) << row.a << " vs " << row.b;
  }
}

TEST(ExtensionSet, CaseInsensitiveAndExact) {
  EXPECT_TRUE(kPictures.Matches("a.JPG"));
  EXPECT_TRUE(kPictures.Matches("a.b.Jpeg"));
  EXPECT_TRUE(kPictures.Matches("x.gif"));
  EXPECT_FALSE(kPictures.Matches("a.jpg.txt"));
  EXPECT_FALSE(kPictures.Matches("jpg"));
  EXPECT_FALSE(kPictures.Matches("a."));
  EXPECT_FALSE(kPictures.Matches("a.jp"));
}

std::vector<std::string> Relative(const std::vector<std::string>& paths, const std::string& root) {
  std::vector<std::string> out;
  for (const std::string& p : paths)
    out.push_back(p.substr(0, root.size()) == root ? p.substr(root.size()) : "!" + p);
  return out;
}

// A tree of the cases a user's folders hold.
struct EdgeTree {
  TestFolder folder;
  std::string root;
  EdgeTree() {
    root = folder.MakeFolder("pics");
    folder.Write("pics/img10.jpg", "x");
    folder.Write("pics/img2.JPG", "x");
    folder.Write("pics/notes.txt", "x");
    folder.Write("pics/.hidden.jpg", "x");
    folder.Write("pics/.cache/inside.jpg", "x");
    folder.Write("pics/b/deep/deeper/deepest.png", "x");
    folder.Write("pics/b/c.gif", "x");
    folder.Write("pics/a.jpeg", "x");
    folder.Write("pics/empty.jpg", "");  // listed; whether it decodes is the show's matter
    folder.Write(std::string("pics/latin1-\xe9.jpg"), "x");
    folder.Write("pics/new\nline.jpg", "x");
    folder.MakeFolder("pics/folder.jpg");  // a folder named like a picture is entered, not listed
    folder.Write("pics/folder.jpg/in.jpg", "x");
    mkfifo((root + "fifo.jpg").c_str(), 0600);
    // A socket named like a picture.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = root + "sock.jpg";
    if (sockPath.size() < sizeof addr.sun_path) {
      std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
      bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    close(sock);
    // Links: a loop to the root, a second path to b, a link to a file, a
    // dangling link, a link to a hidden file's folder from a visible name.
    symlink(root.c_str(), (root + "b/loop").c_str());
    symlink((root + "b").c_str(), (root + "zz-second-b").c_str());
    symlink((root + "a.jpeg").c_str(), (root + "link-to-a.jpg").c_str());
    symlink((root + "missing.jpg").c_str(), (root + "dangling.jpg").c_str());
    symlink("/dev/null", (root + "devnull.jpg").c_str());
    folder.Write("outside/shared.jpg", "x");
    symlink((folder.Path() + "outside").c_str(), (root + "linked").c_str());
    folder.Write("pics/locked/secret.jpg", "x");
    chmod((root + "locked").c_str(), 0);
  }
  ~EdgeTree() { chmod((root + "locked").c_str(), 0700); }
};

TEST(ScanFolders, EdgeCaseTree) {
  EdgeTree tree;
  const std::vector<std::string> got =
      Relative(ListFolders({{tree.root, true}}, kPictures, 0), tree.root);
  std::vector<std::string> expected = {
      "a.jpeg",   "b/c.gif",   "b/deep/deeper/deepest.png",    "empty.jpg",     "folder.jpg/in.jpg",
      "img2.JPG", "img10.jpg", std::string("latin1-\xe9.jpg"), "link-to-a.jpg", "linked/shared.jpg",
  };
  // Root reads every folder whatever its mode; anyone else is kept out.
  if (geteuid() == 0) expected.push_back("locked/secret.jpg");
  expected.push_back("new\nline.jpg");
  // zz-second-b is b again (same device and inode): skipped, as the loop is.
  EXPECT_EQ(got, expected);
}

TEST(ScanFolders, WithoutSubfolders) {
  EdgeTree tree;
  const std::vector<std::string> got =
      Relative(ListFolders({{tree.root, false}}, kPictures, 0), tree.root);
  const std::vector<std::string> expected = {
      "a.jpeg",        "empty.jpg",    "img2.JPG", "img10.jpg", std::string("latin1-\xe9.jpg"),
      "link-to-a.jpg", "new\nline.jpg"};
  EXPECT_EQ(got, expected);
}

TEST(ScanFolders, BadRootsAndRepeats) {
  TestFolder folder;
  const std::string file = folder.Write("file.jpg", "x");
  folder.Write("pics/a.jpg", "x");
  folder.Write("pics/sub/b.jpg", "x");
  const std::string pics = folder.Path() + "pics";
  const std::vector<LibraryFolder> roots = {
      {folder.Path() + "missing", true},
      {file, true},
      {"relative/path", true},
      {"", true},
      {pics, true},
      {pics + "/", true},     // the same folder again
      {pics + "/sub", true},  // already listed inside pics
  };
  EXPECT_EQ(Relative(ListFolders(roots, kPictures, 0), pics + "/"),
            (std::vector<std::string>{"a.jpg", "sub/b.jpg"}));
  EXPECT_TRUE(ListFolders(roots, ExtensionSet(), 0).empty());
}

TEST(ScanFolders, PseudoFileSystemsAreNotEntered) {
  const std::vector<std::string> got =
      ListFolders({{"/proc", true}, {"/sys", true}}, ExtensionSet({"jpg", "txt", "status"}), 0);
  EXPECT_TRUE(got.empty());
}

TEST(ScanFolders, StopsAtTheVisitLimit) {
  TestFolder folder;
  for (int i = 0; i < 50; ++i) folder.Write("p/" + std::to_string(i) + ".jpg", "x");
  const auto all = ListFolders({{folder.Path() + "p", true}}, kPictures, 0);
  EXPECT_EQ(all.size(), 50u);
  const auto some = ListFolders({{folder.Path() + "p", true}}, kPictures, 10);
  EXPECT_LT(some.size(), 50u);
}

TEST(PictureLibrary, WorkerListsWhatTheScanFinds) {
  EdgeTree tree;
  PictureLibrary library;
  library.Start({{tree.root, true}}, kPictures);
  ASSERT_TRUE(library.WaitDone(std::chrono::seconds(30)));
  const auto expected = ListFolders({{tree.root, true}}, kPictures, 0);
  ASSERT_EQ(library.Count(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(library.At(i), expected[i]);
  EXPECT_EQ(library.At(expected.size()), "");
}

// Reading while the worker appends: every entry read is final, and the
// count never goes down (run under ThreadSanitizer too).
TEST(PictureLibrary, ReadersSeeAGrowingList) {
  TestFolder folder;
  for (int d = 0; d < 40; ++d) {
    for (int f = 0; f < 50; ++f) {
      folder.Write("lib/d" + std::to_string(d) + "/f" + std::to_string(f) + ".jpg", "");
    }
  }
  PictureLibrary library;
  library.Start({{folder.Path() + "lib", true}}, kPictures);
  size_t last = 0;
  std::vector<std::string> firstSeen;
  while (!library.Done()) {
    const size_t count = library.Count();
    EXPECT_GE(count, last);
    last = count;
    if (count > 0) firstSeen.push_back(library.At(0));
  }
  EXPECT_EQ(library.Count(), 2000u);
  for (const std::string& first : firstSeen) EXPECT_EQ(first, folder.Path() + "lib/d0/f0.jpg");
  EXPECT_EQ(library.At(1999), folder.Path() + "lib/d39/f49.jpg");
}

TEST(PictureLibrary, StopEndsALongScan) {
  PictureLibrary library;
  library.Start({{"/", true}}, ExtensionSet({"jpg"}));
  library.Stop(std::chrono::seconds(10));
  EXPECT_TRUE(library.Done());
}

// Pictures added and deleted while a show runs: a new listing replaces the
// list whole, once complete, and counts a generation; a listing started too
// soon after the last, or after Stop, is refused.
TEST(PictureLibrary, ListedAnewReplacesTheListWhole) {
  TestFolder folder;
  folder.Write("lib/a.jpg", "");
  folder.Write("lib/b.jpg", "");
  PictureLibrary library;
  EXPECT_FALSE(library.RelistIfOlder(std::chrono::milliseconds(0)));  // never started
  library.Start({{folder.Path() + "lib", true}}, kPictures);
  ASSERT_TRUE(library.WaitDone(std::chrono::seconds(30)));
  EXPECT_EQ(library.Generation(), 0u);
  EXPECT_FALSE(library.RelistIfOlder(std::chrono::minutes(1)));
  ASSERT_EQ(unlink((folder.Path() + "lib/a.jpg").c_str()), 0);
  folder.Write("lib/c.jpg", "");
  ASSERT_TRUE(library.RelistIfOlder(std::chrono::milliseconds(0)));
  ASSERT_TRUE(library.WaitDone(std::chrono::seconds(30)));
  EXPECT_EQ(library.Generation(), 1u);
  ASSERT_EQ(library.Count(), 2u);
  EXPECT_EQ(library.At(0), folder.Path() + "lib/b.jpg");
  EXPECT_EQ(library.Find(folder.Path() + "lib/c.jpg"), 1);
  EXPECT_EQ(library.Find(folder.Path() + "lib/a.jpg"), -1);
  EXPECT_EQ(library.Find("c.jpg"), -1);
  library.Stop();
  EXPECT_FALSE(library.RelistIfOlder(std::chrono::milliseconds(0)));
}

// A watched folder that changes is listed anew by itself, without the show
// asking.
TEST(PictureLibrary, WatchedFoldersAreListedAnewAfterAChange) {
  TestFolder folder;
  folder.Write("lib/sub/a.jpg", "");
  PictureLibrary library;
  library.Start({{folder.Path() + "lib", true}}, kPictures, 0, true);
  ASSERT_TRUE(library.WaitDone(std::chrono::seconds(30)));
  ASSERT_EQ(library.Count(), 1u);
  folder.Write("lib/sub/b.jpg", "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (library.Count() != 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(library.Count(), 2u);
  EXPECT_GE(library.Generation(), 1u);
  library.Stop();
}

TEST(LibraryCursor, InOrderWrapsAtTheEndListedSoFar) {
  PictureLibrary library;
  LibraryCursor cursor;
  EXPECT_EQ(cursor.Next(library, -1, 0), -1);
  library.Append("/f/", {"a", "b"});
  EXPECT_EQ(cursor.Next(library, -1, 0), 0);
  EXPECT_EQ(cursor.Next(library, 0, 0), 1);
  EXPECT_EQ(cursor.Next(library, 1, 0), 0);
  library.Append("/g/", {"c"});
  EXPECT_EQ(cursor.Next(library, 1, 0), 2);
  EXPECT_EQ(library.At(2), "/g/c");
}

TEST(LibraryCursor, IntelligentRandomShowsEveryEntryOncePerRound) {
  RandomizeWithSeed(7);
  PictureLibrary library;
  library.Append("/f/", {"0", "1", "2", "3", "4"});
  LibraryCursor cursor;
  std::multiset<int32_t> shown;
  int32_t current = -1;
  for (int i = 0; i < 3; ++i) shown.insert(current = cursor.Next(library, current, 2));
  // Entries listed during the round join it.
  library.Append("/g/", {"5", "6"});
  for (int i = 0; i < 4; ++i) shown.insert(current = cursor.Next(library, current, 2));
  EXPECT_EQ(shown, (std::multiset<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  // The next round shows them all again, and does not open with the last one.
  std::multiset<int32_t> second;
  for (int i = 0; i < 7; ++i) second.insert(current = cursor.Next(library, current, 2));
  EXPECT_EQ(second, shown);
}

TEST(LibraryCursor, NewRoundDoesNotRepeatTheLastPicture) {
  PictureLibrary library;
  library.Append("/f/", {"a", "b"});
  for (uint64_t seed = 0; seed < 50; ++seed) {
    RandomizeWithSeed(seed);
    LibraryCursor cursor;
    const int32_t first = cursor.Next(library, -1, 2);
    const int32_t second = cursor.Next(library, first, 2);
    const int32_t third = cursor.Next(library, second, 2);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third) << "seed " << seed;
  }
}

TEST(LibraryCursor, ShuffleNeverRepeatsWithTwoOrMore) {
  RandomizeWithSeed(3);
  PictureLibrary library;
  library.Append("/f/", {"a", "b", "c"});
  LibraryCursor cursor;
  int32_t current = -1;
  for (int i = 0; i < 200; ++i) {
    const int32_t next = cursor.Next(library, current, 1);
    ASSERT_GE(next, 0);
    ASSERT_LT(next, 3);
    EXPECT_NE(next, current);
    current = next;
  }
  PictureLibrary one;
  one.Append("/f/", {"a"});
  EXPECT_EQ(cursor.Next(one, 0, 1), 0);
}

// With other monitors' pictures to avoid: none of them while a free entry
// exists, never the current one again, and when everything else is taken
// the current one is still not repeated.
TEST(LibraryCursor, RandomOrdersAvoidWhatOtherMonitorsShow) {
  RandomizeWithSeed(11);
  PictureLibrary library;
  library.Append("/f/", {"0", "1", "2", "3", "4", "5"});
  const TakenElsewhere taken = [](int32_t i) { return i == 1 || i == 4; };
  for (uint8_t sequence : {uint8_t{1}, uint8_t{2}}) {
    LibraryCursor cursor;
    int32_t current = -1;
    for (int i = 0; i < 120; ++i) {
      const int32_t next = cursor.Next(library, current, sequence, taken);
      ASSERT_TRUE(next >= 0 && next < 6);
      EXPECT_NE(next, current);
      // Intelligent Random must still show the taken ones once a round, as
      // the last of it; a shuffle never needs them.
      if (sequence == 1) {
        EXPECT_FALSE(taken(next)) << next;
      }
      current = next;
    }
  }
  LibraryCursor cursor;
  std::vector<int32_t> round;
  for (int i = 0; i < 6; ++i) round.push_back(cursor.Next(library, -1, 2, taken));
  EXPECT_TRUE(taken(round[4]) && taken(round[5]));
  for (int32_t current = 0; current < 3; ++current) {
    const int32_t next =
        RandomOtherIndex(3, current, [current](int32_t i) { return i != current; });
    EXPECT_NE(next, current);
  }
}

}  // namespace
}  // namespace tovrin
