// Any text as an effect list: the set it gives, written back as a list,
// must parse to the same set.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "content/effect_set.h"

using namespace tovrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const EffectSet set = ParseEffectSet(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string list;
  for (int i = 0; i < kEffectSetSize; ++i) {
    if (set.test(static_cast<size_t>(i))) list += std::to_string(i) + ",";
  }
  if (ParseEffectSet(list) != set) std::abort();
  return 0;
}
