/*
 * Reads the text in one pass: sign, base prefix, then digits summed in 64 bits against a limit set
 * by the base.
 */
#include "content/int_text.h"

namespace tovrin {

std::optional<int32_t> ParseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  }
  // Also rejects a sign or prefix with no digits after it, such as "-" or "0x".
  if (text.empty()) return std::nullopt;
  // Hexadecimal may use all 32 bits; decimal one more than int32's maximum,
  // which only a minus sign makes valid.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : 0x80000000ull;
  uint64_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Tested after every digit, so the 64-bit value cannot overflow however long the text is.
    if (value > limit) return std::nullopt;
  }
  if (base == 10 && value == limit && !negative) return std::nullopt;
  const uint32_t bits = static_cast<uint32_t>(value);
  // Unsigned negation keeps "-2147483648" well defined: 0u - 0x80000000 is 0x80000000, the
  // smallest int32.
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

}  // namespace tovrin
