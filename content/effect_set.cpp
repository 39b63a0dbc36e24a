/*
 * Cuts the list at one comma after another and sets a bit for each number in range.
 */
#include "content/effect_set.h"

#include "content/int_text.h"

namespace tovrin {

EffectSet ParseEffectSet(std::string_view text) {
  EffectSet set;
  for (size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',')) {
    std::string_view part = text.substr(0, comma);
    text.remove_prefix(comma + 1);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    const auto number = ParseInt32(part);
    // The range is checked first because bitset::set throws for a position past its end.
    if (number && *number >= 0 && *number < kEffectSetSize) set.set(static_cast<size_t>(*number));
  }
  return set;
}

}  // namespace tovrin
