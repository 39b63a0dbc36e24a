// Small text helpers shared by the content layer. Letter case is ASCII only:
// the settings files are 8-bit text in a single-byte code page.
#pragma once

#include <string>
#include <string_view>

namespace tovrin {

bool EqualNoCase(std::string_view a, std::string_view b);

// Position of `part` in `text` counted from 1, without regard to letter
// case; 0 when absent (and for an empty part).
size_t PosNoCase(std::string_view part, std::string_view text);

// `text` with every character that occurs in `characters` deleted.
std::string RemoveChars(std::string_view text, std::string_view characters);

// `text` with every occurrence of `from` (not empty) replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The file-name part of a path or media entry: the text after its last "\",
// "/" or ":" (entries may come from settings written on another platform).
std::string_view FileNamePart(std::string_view path);

}  // namespace tovrin
