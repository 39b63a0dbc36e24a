/* The library through its C face, as a C program uses it.
 * Usage: mpegdll_test FIXTURE_FOLDER (made by make_fixtures.sh). */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "mpegdll/memory_stream.h"
#include "mpegdll/mpegdll.h"

static int failures = 0;
static char fixtures[512];
static char scratch[512];

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                              \
    }                                                                          \
  } while (0)

#define CHECK_EQ(a, b)                                                                         \
  do {                                                                                         \
    long long va_ = (long long)(a), vb_ = (long long)(b);                                      \
    if (va_ != vb_) {                                                                          \
      fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #a, va_, vb_); \
      failures++;                                                                              \
    }                                                                                          \
  } while (0)

/* FOLDER/NAME; the last eight stay valid, enough for the paths of one
 * call. */
static const char* InFolder(const char* folder, const char* name) {
  static char path[8][600];
  static int slot = 0;
  slot = (slot + 1) % 8;
  snprintf(path[slot], sizeof path[slot], "%s/%s", folder, name);
  return path[slot];
}
static const char* Fixture(const char* name) {
  return InFolder(fixtures, name);
}
static const char* Scratch(const char* name) {
  return InFolder(scratch, name);
}

static void OpenFile(const char* path) {
  Open(path, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
}

/* Waits up to 20 s for the byte the library sets; true when it was set. */
static int WaitEnded(unsigned char* ended) {
  const struct timespec tick = {0, 1000000};
  for (int i = 0; i < 20000; i++) {
    if (__atomic_load_n(ended, __ATOMIC_ACQUIRE)) return 1;
    nanosleep(&tick, NULL);
  }
  return 0;
}

struct Wav {
  int ok, rate, channels, bits;
  long frames;
  double rms; /* of all samples, in full-scale units */
};

static uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

static struct Wav ReadWav(const char* path) {
  struct Wav w = {0};
  FILE* f = fopen(path, "rb");
  if (!f) return w;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* b = malloc(size > 0 ? size : 1);
  size_t got = fread(b, 1, size, f);
  fclose(f);
  if (got != (size_t)size || size < 12 || memcmp(b, "RIFF", 4) || memcmp(b + 8, "WAVE", 4)) {
    free(b);
    return w;
  }
  long at = 12;
  while (at + 8 <= size) {
    uint32_t len = Le32(b + at + 4);
    if (!memcmp(b + at, "fmt ", 4) && len >= 16 && at + 8 + 16 <= size) {
      w.channels = b[at + 10] | (b[at + 11] << 8);
      w.rate = (int)Le32(b + at + 12);
      w.bits = b[at + 22] | (b[at + 23] << 8);
    } else if (!memcmp(b + at, "data", 4) && w.channels > 0 && w.bits == 16) {
      long bytes = len <= (uint32_t)(size - at - 8) ? (long)len : size - at - 8;
      long samples = bytes / 2;
      double sum = 0;
      for (long i = 0; i < samples; i++) {
        int16_t s = (int16_t)(b[at + 8 + 2 * i] | (b[at + 9 + 2 * i] << 8));
        sum += (double)s * s;
      }
      w.frames = samples / w.channels;
      w.rms = samples ? sqrt(sum / samples) / 32768.0 : 0;
      w.ok = 1;
      break;
    }
    at += 8 + len + (len & 1);
  }
  free(b);
  return w;
}

/* Decodes `path` into a WAV through device 2 and reads it back. */
static struct Wav DecodeToWav(const char* path, int startPos, int endPos) {
  struct Wav none = {0};
  OpenFile(path);
  if (LastError() != MPEG_OK) return none;
  const char* out = Scratch("out.wav");
  SetOutputDevice(MPEG_DEVICE_WAVFILE, out);
  unsigned char ended = 0;
  if (Play(startPos, endPos, &ended) != 0) return none;
  if (!WaitEnded(&ended)) {
    fprintf(stderr, "no end of play for %s\n", path);
    failures++;
  }
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_ENDED);
  Close();
  return ReadWav(out);
}

