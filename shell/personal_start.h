// Start-up of the personal saver: its playlist from the music folders and
// its picture library from the picture folders.
#pragma once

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

// For the personal saver (Personal.Active): fills SaverSetting.Music from the
// music folders at once (a bounded listing), and, with `showPictures`,
// starts listing the picture folders into content.Library on a worker
// thread. Does nothing for any other saver.
void LoadPersonalLists(SaverContent& content, bool showPictures);

}  // namespace tovrin
