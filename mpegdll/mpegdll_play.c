/* mpegdll-play [-w OUT.wav] FILE: plays FILE through libmpegdll to the
 * default audio output, or decodes it into a WAV file, and waits for the
 * end. Exit status: 0 when played to the end, else the library's error code. */
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "mpegdll/mpegdll.h"

int main(int argc, char** argv) {
  const char* wav = NULL;
  int arg = 1;
  if (argc == 4 && strcmp(argv[1], "-w") == 0) {
    wav = argv[2];
    arg = 3;
  }
  if (arg != argc - 1) {
    fprintf(stderr, "usage: mpegdll-play [-w OUT.wav] FILE\n");
    return 64;
  }
  if (!init()) return LastError();
  Open(argv[arg], 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  if (LastError() != 0) return LastError();
  SetOutputDevice(wav ? 2 : 0, wav);
  if (LastError() != 0) return LastError();
  unsigned char ended = 0;
  int code = Play(0, 0, &ended);
  if (code != 0) return code;
  /* The library sets the byte from its own thread. */
  const struct timespec tick = {0, 2000000};
  while (!__atomic_load_n(&ended, __ATOMIC_ACQUIRE)) nanosleep(&tick, NULL);
  Close();
  deinit();
  return 0;
}
