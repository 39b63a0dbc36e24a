// Whole numbers written as text, by the rules the settings file uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrin {

// A 32-bit integer: an optional sign, then decimal digits, or hexadecimal
// digits after "0x", "0X" or "$". The whole text must be the number: no
// blanks anywhere. Hexadecimal reaches 0xFFFFFFFF and wraps into the negative
// half (so colours may be written as $FFFFFFFF); decimal must fit in 32 bits.
// nullopt for anything else.
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace tovrin
