/* Open and decode of arbitrary bytes through the library's C face. The first
 * byte chooses the input: a file, a seekable stream or a non-seekable one
 * through the callbacks; the rest is the audio. Each input is decoded to the
 * end into a WAV file in a private scratch folder. A crash, a leak, a hang
 * (libFuzzer's -timeout) or an end of play that never comes is a finding. */
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "mpegdll/mpegdll.h"

static char folder[64];
static char inPath[96];
static char outPath[96];

static void RemoveScratch(void) {
  unlink(inPath);
  unlink(outPath);
  rmdir(folder);
}

int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
  /* In memory: every input writes a WAV file. */
  snprintf(folder, sizeof folder, "/dev/shm/fuzz_mpegdll.XXXXXX");
  if (!mkdtemp(folder)) abort();
  snprintf(inPath, sizeof inPath, "%s/in.mp3", folder);
  snprintf(outPath, sizeof outPath, "%s/out.wav", folder);
  atexit(RemoveScratch);
  if (!init()) abort();
  return 0;
}

struct Memory {
  const uint8_t* data;
  size_t size, at;
  bool nonseekable;
};

static void MemOpen(void* ctx, bool* nonseekable, void** stream) {
  struct Memory* m = ctx;
  m->at = 0;
  *nonseekable = m->nonseekable;
  *stream = m;
}
static void MemClose(void* ctx, void* stream) {
  (void)ctx;
  (void)stream;
}
static void MemRestart(void* ctx, void* stream, bool* res) {
  (void)ctx;
  ((struct Memory*)stream)->at = 0;
  *res = true;
}
static void MemRead(void* ctx, void* stream, void* buf, unsigned int n, unsigned int* got,
                    bool* res) {
  struct Memory* m = stream;
  (void)ctx;
  size_t left = m->size - m->at;
  if (n > left) n = (unsigned int)left;
  memcpy(buf, m->data + m->at, n);
  m->at += n;
  *got = n;
  *res = true;
}
static void MemSeek(void* ctx, void* stream, int offset, int whence, int* res) {
  struct Memory* m = stream;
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
static void MemSize(void* ctx, void* stream, int* res) {
  (void)ctx;
  *res = (int)((struct Memory*)stream)->size;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int how = data[0] % 3;
  struct Memory m = {data + 1, size - 1, 0, how == 2};
  if (how == 0) {
    FILE* f = fopen(inPath, "wb");
    if (!f) abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    Open(inPath, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  } else {
    Open(NULL, 1, MemOpen, MemClose, MemRestart, MemRead, MemSeek, MemSize, &m);
  }
  int code = LastError();
  if (code != MPEG_OK && code != MPEG_ERR_INPUT) abort();
  if (code != MPEG_OK) {
    if (GetPlayerMode() != MPEG_MODE_CLOSED) abort();
    return 0;
  }
  (void)GetLength();
  (void)GetBitrate();
  SetOutputDevice(MPEG_DEVICE_WAVFILE, outPath);
  unsigned char ended = 0;
  if (Play(0, 0, &ended) == 0) {
    while (!__atomic_load_n(&ended, __ATOMIC_ACQUIRE)) sched_yield();
    if (GetPlayerMode() != MPEG_MODE_ENDED) abort();
  }
  Close();
  return 0;
}
