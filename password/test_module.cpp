// A password module for the tests: VERIFY_ANSWER (when defined) is what
// VerifyScreenSavePwd answers; CHANGE_ANSWER (when defined) is what
// PwdChangePasswordA returns. The last window and provider seen are kept
// for the test to read. CHANGE_HANGS makes PwdChangePasswordA never return,
// after creating the file named by $TOVRIN_TEST_MODULE_MARK (when set), so a
// test knows the program is inside it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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

#ifdef CHANGE_HANGS
__attribute__((visibility("default"))) int PwdChangePasswordA(const char*, uint32_t, int32_t,
                                                              void*) {
  if (const char* mark = std::getenv("TOVRIN_TEST_MODULE_MARK")) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  for (;;) pause();
}
#endif
}
