// Runs the exception-report hook from wherever the test copied this program and tells what
// it found:
//
//   exceptq_probe [--copy SOURCE TARGET] LIBRARY...
//
// prints "entry PATH" (the library that holds the entry point, or "none"), the prepared
// texts, and "loaded LIBRARY yes|no" for each library named. With --copy the hook runs,
// SOURCE is copied to TARGET, and the hook runs again.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/exceptq.h"

namespace {

std::string LibraryHolding(PFN entry) {
  Dl_info info{};
  if (entry == nullptr || dladdr(reinterpret_cast<void*>(entry), &info) == 0) return "none";
  char path[PATH_MAX];
  return realpath(info.dli_fname, path) ? path : info.dli_fname;
}

bool Loaded(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  InitExceptionReporter();
  if (argc > 3 && std::strcmp(argv[1], "--copy") == 0) {
    std::filesystem::copy_file(argv[2], argv[3]);
    InitExceptionReporter();
    LoadExceptionReporter();
    first = 4;
  }
  std::printf("entry %s\n", LibraryHolding(ExceptionReporterEntry()).c_str());
  std::printf("description %s\n", ProgramNameAndVersion());
  std::printf("options %s\n", ExceptionReporterOptions());
  for (int i = first; i < argc; ++i) std::printf("loaded %s %s\n", argv[i], Loaded(argv[i]) ? "yes" : "no");
  return 0;
}