static void TestBeforeInit(void) {
  OpenFile(Fixture("sine.mp3"));
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  unsigned char ended = 0;
  CHECK_EQ(Play(0, 0, &ended), MPEG_ERR_MODE);
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_CLOSED);
  CHECK_EQ(LastError(), MPEG_OK);
  Close();
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  CHECK_EQ(GetLength(), 0);
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  ResetPlayerMode();
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  Seek(10);
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  deinit();
  CHECK_EQ(LastError(), MPEG_OK);
}

static void TestPlaysWholeStreamIntoWav(void) {
  OpenFile(Fixture("sine.mp3"));
  CHECK_EQ(LastError(), MPEG_OK);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_READY);
  CHECK(abs(GetLength() - 1500) <= 30);
  CHECK_EQ(GetFrequency(), 44100);
  CHECK_EQ(GetLayer(), 3);
  CHECK(GetBitrate() > 0);
  const char* out = Scratch("whole.wav");
  SetOutputDevice(MPEG_DEVICE_WAVFILE, out);
  CHECK_EQ(LastError(), MPEG_OK);
  unsigned char ended = 7;
  CHECK_EQ(Play(0, 0, &ended), 0);
  CHECK_EQ(LastError(), MPEG_OK);
  int mode = GetPlayerMode();
  /* Decoding 1.5 s may already be over; either it plays or it ended. The
     playing thread may be setting the flag right now: read it as it writes. */
  CHECK(mode == MPEG_MODE_PLAYING ||
        (mode == MPEG_MODE_ENDED && __atomic_load_n(&ended, __ATOMIC_ACQUIRE) == 1));
  CHECK(WaitEnded(&ended));
  CHECK_EQ(ended, 1);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_ENDED);
  CHECK(abs(GetCurrentPos() - 1500) <= 30);
  Close();
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_CLOSED);
  struct Wav w = ReadWav(out);
  CHECK(w.ok);
  CHECK_EQ(w.rate, 44100);
  CHECK_EQ(w.channels, 2);
  CHECK_EQ(w.bits, 16);
  /* 1.5 s of the source, within one MPEG frame. */
  CHECK(labs(w.frames - 66150) <= 1152);
  CHECK(w.rms > 0.05); /* ffmpeg's sine is at 1/8 full scale: rms ~0.088 */

  struct Wav mono = DecodeToWav(Fixture("mono.mp3"), 0, 0);
  CHECK(mono.ok);
  CHECK_EQ(mono.rate, 22050);
  CHECK_EQ(mono.channels, 1);
  CHECK(labs(mono.frames - 22050) <= 1152);
  CHECK(mono.rms > 0.05);

  struct Wav layer2 = DecodeToWav(Fixture("layer2.mp2"), 0, 0);
  CHECK(layer2.ok);
  CHECK_EQ(layer2.rate, 32000);
  CHECK(layer2.frames > 0);
}

/* Playing while the test watches: the mode is 3 before the end. */
static void TestModeWhilePlaying(void) {
  OpenFile(Fixture("long.mp3"));
  SetOutputDevice(MPEG_DEVICE_WAVFILE, Scratch("long.wav"));
  unsigned char ended = 0;
  CHECK_EQ(Play(0, 0, &ended), 0);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_PLAYING);
  CHECK(GetCurrentPos() >= 0);
  CHECK(WaitEnded(&ended));
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_ENDED);
  ResetPlayerMode();
  CHECK_EQ(LastError(), MPEG_OK);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_READY);
  Close();
}

static void TestRange(void) {
  struct Wav w = DecodeToWav(Fixture("sine.mp3"), 500, 1000);
  CHECK(w.ok);
  CHECK(labs(w.frames - 22050) <= 1152);
  CHECK(w.rms > 0.05);
}

/* Pause(0), Pause(1), Restart, Stop and Close in every order, each against
 * a model of the modes. The long stream cannot end during a sequence. */
