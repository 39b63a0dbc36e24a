/* libmpegdll: an MPEG audio (MP3) player library with a small C face.
 *
 * One player per process. A caller initialises it (init), opens one stream
 * (a file or six read callbacks), chooses an output (the default audio
 * output, or a WAV file), and starts playing (Play). Play returns at once:
 * decoding and output run on the library's own thread, and the byte handed to
 * Play is set to 1 when the range has been played out (or when play had to
 * end early because the stream or the output failed mid-way).
 *
 * Every entry point may be called in any order and from any one thread at a
 * time; a call that does not fit the player's state does nothing and sets
 * LastError to MPEG_ERR_MODE. LastError reports the outcome of the last call
 * other than LastError itself.
 *
 * Positions and lengths are in milliseconds of the decoded stream.
 *
 * Player modes (GetPlayerMode):
 *   MPEG_MODE_CLOSED  0  no stream open
 *   MPEG_MODE_READY   1  a stream is open and not playing
 *   MPEG_MODE_PAUSED  2  playing, paused
 *   MPEG_MODE_PLAYING 3  playing
 *   MPEG_MODE_ENDED   4  the range has been played out (or play ended early)
 */
#ifndef MPEGDLL_MPEGDLL_H_
#define MPEGDLL_MPEGDLL_H_

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MPEGDLL_API __attribute__((visibility("default")))

/* Error codes of LastError. */
enum {
  MPEG_OK = 0,
  MPEG_ERR_DECODER = 1, /* internal decoder error (the decoder could not be set up) */
  MPEG_ERR_MODE = 2,    /* the call does not fit the player's state or its arguments */
  MPEG_ERR_INPUT = 3,   /* the stream cannot be opened or holds no MPEG audio */
  MPEG_ERR_NOSEEK = 4,  /* a seek or start position on a non-seekable stream */
  MPEG_ERR_OUTPUT = 5   /* the output device or file cannot be opened */
};

enum {
  MPEG_MODE_CLOSED = 0,
  MPEG_MODE_READY = 1,
  MPEG_MODE_PAUSED = 2,
  MPEG_MODE_PLAYING = 3,
  MPEG_MODE_ENDED = 4
};

enum { MPEG_DEVICE_DEFAULT = 0, MPEG_DEVICE_WAVFILE = 2 };

/* Stream mode: the caller's stream, read through six callbacks. The first
 * argument of each is the `context` given to Open; the second (after open) is
 * the stream context that the open callback wrote. Callbacks run on the
 * library's threads (Open's caller and the playing thread), never two at a
 * time.
 *
 * open:    writes *nonseekable (true: never seek) and *streamContext.
 * close:   the stream is no longer needed (called once for every open call).
 * restart: rewinds a non-seekable stream to its start; *result true on success.
 * read:    reads up to `bytesToRead` bytes into `buffer`, writing the count to
 *          *bytesRead (0 at the end) and *result false on a read error.
 * seek:    moves by `offset` from `whence` (0 start, 1 current, 2 end) and
 *          writes the new position from the start to *result, or -1.
 * size:    writes the stream's size in bytes to *result, or -1 if unknown. */
typedef void (*MpegOpenCb)(void* context, bool* nonseekable, void** streamContext);
typedef void (*MpegCloseCb)(void* context, void* streamContext);
typedef void (*MpegRestartCb)(void* context, void* streamContext, bool* result);
typedef void (*MpegReadCb)(void* context, void* streamContext, void* buffer,
                           unsigned int bytesToRead, unsigned int* bytesRead, bool* result);
typedef void (*MpegSeekCb)(void* context, void* streamContext, int offset, int whence, int* result);
typedef void (*MpegSizeCb)(void* context, void* streamContext, int* result);

/* Prepares the decoder. True on success (also when already initialised);
 * false with LastError MPEG_ERR_DECODER when the decoder cannot start. */
MPEGDLL_API bool init(void);

/* Stops and closes any stream and releases the decoder; init may follow. */
MPEGDLL_API void deinit(void);

