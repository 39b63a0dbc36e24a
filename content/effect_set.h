// The set of transition style numbers a saver (or one picture) may use.
#pragma once

#include <bitset>
#include <string_view>

namespace tovrin {

// Style numbers 0 to 151, one bit each; the catalogue's styles are 1 to 150,
// 0 and 151 are accepted when read but never chosen as a transition.
inline constexpr int kEffectSetSize = 152;
using EffectSet = std::bitset<kEffectSetSize>;

// The styles allowed when the settings file names none: every number is
// followed by a comma, as the reader requires.
inline constexpr std::string_view kDefaultUseEffects =
    "59,58,70,69,82,83,81,80,84,85,6,5,23,22,7,8,14,15,31,32,113,112,111,110,114,115,116,65,66,76,"
    "77,100,102,101,103,106,107,104,105,67,68,78,79,108,109,86,88,87,89,93,91,92,90,96,97,94,95,"
    "98,99,16,17,33,34,123,124,125,126,60,61,71,72,63,62,73,74,75,64,11,12,28,29,53,54,55,57,24,"
    "25,45,44,46,43,117,118,127,129,128,133,132,131,130,135,134,142,143,144,";

// Reads a comma-terminated list of numbers. Each part before a comma may
// start with blanks and is then read as a whole number (decimal, "0x" or "$"
// hexadecimal); parts that are not numbers, and numbers outside 0..151, are
// skipped. Text after the last comma is ignored, so "1,2,3" gives {1, 2}.
EffectSet ParseEffectSet(std::string_view text);

}  // namespace tovrin