static void TestEveryOrder(void) {
  const char* names[5] = {"Pause(0)", "Pause(1)", "Restart", "Stop", "Close"};
  int perm[5] = {0, 1, 2, 3, 4};
  int count = 0;
  for (;;) {
    OpenFile(Fixture("long.mp3"));
    SetOutputDevice(MPEG_DEVICE_WAVFILE, Scratch("order.wav"));
    unsigned char ended = 0;
    CHECK_EQ(Play(0, 0, &ended), 0);
    int model = MPEG_MODE_PLAYING;
    for (int i = 0; i < 5; i++) {
      int op = perm[i], expect = MPEG_ERR_MODE;
      switch (op) {
        case 0:
          Pause(0);
          if (model == MPEG_MODE_PLAYING) expect = MPEG_OK, model = MPEG_MODE_PAUSED;
          break;
        case 1:
          Pause(1);
          if (model == MPEG_MODE_PAUSED) expect = MPEG_OK, model = MPEG_MODE_PLAYING;
          break;
        case 2:
          Restart();
          if (model != MPEG_MODE_CLOSED) expect = MPEG_OK, model = MPEG_MODE_PLAYING;
          break;
        case 3:
          Stop();
          if (model == MPEG_MODE_PLAYING || model == MPEG_MODE_PAUSED)
            expect = MPEG_OK, model = MPEG_MODE_READY;
          break;
        case 4:
          Close();
          if (model != MPEG_MODE_CLOSED) expect = MPEG_OK, model = MPEG_MODE_CLOSED;
          break;
      }
      int got = LastError(), mode = GetPlayerMode();
      if (got != expect || mode != model) {
        fprintf(stderr, "order %d step %d %s: error %d (expected %d), mode %d (expected %d)\n",
                count, i, names[op], got, expect, mode, model);
        failures++;
      }
    }
    CHECK_EQ(ended, 0);
    if (GetPlayerMode() != MPEG_MODE_CLOSED) Close();
    count++;
    /* next permutation */
    int k = 3;
    while (k >= 0 && perm[k] > perm[k + 1]) k--;
    if (k < 0) break;
    int l = 4;
    while (perm[l] < perm[k]) l--;
    int t = perm[k];
    perm[k] = perm[l];
    perm[l] = t;
    for (int a = k + 1, b = 4; a < b; a++, b--) t = perm[a], perm[a] = perm[b], perm[b] = t;
  }
  CHECK_EQ(count, 120);
}

static void WriteFile(const char* path, const void* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
}

static unsigned char* ReadFile(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* b = malloc(*size);
  if (fread(b, 1, *size, f) != (size_t)*size) *size = 0;
  fclose(f);
  return b;
}

/* Inputs that are no MPEG audio fail in Open with code 3; damaged MPEG
 * audio plays to a clean end. */
static void TestBadInput(void) {
  OpenFile(Scratch("missing.mp3"));
  CHECK_EQ(LastError(), MPEG_ERR_INPUT);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_CLOSED);
  OpenFile(scratch); /* a folder */
  CHECK_EQ(LastError(), MPEG_ERR_INPUT);
  WriteFile(Scratch("empty.mp3"), "", 0);
  OpenFile(Scratch("empty.mp3"));
  CHECK_EQ(LastError(), MPEG_ERR_INPUT);
  const char text[] = "This is a text file and no MPEG audio at all.\n";
  WriteFile(Scratch("text.mp3"), text, sizeof text - 1);
  OpenFile(Scratch("text.mp3"));
  CHECK_EQ(LastError(), MPEG_ERR_INPUT);
  OpenFile(Fixture("tone.ogg"));
  CHECK_EQ(LastError(), MPEG_ERR_INPUT);
  char fifo[600];
  snprintf(fifo, sizeof fifo, "%s", Scratch("fifo.mp3"));
  if (mkfifo(fifo, 0600) == 0) {
    OpenFile(fifo); /* must not wait for a writer */
    CHECK_EQ(LastError(), MPEG_ERR_INPUT);
  }

  long size = 0;
  unsigned char* mp3 = ReadFile(Fixture("sine.mp3"), &size);
  CHECK(mp3 != NULL && size > 4000);
  if (!mp3) return;
  /* Truncated mid-way: plays what is there. */
  WriteFile(Scratch("cut.mp3"), mp3, size / 2);
  struct Wav cut = DecodeToWav(Scratch("cut.mp3"), 0, 0);
  CHECK(cut.ok);
  CHECK(cut.frames > 20000 && cut.frames < 50000);
  /* A 10 MB ID3v2 tag in front: skipped. */
  long tagSize = 10 * 1024 * 1024;
  unsigned char* tagged = calloc(tagSize + 10 + size, 1);
  memcpy(tagged, "ID3\x03\x00\x00", 6);
  for (int i = 0; i < 4; i++) tagged[6 + i] = (tagSize >> (21 - 7 * i)) & 0x7f;
  memcpy(tagged + 10 + tagSize, mp3, size);
  WriteFile(Scratch("tagged.mp3"), tagged, tagSize + 10 + size);
  struct Wav t = DecodeToWav(Scratch("tagged.mp3"), 0, 0);
  CHECK(t.ok);
  CHECK(labs(t.frames - 66150) <= 1152);
  /* A tag that claims more than the file holds. */
  WriteFile(Scratch("liar.mp3"), tagged, 4096);
  OpenFile(Scratch("liar.mp3"));
  CHECK_EQ(LastError(), MPEG_ERR_INPUT);
  free(tagged);
  free(mp3);
}

