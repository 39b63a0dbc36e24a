// End to end: savers built by the tovrin-pack tool from a real player
// program, started as the system would start them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "content/file_util.h"
#include "content/saver_content.h"
#include "content/saver_setting.h"
#include "content/settings_ini.h"
#include "content/test_folder.h"

namespace tovrin {
namespace {

// What a finished child left behind. exitCode stays -1 when the fork or the wait failed or a
// signal ended the child, so a crash can't pass for an exit code of 0, 1 or 2.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` and the extra environment `env`, capturing its
// output in files of `folder`.
RunResult RunProgram(const TestFolder& folder, const std::string& program,
                     const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}) {
  // Both names are fixed and each run truncates them, so two runs in one folder must not overlap;
  // the text is read back into the result before the next run starts.
  const std::string outPath = folder.Path() + "run.out";
  const std::string errPath = folder.Path() + "run.err";
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so only the child sees these values and the test process keeps its own
    // environment for later runs.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    // The path also serves as argv[0], from which the probe works out its own program path. execv
    // wants a null pointer at the end of the array.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the flushing of stdio
    // buffers that the child inherited from the test process; 127 is the shell's code for a
    // command it could not run.
    _exit(127);
  }
  RunResult result;
  int status = 0;
  // The child must have ended before its files are read, or the output could be cut short.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

// A final newline adds no empty line: "a\nb\n" gives two entries, which the count of listed lines
// relies on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The run's own working folder, as the probe reports it.
std::string WorkFolderOf(const std::string& text) {
  for (const auto& line : Lines(text))
    if (line.starts_with("folder ")) return line.substr(7);
  // Not a path, so expectations built on it fail and show the cause in their message.
  return "<none>";
}

// Compares whole lines, so "left 0" does not match inside a longer line such as "left 01".
bool HasLine(const std::string& text, const std::string& line) {
  const auto lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives each test a scratch folder and an environment that lies wholly inside it. Pack runs the
// tool with the inherited environment; the savers it builds are started with env.
class PackedSaverTest : public testing::Test {
 protected:
  void SetUp() override {
    runtime = folder.MakeFolder("runtime");
    // The XDG rules ask that the runtime folder be open to its owner alone, so the mode is set
    // outright instead of being left to the umask.
    chmod(runtime.c_str(), 0700);
    // HOME and the XDG folders all point into the scratch folder, which keeps the real user's
    // settings out of the result and the saver's files out of the real home.
    env = {{"XDG_RUNTIME_DIR", runtime},
           {"XDG_CONFIG_HOME", folder.Path() + "config"},
           {"XDG_DATA_HOME", folder.Path() + "data"},
           {"HOME", folder.Path()}};
  }

  RunResult Pack(const std::vector<std::string>& args) {
    return RunProgram(folder, TOVRIN_PACK_PATH, args);
  }

  TestFolder folder;
  std::string runtime;
  std::map<std::string, std::string> env;
};

// Follows one saver from packing to clean-up: the probe's report is checked first, then the tool's
// own listing of the same file.
TEST_F(PackedSaverTest, APackedSaverFindsReadsAndResolvesEverything) {
  const std::string in = folder.MakeFolder("in");
  // Of the five picture lines three are expected in the list: the one set to 0 and the (Resource)
  // one drop out. "b**c.jpg" stands for the file "b=c.jpg", as a plain "=" would end the key.
  folder.Write("in/Sea.ini",
               "; made by hand\n"
               "[Set]\nScrName=Sea\nImageInterval=5\nImageSequence=0\n"
               "[Pictures]\nC:\\pics\\a.jpg=1\nb**c.jpg=1\n(File) /somewhere/d.png=1\n"
               "gone.jpg=0\n(Resource) r.txt=1\n"
               "[Music]\nC:\\music\\song.mp3=1\n");
  // The sizes all differ, so the size printed with an entry shows that the right member was
  // unpacked and that it is complete.
  folder.Write("in/a.jpg", std::string(1000, 'a'));
  folder.Write("in/b=c.jpg", std::string(2000, 'b'));
  folder.Write("in/d.png", std::string(3000, 'd'));
  folder.Write("in/r.txt", "resource");
  folder.Write("in/song.mp3", std::string(4000, 's'));
  folder.MakeFolder("bin");
  const std::string saver = folder.Path() + "bin/Sea.scr";
  const RunResult packed =
      Pack({"--player", TOVRIN_PROBE_PATH, "--settings", in + "Sea.ini", "--member", in + "a.jpg",
            "--member", in + "b=c.jpg", "--member", in + "d.png", "--member", in + "r.txt", "--raw",
            in + "song.mp3", "--out", saver});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;

  const RunResult run = RunProgram(folder, saver, {}, env);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string work = WorkFolderOf(run.out);
  // rfind with position 0 tests for a prefix: the working folder must lie under the runtime folder
  // this test made, with a run-specific ending.
  EXPECT_EQ(work.rfind(runtime + "Tovrin/run.", 0), 0u) << run.out;
  const std::string expected[] = {
      "payload 1",
      "setting ScrName Sea",
      "setting ImageInterval 5",
      "list Pictures 3",
      "entry Pictures C:\\pics\\a.jpg -> 1 " + work + "a.jpg 1000",
      "entry Pictures b**c.jpg -> 1 " + work + "b=c.jpg 2000",
      "entry Pictures (File) /somewhere/d.png -> 1 " + work + "d.png 3000",
      "list Music 1",
      "entry Music C:\\music\\song.mp3 -> 1 " + work + "song.mp3 4000",
      "work Sea.ini",
      "work r.txt",
      "work a.jpg",
      "work song.mp3",
      "left 0",
  };
  // Each line is looked up on its own, so the order of the report does not matter here.
  for (const auto& line : expected) EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  for (const auto& line : Lines(run.out))
    EXPECT_FALSE(line.starts_with("work ") && line.ends_with("~")) << "a raw copy stays: " << line;
  // Clearing removes the files, as "left 0" shows, but the tmp folder itself is expected to stay.
  EXPECT_TRUE(FolderExists(work + "tmp"));

  const RunResult listed = Pack({"--list", saver});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const auto lines = Lines(listed.out);
  // One settings line and five members, in the order of the command line; the raw song therefore
  // comes last, at index 5.
  ASSERT_EQ(lines.size(), 6u) << listed.out;
  EXPECT_EQ(lines[0], "settings Sea.ini");
  struct stat probe {};
  ASSERT_EQ(stat(TOVRIN_PROBE_PATH, &probe), 0);
  // Splits "member <name> <start> <end> <form>" at blanks, which works because this name has none.
  std::istringstream first(lines[1]);
  std::string word, name, form;
  long long start = 0, end = 0;
  first >> word >> name >> start >> end >> form;
  EXPECT_EQ(name, "a.jpg");
  EXPECT_EQ(start, probe.st_size) << "the first member follows the player";
  EXPECT_EQ(form, "zip");
  // Sixteen characters are "member " (7), "b**c.jpg" (8) and the blank after it; the listing shows
  // the stored name, not the file's.
  EXPECT_EQ(lines[2].substr(0, 16), "member b**c.jpg ");
  EXPECT_EQ(lines[5].substr(lines[5].size() - 4), " raw");
}

// A folder of pictures (and one of music) becomes a saver in one command:
// every picture file in name order, the settings written by the tool.
TEST_F(PackedSaverTest, AFolderOfPicturesBecomesASaver) {
  // Only the first three files should be taken: an upper-case extension counts, while the text
  // file, the hidden one and the one in a subfolder do not.
  folder.Write("pics/b.png", std::string(200, 'b'));
  folder.Write("pics/a=1.JPG", std::string(100, 'a'));
  folder.Write("pics/(URL) c.webp", std::string(300, 'c'));
  folder.Write("pics/notes.txt", "not a picture");
  folder.Write("pics/.hidden.png", "hidden");
  folder.Write("pics/sub/d.png", "in a subfolder");
  folder.Write("music/tune.mp3", std::string(400, 'm'));
  folder.Write("music/cover.jpg", "not music");
  folder.MakeFolder("bin");
  const std::string saver = folder.Path() + "bin/show";
  const RunResult packed =
      Pack({"--pictures", folder.Path() + "pics", "--music", folder.Path() + "music", "--name",
            "Our trip", "--player", TOVRIN_PROBE_PATH, "--out", saver});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;

  const RunResult run = RunProgram(folder, saver, {}, env);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string work = WorkFolderOf(run.out);
  const auto lines = Lines(run.out);
  std::vector<std::string> entries;
  for (const auto& line : lines)
    if (line.starts_with("entry ")) entries.push_back(line);
  // Compared as a whole, so order and absence count too: "(" sorts before "a", and "a" before "b".
  // With ImageSequence 0 that order must survive the probe's shuffle call. The leading "./" keeps
  // the key from starting with "(URL)", the way a tagged entry such as "(File) ..." does.
  const std::vector<std::string> expected = {
      "entry Pictures ./(URL) c.webp -> 1 " + work + "(URL) c.webp 300",
      "entry Pictures ./a**1.JPG -> 1 " + work + "a=1.JPG 100",
      "entry Pictures ./b.png -> 1 " + work + "b.png 200",
      "entry Music ./tune.mp3 -> 1 " + work + "tune.mp3 400",
  };
  EXPECT_EQ(entries, expected) << run.out;
  for (const char* line : {"payload 1", "setting ScrName Our trip", "setting ImageInterval 5",
                           "setting ImageSequence 0", "left 0"}) {
    EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  }

  // The settings as the player reads them: every style, no captions, music.
  SaverContent content;
  // The work folder and the program image must both be set before LocatePayload, which fills in
  // SettingsFile; an empty SettingsFile afterwards means there is nothing to read.
  content.WorkFolder = folder.MakeFolder("work");
  content.ProgramImage = saver;
  LocatePayload(content);
  ASSERT_FALSE(content.SettingsFile.empty());
  TSaverSetting setting;
  ReadSettings(SettingsIni(content.SettingsFile), "/tool/", setting);
  // Bit 0 is clear, so the 150 set bits all lie above it.
  EXPECT_EQ(setting.UseEffects.count(), 150u);
  EXPECT_FALSE(setting.UseEffects.test(0));
  EXPECT_TRUE(setting.CaptionForceHide);
  EXPECT_EQ(setting.CaptionPosition, 0);
  EXPECT_TRUE(setting.PlayMusic);
  EXPECT_EQ(setting.ScrName, "Our trip");

  // Pan and zoom and a show per monitor: written as 1 when asked for (in
  // either order, a flag given twice still once), absent otherwise.
  const struct {
    std::vector<std::string> flags;
    bool panZoom;
    bool perMonitor;
  } switches[] = {
      {{}, false, false},
      {{"--pan-zoom"}, true, false},
      {{"--per-monitor", "--pan-zoom", "--per-monitor"}, true, true},
  };
  // Numbers the work folders, so that no pass can read a settings file left by the one before.
  int packs = 0;
  for (const auto& sw : switches) {
    std::vector<std::string> args = {
        "--pictures", folder.Path() + "pics", "--player", TOVRIN_PROBE_PATH, "--out", saver};
    // Two places in, the flags land right after "--pictures" and its folder; one place earlier
    // they would part the option from its value.
    args.insert(args.begin() + 2, sw.flags.begin(), sw.flags.end());
    ASSERT_EQ(Pack(args).exitCode, 0);
    SaverContent packed;
    packed.WorkFolder = folder.MakeFolder("work-" + std::to_string(++packs));
    packed.ProgramImage = saver;
    LocatePayload(packed);
    ASSERT_FALSE(packed.SettingsFile.empty());
    const SettingsIni ini(packed.SettingsFile);
    // An absent key must give nullopt, which tells it apart from a key written as "0".
    const auto expected = [](bool on) {
      return on ? std::optional<std::string>("1") : std::nullopt;
    };
    EXPECT_EQ(ini.Find("Set", "PanZoom"), expected(sw.panZoom));
    EXPECT_EQ(ini.Find("Set", "OwnShowPerMonitor"), expected(sw.perMonitor));
    // The raw keys were checked above; this checks that the player's reader turns them into the
    // matching switches.
    TSaverSetting read;
    ReadSettings(ini, "/tool/", read);
    EXPECT_EQ(read.PanZoom, sw.panZoom);
    EXPECT_EQ(read.OwnShowPerMonitor, sw.perMonitor);
  }
  // Without --pictures the flags are a usage error, exit code 2, whereas the refusals below, about
  // what the folders hold, give 1.
  for (const char* flag : {"--pan-zoom", "--per-monitor"}) {
    const RunResult alone = Pack({flag, "--player", TOVRIN_PROBE_PATH, "--out", saver + "2"});
    EXPECT_EQ(alone.exitCode, 2) << flag;
    EXPECT_NE(alone.err.find("need --pictures"), std::string::npos) << alone.err;
  }

  // Refused with one clear line, and nothing written: an empty folder, a
  // folder without pictures, a missing one, an empty music folder.
  folder.MakeFolder("empty");
  folder.Write("text/readme.txt", "words");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refusals[] = {
      {{"--pictures", folder.Path() + "empty"}, "no pictures in"},
      {{"--pictures", folder.Path() + "text"}, "no pictures in"},
      {{"--pictures", folder.Path() + "missing"}, "is not a folder"},
      {{"--pictures", folder.Path() + "pics", "--music", folder.Path() + "empty"},
       "no music files in"},
  };
  // Shared by all the cases: as each must leave it unwritten, a file here at any point is a
  // failure.
  const std::string out = folder.Path() + "refused";
  for (const auto& r : refusals) {
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"--player", TOVRIN_PROBE_PATH, "--out", out});
    const RunResult result = Pack(args);
    EXPECT_EQ(result.exitCode, 1) << r.message;
    EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists(out)) << r.message;
  }
  const RunResult help = Pack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"--pictures DIR", "--pan-zoom", "--per-monitor"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  }
}

