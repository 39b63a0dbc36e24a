// The media lists of the settings file and the turning of their entries into
// usable paths.
//
// An entry is a list line's key. Forms (tags match at the start, with their
// blank, case-sensitively):
//   "...://..."          a web address, "(URL) " dropped, always usable
//   ends in "\" or "/"   a folder; "(Favorites) " dropped when not found with it
//   "(URL) " path        a local file
//   "(File) " path       a file, from the payload in a packaged saver
//   "(Resource) " name   a support file, extracted at start, never listed
//   "(External) " name   the same
//   anything else        a file: from the payload in a packaged saver; in a
//                        saver under test a name that is not rooted (no ":"
//                        and no leading "/") is looked for in the sample
//                        folders
// A "=" inside a path is written "**" in the file and turned back here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "content/saver_content.h"

namespace tovrin {

// Reads the keys of `section` into `list` in file order, skipping entries
// whose value reads as the integer 0; support entries are extracted instead of
// listed.
void ReadMediaList(SaverContent& content, std::string_view section, std::vector<std::string>& list);

// Extracts a "(Resource) " / "(External) " entry's file into WorkFolder, by
// the member name after its tag. Only with a payload, and only for a name
// without folder parts; failures are ignored.
void ExtractSupportEntry(SaverContent& content, std::string_view entry);

// Rewrites `entry` in place into the path (or web address) to use, extracting
// the member from the payload when its file is not in WorkFolder yet; true
// when the result is usable.
bool ResolveEntry(SaverContent& content, std::string& entry);

// When `entry` starts with `prefix`, `rest` is the entry without it (and with
// `update` the entry becomes `rest`); true then. Otherwise `rest` is the
// entry unchanged and the result false.
bool StripPrefix(std::string& entry, std::string_view prefix, bool update, std::string& rest);

// The file-name part of the entry with every "[" and "]" removed: the key of
// a picture's section "effects" line.
std::string EffectsKey(std::string_view entry);

// Puts the list into a random order (the generator reseeded from the clock
// first).
void ShuffleList(std::vector<std::string>& list);

// Shuffles each of the picture, flash, video and web lists whose order is
// kSequenceIntelligentRandom. The music list is left alone.
void ShuffleListsAtStart(SaverContent& content);

}  // namespace tovrin
