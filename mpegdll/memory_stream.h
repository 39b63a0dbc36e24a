/* A caller's stream from memory for the library's stream mode: the six
 * callbacks over one buffer, counting what the library asked of them, for
 * the test and the fuzz target. */
#ifndef MPEGDLL_MEMORY_STREAM_H_
#define MPEGDLL_MEMORY_STREAM_H_

#include <stdbool.h>
#include <stddef.h>
#include <string.h>

#include "mpegdll/mpegdll.h"

struct MemoryStream {
  const unsigned char* data;
  size_t size, at;
  bool nonseekable;
  int opens, closes, restarts;
};

static inline void MemOpen(void* ctx, bool* nonseekable, void** stream) {
  struct MemoryStream* m = ctx;
  *nonseekable = m->nonseekable;
  *stream = m;
  m->opens++;
  m->at = 0;
}
static inline void MemClose(void* ctx, void* stream) {
  (void)stream;
  ((struct MemoryStream*)ctx)->closes++;
}
static inline void MemRestart(void* ctx, void* stream, bool* res) {
  struct MemoryStream* m = stream;
  (void)ctx;
  m->restarts++;
  m->at = 0;
  *res = true;
}
static inline void MemRead(void* ctx, void* stream, void* buf, unsigned int n, unsigned int* got,
                           bool* res) {
  struct MemoryStream* m = stream;
  (void)ctx;
  size_t left = m->size - m->at;
  if (n > left) n = (unsigned int)left;
  memcpy(buf, m->data + m->at, n);
  m->at += n;
  *got = n;
  *res = true;
}
static inline void MemSeek(void* ctx, void* stream, int offset, int whence, int* res) {
  struct MemoryStream* m = stream;
  (void)ctx;
  long long base = whence == 0 ? 0 : whence == 1 ? (long long)m->at : (long long)m->size;
  long long to = base + offset;
  if (to < 0 || to > (long long)m->size) {
    *res = -1;
    return;
  }
  m->at = (size_t)to;
  *res = (int)to;
}
static inline void MemSize(void* ctx, void* stream, int* res) {
  (void)ctx;
  *res = (int)((struct MemoryStream*)stream)->size;
}

/* Opens `m` (its data, size and nonseekable set, the rest zero) as the
 * player's stream. */
static inline void OpenMemory(struct MemoryStream* m) {
  Open(NULL, 1, MemOpen, MemClose, MemRestart, MemRead, MemSeek, MemSize, m);
}

#endif /* MPEGDLL_MEMORY_STREAM_H_ */