// The player runs without a payload, so its settings come from Sea.002 beside it and its pictures
// from the sample folder. The missing picture still reports the path that was tried, with 0 for
// not found and -1 for its size.
TEST_F(PackedSaverTest, TheBarePlayerIsASaverUnderTest) {
  const std::string bin = folder.MakeFolder("bin");
  const std::string saver = bin + "Sea.scr";
  ASSERT_TRUE(CopyFileReplacing(TOVRIN_PROBE_PATH, saver));
  // execv needs the execute bit whatever mode the copy was given; without it the run would end
  // with 127.
  chmod(saver.c_str(), 0755);
  folder.Write("bin/Sea.002", "[Set]\nScrName=Under test\n[Pictures]\na.jpg=1\nnone.jpg=1\n");
  folder.Write("bin/sample/a.jpg", "sample");
  const RunResult run = RunProgram(folder, saver, {}, env);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(HasLine(run.out, "payload 0"));
  EXPECT_TRUE(HasLine(run.out, "setting ScrName Under test"));
  EXPECT_TRUE(HasLine(run.out, "entry Pictures a.jpg -> 1 " + bin + "sample/a.jpg 6")) << run.out;
  EXPECT_TRUE(HasLine(run.out, "entry Pictures none.jpg -> 0 " + bin + "sample/none.jpg -1"));
  EXPECT_TRUE(HasLine(run.out, "left 0"));
}

