// The set-up the playlist tests share: the saver's music settings, the
// decoder library the build made, a packaged saver carrying fixture audio,
// files that will not play, and the saver put back after each test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "content/payload_writer.h"
#include "content/saver_content.h"
#include "content/settings_ini.h"
#include "music/music_player.h"
#include "music/test_audio.h"

namespace tovrin {

// What the tests compare the order of play by.
inline std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Music on, MP3 files through the MPEG player.
inline void ConfigureMusic(bool random, bool loop, std::vector<std::string> music) {
  TSaverSetting& s = Saver().SaverSetting;
  s.PlayMusic = true;
  s.RandomMusic = random;
  s.LoopMusic = loop;
  s.MediaPlayerMp3 = false;
  s.Music = std::move(music);
}

// The saver's system folder holds the decoder library the build made
// ($TOVRIN_TEST_MPEGDLL); false when the test runs without it.
inline bool UseBuiltDecoderLibrary() {
  const char* folder = std::getenv("TOVRIN_TEST_MPEGDLL");
  if (!folder || !*folder) return false;
  Saver().SystemFolder = std::string(folder) + "/";
  return true;
}

// Writes into `folder` files named like music that will not play: random
// bytes (noise.ogg), an empty file (empty.ogg) and text (broken.mp3).
inline void WriteUnplayableFiles(const std::string& folder) {
  std::mt19937 bytes(7);
  std::ofstream noise(folder + "/noise.ogg", std::ios::binary);
  for (int i = 0; i < 65536; ++i) noise.put(static_cast<char>(bytes()));
  noise.close();
  std::ofstream(folder + "/empty.ogg").close();
  std::ofstream(folder + "/broken.mp3") << "no audio in here";
}

// Makes the saver a packaged one carrying the files `members`, its program
// and settings written into `folder`. "" when it worked, else what failed.
inline std::string PackageSaver(const std::string& folder,
                                const std::vector<std::string>& members) {
  std::ofstream(folder + "/player") << "PLAYER";
  std::ofstream(folder + "/s.ini") << "[Set]\nPlayMusic=1\n";
  PackRequest request{folder + "/player", folder + "/s.ini", {}, folder + "/saver"};
  for (const std::string& member : members) request.members.push_back({member, false});
  const std::string error = PackSaver(request);
  if (!error.empty()) return error;
  SaverContent& saver = Saver();
  saver.ProgramImage = request.outPath;
  LocatePayload(saver);
  if (!saver.HasPayload) return "no payload found in " + request.outPath;
  saver.Ini = std::make_unique<SettingsIni>(saver.SettingsFile);
  return "";
}

// Stops the music for good and takes back what a test made of the saver:
// its package, its place in the list, what it extracted.
inline void StopMusicAndUnpackage() {
  StopMusic(true);
  SaverContent& saver = Saver();
  saver.HasPayload = false;
  saver.ProgramStream.Reset();
  saver.Ini.reset();
  MusicIndex() = -1;
  ClearWorkFolders(saver);
}

// At the end of a test program: the music stopped, its workers given time
// to end while their reports are still received. A report posted while the
// application object is going would be left in its queue, a leak at exit
// that the leak checker reports. False when some worker is still running.
inline bool LetMusicWorkersEnd(int ms = 10000) {
  StopMusic(true);
  return WaitUntil([] { return MusicWorkersRunning() == 0; }, ms);
}

// Lets the event loop run for `ms` milliseconds.
inline void RunEventsFor(int ms) {
  WaitUntil([] { return false; }, ms);
}

}  // namespace tovrin
