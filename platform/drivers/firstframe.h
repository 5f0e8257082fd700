// Tells a measuring tool when a driver has put its first frame on the screen.
#pragma once

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace drivers {

// With VELMORA_FIRST_FRAME_FD naming an open file or pipe, the first call writes
// "frame <CLOCK_MONOTONIC nanoseconds>\n" to it and closes it; later calls do nothing.
inline void ReportFirstFrame() {
  static bool reported = false;
  if (reported) return;
  reported = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* named = std::getenv("VELMORA_FIRST_FRAME_FD");
  if (!named || !*named) return;
  char* end = nullptr;
  long fd = std::strtol(named, &end, 10);
  if (*end || fd < 0 || fd > INT_MAX) return;
  // Never a socket or a terminal: a wrong number must not write into the display's connection.
  struct stat what {};
  if (fstat(static_cast<int>(fd), &what) != 0 || !(S_ISREG(what.st_mode) || S_ISFIFO(what.st_mode))) return;
  char line[40];
  int n = std::snprintf(line, sizeof line, "frame %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  [[maybe_unused]] ssize_t written = write(static_cast<int>(fd), line, static_cast<size_t>(n));
  close(static_cast<int>(fd));
}

}  // namespace drivers
