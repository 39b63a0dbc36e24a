// Start-up of the personal saver: its playlist from the music folders and
// its picture library from the picture folders.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "content/saver_content.h"

namespace tovrin {

// The extensions of every picture format the program reads: its own
// decoders' and those of the toolkit's image readers (animations it refuses
// left out).
std::vector<std::string> ReadablePictureExtensions();

// The extensions of the music the player plays.
std::vector<std::string> PlayableMusicExtensions();

// For the personal saver (Personal.Active): with `showPictures` (a show or
// a preview) starts listing the picture folders into content.Library, with
// `playMusic` the music folders into content.MusicListing, each on a worker
// thread, so that no window waits for a folder (which may be on a share
// that is slow or not answering). Does nothing for any other saver.
void LoadPersonalLists(SaverContent& content, bool showPictures, bool playMusic);

// Runs `start` (which starts the music) once the music folders are listed,
// their files then in SaverSetting.Music: at once when there is nothing to
// wait for, else from `context`'s event loop when the listing is done
// (never, when `context` goes first).
void StartMusicWhenListed(SaverContent& content, QObject* context, std::function<void()> start);

}  // namespace tovrin
