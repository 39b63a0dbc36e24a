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

#include "mpegdll/memory_stream.h"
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

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int how = data[0] % 3;
  struct MemoryStream m = {data + 1, size - 1, 0, how == 2, 0, 0, 0};
  if (how == 0) {
    FILE* f = fopen(inPath, "wb");
    if (!f) abort();
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    Open(inPath, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  } else {
    OpenMemory(&m);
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