static void TestErrorCodes(void) {
  OpenFile(Fixture("sine.mp3"));
  SetOutputDevice(7, NULL);
  CHECK_EQ(LastError(), MPEG_ERR_OUTPUT);
  SetOutputDevice(MPEG_DEVICE_WAVFILE, NULL);
  CHECK_EQ(LastError(), MPEG_ERR_OUTPUT);
  SetOutputDevice(MPEG_DEVICE_WAVFILE, "");
  CHECK_EQ(LastError(), MPEG_ERR_OUTPUT);
  SetPriority(16);
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  SetPriority(-15);
  CHECK_EQ(LastError(), MPEG_OK);
  unsigned char ended = 0;
  CHECK_EQ(Play(0, 0, NULL), MPEG_ERR_MODE);
  CHECK_EQ(Play(1000, 500, &ended), MPEG_ERR_MODE);
  CHECK_EQ(Play(-1, 0, &ended), MPEG_ERR_MODE);
  Pause(0);
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  Stop();
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  Restart(); /* nothing played yet */
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  SetOutputDevice(MPEG_DEVICE_WAVFILE, "/nonexistent-folder/x.wav");
  CHECK_EQ(Play(0, 0, &ended), MPEG_ERR_OUTPUT);
  CHECK_EQ(LastError(), MPEG_ERR_OUTPUT);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_READY);
  Seek(700);
  CHECK_EQ(LastError(), MPEG_OK);
  Open(NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  Open(Fixture("sine.mp3"), 5, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  Open(NULL, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  SetPriority(0);
}

static double SecondsSince(const struct timespec* start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start->tv_sec) + (now.tv_nsec - start->tv_nsec) / 1e9;
}

/* A sound server that takes connections and never answers, as a wedged one
 * does: libpulse would wait 30 s for it. Play gives up long before that and
 * leaves the player as a failed open does. Its socket is never accepted from:
 * a connection completes in the backlog all the same, as with a server whose
 * main loop hangs. */
static void TestWedgedSoundServer(void) {
  struct sockaddr_un addr = {.sun_family = AF_UNIX};
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", Scratch("deaf.sock"));
  int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  CHECK(server >= 0);
  CHECK_EQ(bind(server, (struct sockaddr*)&addr, sizeof addr), 0);
  CHECK_EQ(listen(server, 16), 0);
  const char* before = getenv("PULSE_SERVER");
  char* saved = before ? strdup(before) : NULL;
  char env[sizeof addr.sun_path + 8];
  snprintf(env, sizeof env, "unix:%s", addr.sun_path);
  setenv("PULSE_SERVER", env, 1);

  OpenFile(Fixture("sine.mp3"));
  SetOutputDevice(MPEG_DEVICE_DEFAULT, NULL);
  unsigned char ended = 7;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  CHECK_EQ(Play(0, 0, &ended), MPEG_ERR_OUTPUT);
  CHECK(SecondsSince(&start) < 10);
  CHECK_EQ(LastError(), MPEG_ERR_OUTPUT);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_READY);
  CHECK_EQ(ended, 7);
  if (saved)
    setenv("PULSE_SERVER", saved, 1);
  else
    unsetenv("PULSE_SERVER");
  free(saved);

  /* The open still waits on the server: nothing else waits for it. */
  clock_gettime(CLOCK_MONOTONIC, &start);
  Stop();
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  Close();
  CHECK_EQ(LastError(), MPEG_OK);
  deinit();
  CHECK(init());
  struct Wav w = DecodeToWav(Fixture("sine.mp3"), 0, 0);
  CHECK(w.ok);
  CHECK(labs(w.frames - 66150) <= 1152);
  CHECK(SecondsSince(&start) < 10);
  /* The abandoned open fails now, goes on to ALSA (which reads the
   * environment again: restored above, before this) and cleans up after itself
   * while the later tests run. */
  close(server);
}

