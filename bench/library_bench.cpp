// Lists folders into a picture library as the personal saver does, and
// reports the wall time and the resident memory the library adds.
//
//   bench_library FOLDER...
//
// Prints "files N", "ms T" (from Start to the end of the scan) and
// "rss_added_kb K" (VmRSS after the scan, the library kept, minus before).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "content/picture_library.h"

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_library FOLDER...\n");
    return 2;
  }
  std::vector<tovrin::LibraryFolder> folders;
  for (int i = 1; i < argc; ++i) folders.push_back({argv[i], true});
  // The formats of a desktop's image readers, as the program lists them.
  const tovrin::ExtensionSet extensions(
      {"jpg", "jpeg", "gif", "tga",  "psd",  "pcx", "sgi",  "rgb",  "rgba", "bw",
       "png", "bmp",  "ppm", "pgm",  "pbm",  "xpm", "xbm",  "tif",  "tiff", "webp",
       "ico", "cur",  "svg", "svgz", "icns", "jp2", "heic", "heif", "avif", "wbmp"});
  const long before = ResidentKb();
  tovrin::PictureLibrary library;
  const auto start = std::chrono::steady_clock::now();
  library.Start(folders, extensions);
  library.WaitDone(std::chrono::hours(1));
  const auto end = std::chrono::steady_clock::now();
  const long after = ResidentKb();
  std::printf("files %zu\n", library.Count());
  std::printf("ms %.1f\n", std::chrono::duration<double, std::milli>(end - start).count());
  std::printf("rss_added_kb %ld\n", after - before);
  return 0;
}