/* Opens a stream, closing (and stopping) the one open before. streamMode 0:
 * the file `fileName`, callbacks ignored. streamMode 1: the six callbacks
 * (all required), `fileName` ignored. The stream must hold MPEG audio: the
 * first frame is read here. Errors: MPEG_ERR_MODE before init, with a null
 * name or callback, or another streamMode; MPEG_ERR_INPUT when the stream
 * cannot be read or no frame is found (the player is then closed). */
MPEGDLL_API void Open(const char* fileName, int streamMode, MpegOpenCb openCb, MpegCloseCb closeCb,
                      MpegRestartCb restartCb, MpegReadCb readCb, MpegSeekCb seekCb,
                      MpegSizeCb sizeCb, void* context);

/* resume 0 pauses a playing stream; any other value continues a paused one.
 * MPEG_ERR_MODE when the stream is not in the matching mode. */
MPEGDLL_API void Pause(int resume);

/* Plays the open stream again from its start, with the range, output and
 * ended byte of the last Play (the byte is cleared first). Allowed in every
 * mode after a Play on this stream; otherwise MPEG_ERR_MODE. A WAV output is
 * written afresh. */
MPEGDLL_API void Restart(void);

/* Stops playing (or paused) output at once; the stream stays open (mode
 * READY) and the ended byte is left as it is. MPEG_ERR_MODE when not playing
 * or paused. */
MPEGDLL_API void Stop(void);

/* Priority of the playing thread, -15 (lowest) .. 15. Values above 0 do not
 * raise it above the caller's own (that would need privileges); values below
 * 0 lower it. Out of range: MPEG_ERR_MODE. Applies from the next Play. */
MPEGDLL_API void SetPriority(int priority);

/* Chooses the output of the next Play: MPEG_DEVICE_DEFAULT (the system's
 * default audio output: PulseAudio, else ALSA, ...) or MPEG_DEVICE_WAVFILE (a
 * 16-bit PCM WAV file at `outFilename`, the stream's own rate and channels,
 * replaced if it exists). Another device, or WAVFILE without a name:
 * MPEG_ERR_OUTPUT. */
MPEGDLL_API void SetOutputDevice(int device, const char* outFilename);

/* Starts playing the open stream from `startPos` to `endPos` (ms; endPos 0
 * means the end) and returns at once. *ended is cleared now and set to 1 by
 * the playing thread when the range has been played out; `ended` must stay
 * valid until then, or until Stop/Close/Open/deinit. Returns 0 on success,
 * else the error code: MPEG_ERR_MODE when no stream is open, it already
 * plays, `ended` is null, or the range is reversed; MPEG_ERR_NOSEEK for a
 * start position on a non-seekable stream; MPEG_ERR_OUTPUT when the output
 * cannot be opened, or has not opened within about 2 s (a sound server that
 * accepts the connection and never answers). */
MPEGDLL_API int Play(int startPos, int endPos, unsigned char* ended);

/* Stops and closes the open stream (mode CLOSED). MPEG_ERR_MODE when none. */
MPEGDLL_API void Close(void);

/* The player's mode (see above). Never fails. */
MPEGDLL_API int GetPlayerMode(void);

/* The position played so far in ms (0 when closed: MPEG_ERR_MODE). */
MPEGDLL_API int GetCurrentPos(void);

/* The stream's length in ms, 0 when unknown (0 when closed: MPEG_ERR_MODE). */
MPEGDLL_API int GetLength(void);

/* The outcome of the last call: MPEG_OK or an MPEG_ERR_ code. */
MPEGDLL_API int LastError(void);

/* Sample rate in Hz, bit rate in kbit/s, MPEG layer (1..3) of the open
 * stream; 0 when closed (MPEG_ERR_MODE). */
MPEGDLL_API int GetFrequency(void);
MPEGDLL_API int GetBitrate(void);
MPEGDLL_API int GetLayer(void);

/* Turns an ENDED player back into READY. MPEG_ERR_MODE when not ENDED. */
MPEGDLL_API void ResetPlayerMode(void);

/* Moves the play position to `pos` ms (also while playing). MPEG_ERR_MODE
 * when closed, MPEG_ERR_NOSEEK on a non-seekable stream. */
MPEGDLL_API void Seek(int pos);

#ifdef __cplusplus
}
#endif

#endif /* MPEGDLL_MPEGDLL_H_ */
