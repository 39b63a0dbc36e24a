// A password module for the tests: VERIFY_ANSWER (when defined) is what
// VerifyScreenSavePwd answers; CHANGE_ANSWER (when defined) is what
// PwdChangePasswordA returns. The last window and provider seen are kept
// for the test to read.
#include <cstdint>
#include <cstring>

extern "C" {
__attribute__((visibility("default"))) uint32_t LastWindow = 0;
__attribute__((visibility("default"))) char LastProvider[16] = {};

#ifdef VERIFY_ANSWER
__attribute__((visibility("default"))) int VerifyScreenSavePwd(uint32_t window) {
  LastWindow = window;
  return VERIFY_ANSWER;
}
#endif

#ifdef CHANGE_ANSWER
__attribute__((visibility("default"))) int PwdChangePasswordA(const char* provider, uint32_t window,
                                                              int32_t flags, void* reserved) {
  LastWindow = window;
  std::strncpy(LastProvider, provider, sizeof LastProvider - 1);
  return reserved == nullptr && flags == 0 ? CHANGE_ANSWER : -100;
}
#endif
}
