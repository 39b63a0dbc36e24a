/*
 * Pins down how settings text is parsed, looked up, changed, written back and saved. A table of
 * small texts runs through one parameterized lookup test, while the other tests build a
 * SettingsIni, use its typed readers and writers and compare the full ToText output. The tests
 * that save work on real files inside a TestFolder and then look at the disk itself. Expected
 * texts are exact, so a change in blank lines, order or key spelling fails here.
 */
#include "content/settings_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "content/file_util.h"
#include "content/test_folder.h"

namespace tovrin {
namespace {

struct LookupCase {
  const char* what;
  const char* text;
  const char* section;
  const char* key;
  // nullopt means that no such line was found; "" means that the line is there with nothing after
  // its "=". The comparison in the test keeps the two apart.
  std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LookupCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const LookupCase& c, std::ostream* out) {
  *out << c.what;
}

class IniLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsTheValueByTheFileRules) {
  const auto& c = GetParam();
  const SettingsIni ini = SettingsIni::FromText(c.text);
  EXPECT_EQ(ini.Find(c.section, c.key), c.expected) << c.what;
}

// The cases are named by index because the descriptions hold blanks and signs that GoogleTest does
// not allow in test names. A row inserted in the middle therefore renames the ones after it.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniLookup,
    testing::Values(
        LookupCase{"plain", "[Set]\nImageInterval=7\n", "Set", "ImageInterval", "7"},
        LookupCase{"section case", "[SET]\nImageInterval=7\n", "Set", "ImageInterval", "7"},
        LookupCase{"key case", "[set]\nimageinterval=7\n", "Set", "ImageInterval", "7"},
        LookupCase{"first line wins", "[Set]\nA=1\nA=2\n", "Set", "A", "1"},
        LookupCase{"blank before = is part of the key", "[Set]\nImageInterval = 7\n", "Set",
                   "ImageInterval", std::nullopt},
        LookupCase{"nothing trimmed", "[Set]\nImageInterval = 7\n", "Set", "ImageInterval ", " 7"},
        LookupCase{"value keeps its =", "[Set]\nA=b=c\n", "Set", "A", "b=c"},
        LookupCase{"empty value", "[Set]\nA=\n", "Set", "A", ""},
        LookupCase{"line before any section dropped", "A=1\n[Set]\nB=2\n", "Set", "A",
                   std::nullopt},
        LookupCase{"comment dropped", "[Set]\n;A=1\nA=2\n", "Set", "A", "2"},
        LookupCase{"comment key not found", "[Set]\n;A=1\n", "Set", ";A", std::nullopt},
        LookupCase{"CRLF endings", "[Set]\r\nA=1\r\nB=2\r\n", "Set", "B", "2"},
        LookupCase{"CR endings", "[Set]\rA=1\rB=2", "Set", "B", "2"},
        LookupCase{"line without = has an empty key", "[L]\njustaname\n", "L", "", ""},
        LookupCase{"section name as it is", "[ Set ]\nA=1\n", "Set", "A", std::nullopt},
        LookupCase{"blank-named section", "[ Set ]\nA=1\n", " Set ", "A", "1"},
        LookupCase{"'[' alone is no section", "[Set]\n[\nA=1\n", "Set", "[", std::nullopt},
        LookupCase{"repeated section continues the first", "[Set]\nA=1\n[Other]\n[set]\nB=2\n",
                   "Set", "B", "2"},
        LookupCase{"missing section", "[Set]\nA=1\n", "Caption", "A", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A number counts only when the whole text is one: the blank in " 7" or "7 " is enough to give the
// default. No key holds 99 itself, so a 99 can only come from the fallback.
TEST(SettingsIni, IntegersAndBooleansFallBackToTheDefault) {
  const SettingsIni ini = SettingsIni::FromText(
      "[N]\ndec=7\nhex=0x10\nupper=0X1f\ndollar=$FF\nneg=-5\nall=$FFFFFFFF\nlead= 7\ntrail=7 \n"
      "word=abc\nempty=\nbig=2147483648\nmin=-2147483648\nbare=0x\nwide=0x100000000\n"
      "yes=yes\ntwo=2\nzero=0\n");
  // Hex may fill all 32 bits and wraps to a signed value, so $FFFFFFFF gives -1, while 0x100000000
  // needs a 33rd bit and falls back. Decimal must fit the signed range: 2147483648 is one too
  // many, -2147483648 just fits.
  const std::pair<const char*, int32_t> cases[] = {
      {"dec", 7},  {"hex", 16},  {"upper", 31}, {"dollar", 255}, {"neg", -5},
      {"all", -1}, {"lead", 99}, {"trail", 99}, {"word", 99},    {"empty", 99},
      {"big", 99}, {"bare", 99}, {"wide", 99},  {"absent", 99},  {"min", INT32_MIN},
  };
  for (const auto& [key, expected] : cases)
    EXPECT_EQ(ini.ReadInteger("N", key, 99), expected) << key;
  // Here and for "zero" the default is the opposite of the expected result, so the value must
  // really have been read. "yes" is no number, so it is asked with both defaults and each comes
  // back.
  EXPECT_TRUE(ini.ReadBool("N", "two", false));
  EXPECT_FALSE(ini.ReadBool("N", "zero", true));
  EXPECT_TRUE(ini.ReadBool("N", "yes", true));
  EXPECT_FALSE(ini.ReadBool("N", "yes", false));
}

TEST(SettingsIni, WritingReplacesTheFirstLineOrAppends) {
  // The key occurs twice in different case, to show that a write changes the first match only and
  // gives it the writer's spelling. The comment line does not survive into the output.
  SettingsIni ini = SettingsIni::FromText(
      "; made by hand\n[Set]\nimageinterval=3\nImageInterval=4\n\n[Pictures]\na.jpg=1\n");
  ini.WriteInteger("Set", "ImageInterval", 9);
  ini.WriteBool("Set", "PlayMusic", true);
  ini.WriteString("Caption", "FontName", "Sans");
  // "set" must land in the existing [Set] section; a lookup that minded case would append a second
  // section at the end.
  ini.WriteBool("set", "MouseMove", false);
  EXPECT_EQ(ini.ToText(),
            "[Set]\nImageInterval=9\nImageInterval=4\nPlayMusic=1\nMouseMove=0\n\n"
            "[Pictures]\na.jpg=1\n\n"
            "[Caption]\nFontName=Sans\n\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Set", "Pictures", "Caption"}));
  // A repeated key is listed once for each of its lines, in file order.
  EXPECT_EQ(ini.ReadSectionKeys("SET"),
            (std::vector<std::string>{"ImageInterval", "ImageInterval", "PlayMusic", "MouseMove"}));
}

TEST(SettingsIni, AWrittenLineBreakCannotAddLines) {
  SettingsIni ini;
  ini.WriteString("Set", "ScrName", "Sea\n[Evil]\nX=1");
  // The text is parsed again because a line break in a value does its damage only on the next
  // read: unremoved, it would yield a section "Evil" with a key X.
  const SettingsIni again = SettingsIni::FromText(ini.ToText());
  EXPECT_FALSE(again.SectionExists("Evil"));
  EXPECT_EQ(again.Find("Set", "ScrName"), "Sea[Evil]X=1");
}

TEST(SettingsIni, SaveReplacesTheFileWholeAndKeepsItsMode) {
  TestFolder folder;
  const std::string path = folder.Write("a.ini", "; old\n[Set]\nA=1\n");
  // 0640 is neither the 0600 of a mkstemp file nor the 0644 that the common umask 022 gives, so
  // finding it again shows that Save carried the mode over.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  SettingsIni ini(path);
  ini.WriteInteger("Set", "B", 2);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadAll(path), "[Set]\nA=1\nB=2\n\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(ListFiles(folder.Path(), "*", true), std::vector<std::string>{"a.ini"})
      << "no temporary file is left behind";
}

TEST(SettingsIni, SaveReplacesASymlinkInsteadOfWritingThroughIt) {
  TestFolder folder;
  // "keep me" stands before any section, so it would not reach the saved text even if it were read
  // through the link.
  const std::string outside = folder.Write("outside.txt", "keep me");
  const std::string path = folder.Path() + "a.ini";
  ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
  SettingsIni ini(path);
  ini.WriteInteger("Set", "A", 1);
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadAll(outside), "keep me");
  // ReadAll follows links, so two different texts prove that the path no longer leads to the
  // outside file.
  EXPECT_EQ(ReadAll(path), "[Set]\nA=1\n\n");
}