// Each bad input must give its own message, exit code 1 and no output file. The player is just 100
// bytes of "P", enough because nothing packed here is started.
TEST_F(PackedSaverTest, ThePackToolRefusesWhatThePlayerCouldNotReadBack) {
  const std::string in = folder.MakeFolder("in");
  const std::string player = folder.Write("in/player", std::string(100, 'P'));
  const std::string settings = folder.Write("in/s.ini", "[Set]\n");
  const std::string a = folder.Write("in/a.jpg", "a");
  // Clashes with a.jpg although folder and case differ, so members are told apart by bare name
  // without regard to case.
  const std::string otherA = folder.Write("in/x/A.JPG", "A");
  // Packed with --raw its bytes are stored as they are, so the marker would turn up inside the
  // payload itself.
  const std::string markerInside = folder.Write("in/m.dat", "before " + PayloadMarker() + " after");
  // The fixed seed gives the same bytes on each run. Every byte is one of 128 values, about 7 bits
  // of information, so 200000 of them can hardly shrink below 175000 bytes, still over the 150000
  // in the message. None is a line break, so the setting stays on one line.
  std::mt19937 noise(7);
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>(128 + noise() % 128);
  const std::string bigSettings = folder.Write("in/big.ini", "[Set]\nX=" + big + "\n");
  const std::string out = folder.Path() + "out.scr";

  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--member", a, "--member", otherA}, "duplicate member name"},
      {{"--raw", markerInside}, "marker"},
      {{"--member", settings}, "settings file's name"},
      {{"--member", in + "missing.jpg"}, "cannot read the member"},
      {{"--raw", folder.Write("in/empty.dat", "")}, "empty"},
      {{"--member", folder.Write("in/;x.jpg", "x")}, "cannot hold"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--player", player, "--settings", settings, "--out", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = Pack(args);
    EXPECT_EQ(result.exitCode, 1) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists(out)) << c.message;
  }

  // Kept out of the table because the cases there all use the small settings file.
  const RunResult tooBig = Pack({"--player", player, "--settings", bigSettings, "--out", out});
  EXPECT_EQ(tooBig.exitCode, 1);
  EXPECT_NE(tooBig.err.find("only the last 150000"), std::string::npos) << tooBig.err;
  EXPECT_FALSE(FileExists(out));

  // A command line that lacks required options or has an unknown one gives 2, before any question
  // of content; listing a readable file without a payload gives 1.
  EXPECT_EQ(Pack({"--player", player}).exitCode, 2);
  EXPECT_EQ(Pack({"--bogus", "x"}).exitCode, 2);
  const RunResult bare = Pack({"--list", player});
  EXPECT_EQ(bare.exitCode, 1);
  EXPECT_NE(bare.err.find("no payload"), std::string::npos);
}

}  // namespace
}  // namespace tovrin
