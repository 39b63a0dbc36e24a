// hangfs: a read-only view of a real folder that stops answering on command,
// as a sleeping NAS or a dropped network share looks to a program.
//
//   hangfs SOURCE MOUNTPOINT FLAG_FILE [LATENCY_FILE]
//
// Serves SOURCE read-only at MOUNTPOINT and stays in the foreground, so the
// caller owns its pid; SIGTERM (or the end of the process that started it)
// unmounts and ends it. Both control files are read at every call, so a test
// changes them while the share is mounted:
//   FLAG_FILE     while it exists, every call waits; removing it wakes them
//                 all within a few milliseconds
//   LATENCY_FILE  a number of milliseconds added to every call (absent,
//                 empty or not a number: none)
// Mounted with ro,allow_other,attr_timeout=0,entry_timeout=0: nothing is
// cached, so every stat, lookup and read of the program reaches the share,
// and root may let another user read it.
//
// A waiting call gives up only when its caller is being killed (SIGKILL, or
// exit_group ending the caller's other threads), as a hard network mount
// does; any other signal leaves it waiting. Without this, a thread whose
// request the share has already taken stays in the kernel until the share
// answers, and no program could end while the share hangs.
//
// Exit status: 0 after an unmount, 1 when the mount failed (a missing
// /dev/fuse or no permission to mount says so on stderr).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* source_dir;
static const char* flag_file;
static const char* latency_file;

enum { kPollMs = 5 };

static void sleep_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

// The caller's thread has SIGKILL pending: it, or its whole process, is
// being ended and waits only for this call.
static int caller_killed(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)tid);
  FILE* f = fopen(path, "re");
  if (!f) return 1;  // already gone: nobody waits for the answer
  char line[256];
  int killed = 0;
  while (!killed && fgets(line, sizeof line, f)) {
    unsigned long long mask;
    if (sscanf(line, "SigPnd: %llx", &mask) == 1 || sscanf(line, "ShdPnd: %llx", &mask) == 1)
      killed = (mask & (1ULL << (SIGKILL - 1))) != 0;
  }
  fclose(f);
  return killed;
}

static long latency_ms(void) {
  if (!latency_file) return 0;
  int fd = open(latency_file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  long ms = strtol(text, NULL, 10);
  return ms > 0 && ms < 3600 * 1000 ? ms : 0;
}

// 0 to go on with the call, or the error to answer instead.
static int wait_gate(void) {
  struct fuse_context* context = fuse_get_context();
  struct fuse_session* session = fuse_get_session(context->fuse);
  long delay = latency_ms();
  for (;;) {
    // An interrupt is only a request: the kernel sends one for any signal,
    // and only a dying caller may stop waiting.
    if (fuse_interrupted() && caller_killed(context->pid)) return -EINTR;
    if (fuse_session_exited(session)) return -EIO;  // unmounting: release everyone
    struct stat st;
    if (stat(flag_file, &st) == 0) {
      sleep_ms(kPollMs);
      continue;
    }
    if (delay <= 0) return 0;
    long slice = delay < kPollMs ? delay : kPollMs;
    sleep_ms(slice);
    delay -= slice;
  }
}

static int real_path(const char* path, char* out) {
  int n = snprintf(out, PATH_MAX, "%s%s", source_dir, path);
  return n < 0 || n >= PATH_MAX ? -ENAMETOOLONG : 0;
}

static void* hang_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  // Every lookup and stat reaches the share, as with a server whose files
  // change under it.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->kernel_cache = 0;
  return NULL;
}

static int hang_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  char real[PATH_MAX];
  int err = wait_gate();
  if (err == 0) err = real_path(path, real);
  if (err != 0) return err;
  return lstat(real, st) == 0 ? 0 : -errno;
}

static int hang_readlink(const char* path, char* buf, size_t size) {
  char real[PATH_MAX];
  int err = wait_gate();
  if (err == 0) err = real_path(path, real);
  if (err != 0) return err;
  if (size == 0) return -EINVAL;
  ssize_t n = readlink(real, buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

static int hang_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t offset,
                        struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  char real[PATH_MAX];
  int err = wait_gate();
  if (err == 0) err = real_path(path, real);
  if (err != 0) return err;
  DIR* dir = opendir(real);
  if (!dir) return -errno;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = entry->d_ino;
    st.st_mode = (mode_t)DTTOIF(entry->d_type);
    if (filler(buf, entry->d_name, &st, 0, 0)) break;
  }
  closedir(dir);
  return 0;
}

static int hang_open(const char* path, struct fuse_file_info* fi) {
  char real[PATH_MAX];
  int err = wait_gate();
  if (err == 0) err = real_path(path, real);
  if (err != 0) return err;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  int fd = open(real, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int hang_read(const char* path, char* buf, size_t size, off_t offset,
                     struct fuse_file_info* fi) {
  (void)path;
  int err = wait_gate();
  if (err != 0) return err;
  ssize_t n = pread((int)fi->fh, buf, size, offset);
  return n < 0 ? -errno : (int)n;
}

// A close reaches the share too (and waits with it), as it does over NFS.
static int hang_flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  (void)fi;
  return wait_gate();
}

// Never waits: the kernel sends it after the caller has gone, and the file
// must be closed whatever the share does.
static int hang_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static const struct fuse_operations hang_ops = {
    .getattr = hang_getattr,
    .readlink = hang_readlink,
    .open = hang_open,
    .read = hang_read,
    .flush = hang_flush,
    .release = hang_release,
    .readdir = hang_readdir,
    .init = hang_init,
};

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: hangfs SOURCE MOUNTPOINT FLAG_FILE [LATENCY_FILE]\n");
    return 2;
  }
  static char source[PATH_MAX];
  if (!realpath(argv[1], source)) {
    fprintf(stderr, "hangfs: %s: %s\n", argv[1], strerror(errno));
    return 2;
  }
  if (strcmp(source, "/") == 0) source[0] = '\0';  // paths from the kernel start with '/'
  source_dir = source;
  // Relative control files would be looked up from wherever the loop runs.
  static char flag[PATH_MAX], latency[PATH_MAX];
  if (argv[3][0] != '/' || (argc == 5 && argv[4][0] != '/')) {
    fprintf(stderr, "hangfs: the control files must be absolute paths\n");
    return 2;
  }
  snprintf(flag, sizeof flag, "%s", argv[3]);
  flag_file = flag;
  if (argc == 5) {
    snprintf(latency, sizeof latency, "%s", argv[4]);
    latency_file = latency;
  }
  // A test that dies without its clean-up takes the mount with it.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 1;

  char* fuse_argv[] = {
    argv[0],
    argv[2],
    "-f",
    "-o",
    "ro,allow_other,attr_timeout=0,entry_timeout=0,negative_timeout=0,fsname=hangfs,"
    "subtype=hangfs",
#if FUSE_VERSION >= FUSE_MAKE_VERSION(3, 12)
    // Calls stuck at the gate each hold a thread; the interrupt that
    // frees one needs a thread of its own.
    "-o",
    "max_threads=256",
#endif
    NULL,
  };
  int fuse_argc = (int)(sizeof fuse_argv / sizeof fuse_argv[0]) - 1;
  return fuse_main(fuse_argc, fuse_argv, &hang_ops, NULL) == 0 ? 0 : 1;
}