TEST(SettingsIni, AFailedSaveLeavesNothingAndAMissingFileReadsEmpty) {
  TestFolder folder;
  // Constructing on a path that cannot be read is no error and gives empty settings. Save then
  // fails because it does not create the missing folder "none".
  const SettingsIni missing(folder.Path() + "none/a.ini");
  EXPECT_TRUE(missing.ReadSections().empty());
  EXPECT_FALSE(missing.Save()) << "its folder does not exist";
  EXPECT_FALSE(SettingsIni().Save()) << "no file name";
}

// A file edited by hand: blanks around keys, "=" and values say nothing,
// and every line that cannot be read is counted (1-based), whatever its
// line ending; a saver's own file keeps the exact rules.
TEST(SettingsIni, HandEditedTextTrimsBlanksAndCountsUnreadLines) {
  std::vector<size_t> unread;
  const SettingsIni ini = SettingsIni::FromHandEditedText(
      "top\r\n[Set]\r\n  Key = value  \r\n\tNum\t=\t7\r\nbare\r  ; comment\n=x\n [Other] \nA=1\n",
      "", unread);
  EXPECT_EQ(unread, (std::vector<size_t>{1, 5, 7}));
  EXPECT_EQ(ini.ReadString("Set", "Key", "absent"), "value");
  EXPECT_EQ(ini.ReadInteger("Set", "Num", 0), 7);
  EXPECT_EQ(ini.ReadInteger("Other", "A", 0), 1);
  // The same kind of line under the exact rules: the blank before "=" belongs to the key and the
  // one after it to the value.
  const SettingsIni exact = SettingsIni::FromText("[Set]\nKey = value\n");
  EXPECT_EQ(exact.ReadString("Set", "Key", "absent"), "absent");
  EXPECT_EQ(exact.ReadString("Set", "Key ", "absent"), " value");
}

TEST(SettingsIni, SavedTextReadsBackTheSame) {
  const SettingsIni ini = SettingsIni::FromText(
      "junk\n[A]\nx=1\n\n;c\n[]\n=empty key\nnoequals\n[a]\ny=2\r\n[B]\n[ C]\nk=v=w\n");
  const std::string saved = ini.ToText();
  // The first pass may drop and merge lines, so the input itself is not compared. What must hold
  // is that saved text no longer changes when it is read and written again.
  EXPECT_EQ(SettingsIni::FromText(saved).ToText(), saved);
  // "junk", the comment and the blank lines are gone, and y=2 from [a] has joined [A]. The empty
  // section name, the empty [B], the blank in "[ C]" and the line without "=" are kept.
  EXPECT_EQ(saved, "[A]\nx=1\ny=2\n\n[]\n=empty key\nnoequals\n\n[B]\n\n[ C]\nk=v=w\n\n");
}

}  // namespace
}  // namespace tovrin