static void TestStreamMode(void) {
  long size = 0;
  unsigned char* mp3 = ReadFile(Fixture("sine.mp3"), &size);
  if (!mp3) return;
  for (int nonseekable = 0; nonseekable <= 1; nonseekable++) {
    struct MemoryStream m = {mp3, (size_t)size, 0, nonseekable, 0, 0, 0};
    OpenMemory(&m);
    CHECK_EQ(LastError(), MPEG_OK);
    CHECK_EQ(m.opens, 1);
    const char* out = Scratch("stream.wav");
    SetOutputDevice(MPEG_DEVICE_WAVFILE, out);
    unsigned char ended = 0;
    CHECK_EQ(Play(0, 0, &ended), 0);
    CHECK(WaitEnded(&ended));
    struct Wav w = ReadWav(out);
    CHECK(w.ok);
    CHECK(labs(w.frames - 66150) <= 1152);
    CHECK(w.rms > 0.05);
    Seek(100);
    CHECK_EQ(LastError(), nonseekable ? MPEG_ERR_NOSEEK : MPEG_OK);
    CHECK_EQ(Play(100, 0, &ended), nonseekable ? MPEG_ERR_NOSEEK : MPEG_OK);
    if (!nonseekable) CHECK(WaitEnded(&ended));
    /* Again the last range (from 100 ms, or all of the non-seekable one,
     * which rewinds through its restart callback). */
    Restart();
    CHECK_EQ(LastError(), MPEG_OK);
    CHECK(WaitEnded(&ended));
    CHECK_EQ(m.restarts, nonseekable ? 1 : 0);
    w = ReadWav(out);
    CHECK(labs(w.frames - (nonseekable ? 66150 : 66150 - 4410)) <= 1152);
    Close();
    CHECK_EQ(m.closes, 1);
  }
  /* A stream without MPEG audio is closed again. */
  const unsigned char junk[] = "not audio, not audio, not audio";
  struct MemoryStream j = {junk, sizeof junk, 0, false, 0, 0, 0};
  OpenMemory(&j);
  CHECK_EQ(LastError(), MPEG_ERR_INPUT);
  CHECK_EQ(j.closes, 1);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_CLOSED);
  free(mp3);
}

/* Opening, deinit and closing while a stream plays stop it cleanly. */
static void TestInterruptions(void) {
  unsigned char ended = 0;
  OpenFile(Fixture("long.mp3"));
  SetOutputDevice(MPEG_DEVICE_WAVFILE, Scratch("i.wav"));
  CHECK_EQ(Play(0, 0, &ended), 0);
  OpenFile(Fixture("sine.mp3")); /* replaces the playing stream */
  CHECK_EQ(LastError(), MPEG_OK);
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_READY);
  CHECK_EQ(Play(0, 0, &ended), 0);
  Pause(0);
  deinit();
  CHECK_EQ(GetPlayerMode(), MPEG_MODE_CLOSED);
  OpenFile(Fixture("sine.mp3"));
  CHECK_EQ(LastError(), MPEG_ERR_MODE);
  CHECK(init());
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mpegdll_test FIXTURE_FOLDER\n");
    return 2;
  }
  snprintf(fixtures, sizeof fixtures, "%s", argv[1]);
  snprintf(scratch, sizeof scratch, "/tmp/mpegdll_test.XXXXXX");
  if (!mkdtemp(scratch)) return 2;

  TestBeforeInit();
  CHECK(init());
  CHECK(init());
  TestPlaysWholeStreamIntoWav();
  TestModeWhilePlaying();
  TestRange();
  TestEveryOrder();
  TestBadInput();
  TestErrorCodes();
  TestWedgedSoundServer();
  TestStreamMode();
  TestInterruptions();
  deinit();

  char command[700];
  snprintf(command, sizeof command, "rm -rf '%s'", scratch);
  if (system(command) != 0) failures++;
  printf("%s: %d failure(s)\n", argv[0], failures);
  return failures ? 1 : 0;
}
