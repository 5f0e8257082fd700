// Modules: the built-in DOSCALLS with its large-file entry points, shared libraries loaded
// by name from VELMORA_LIBPATH, the system's library path or a full name, and module names.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hostfs.h"
#include "platform/dos/names.h"

namespace {

// Serves module loading, entry-point look-up, freeing and naming on top of the host's dynamic
// loader. DosLoadModule answers DOSCALLS with a fixed number and sends other names through
// LoadByName, filing the result in one process-wide table under a small module number. The other
// calls turn that number back into the loader's handle through the same table, under its lock. A
// successful load of a library holds one loader reference, so callers pair it with one
// DosFreeModule.
constexpr HMODULE DosCallsModule = 2;
constexpr HMODULE FirstLibraryModule = 3;

struct Entry {
  ULONG ordinal;
  const char* name;
  PFN address;
};

// A row here serves both kinds of look-up in DosQueryProcAddr: by ordinal, or by name compared
// with letter case.
const Entry DosCallsEntries[] = {
    {981, "DosOpenL", reinterpret_cast<PFN>(&DosOpenL)},
    {988, "DosSetFilePtrL", reinterpret_cast<PFN>(&DosSetFilePtrL)},
    {989, "DosSetFileSizeL", reinterpret_cast<PFN>(&DosSetFileSizeL)},
};

struct Library {
  void* handle = nullptr;
  unsigned uses = 0;  // one dlopen reference each
};

struct ModuleTable {
  std::mutex lock;
  std::map<HMODULE, Library> libraries;
  // Numbers count up and a freed one is not handed out again, so a stale handle does not come to
  // mean another library.
  HMODULE next = FirstLibraryModule;
};

ModuleTable& Modules() {
  static ModuleTable table;
  return table;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Mapped(std::string_view text, char (*change)(char)) {
  std::string result(text);
  for (char& c : result) c = change(c);
  return result;
}

bool IsDosCalls(std::string_view name) {
  const std::string upper = Mapped(name, Upper);
  return upper == "DOSCALLS" || upper == "DOSCALLS.DLL";
}

// A drive prefix alone counts as a directory, so "C:SOUND" is resolved as a classic name and does
// not go through the library search.
bool HasDirectory(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos ||
         (name.size() >= 2 && name[1] == ':');
}

// File names tried for a module name. One with an extension is taken as it stands; one
// without may be a Linux library ("lib<name>.so", "<name>.so") or a classic one
// ("<NAME>.DLL").
std::vector<std::string> FileNamesFor(std::string_view name, bool caseMatters) {
  if (name.find('.') != std::string_view::npos) return {std::string(name)};
  const std::string given(name);
  std::vector<std::string> files = {"lib" + given + ".so", given + ".so",
                                    Mapped(name, Upper) + ".DLL"};
  // The system's search compares names exactly, and Linux libraries are mostly lower case.
  if (caseMatters && Mapped(name, Lower) != given) {
    // For "MyLib" the order becomes libMyLib.so, libmylib.so, MyLib.so, mylib.so, MYLIB.DLL. The
    // second insert position counts the element that the first one added, so the two lines cannot
    // be swapped.
    const std::string lower = Mapped(name, Lower);
    files.insert(files.begin() + 1, "lib" + lower + ".so");
    files.insert(files.begin() + 3, lower + ".so");
  }
  return files;
}

void* OpenLibrary(const std::string& file) { return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

// dlopen searches for names without a slash; a found file must be opened as a path.
void* OpenFoundLibrary(const std::string& path) {
  return OpenLibrary(path.find('/') == std::string::npos ? "./" + path : path);
}

// Needs a non-empty name, since front() is undefined on an empty one; DosLoadModule rejects that
// case first. A name with a directory is tried at that one place only, while a bare name goes
// along VELMORA_LIBPATH and then to the system's own search. The result carries a new loader
// reference that the caller must keep or close.
void* LoadByName(std::string_view name) {
  if (name.front() == '/') return OpenLibrary(std::string(name));  // a host path as it stands
  if (HasDirectory(name)) {
    platform::names::HostName file;
    const std::string classic(name);
    if (platform::names::ResolveName(classic.c_str(), &file) != NO_ERROR ||
        file.kind != platform::HostKind::File)
      return nullptr;
    return OpenFoundLibrary(file.path);
  }
  if (const char* path = std::getenv("VELMORA_LIBPATH")) {
    std::string_view directories = path;
    while (!directories.empty()) {
      const std::size_t colon = directories.find(':');
      const std::string directory(directories.substr(0, colon));
      // Takes one directory off the list per round. "a::b" gives "a", then an empty entry that is
      // skipped, then "b"; without a further colon the rest becomes empty and ends the loop.
      directories = colon == std::string_view::npos ? "" : directories.substr(colon + 1);
      if (directory.empty()) continue;
      // Letter case is not varied here because FindInDirectory already ignores it. A file that is
      // found but does not open lets the search go on to the next candidate.
      for (const auto& file : FileNamesFor(name, false))
        if (auto found = platform::names::FindInDirectory(directory, file))
          if (void* handle = OpenFoundLibrary(*found)) return handle;
    }
  }
  for (const auto& file : FileNamesFor(name, true))
    if (void* handle = OpenLibrary(file)) return handle;
  return nullptr;
}

APIRET CopyName(const std::string& text, ULONG capacity, char* name) {
  // The terminating zero counts towards the capacity: "C:\A" needs 5 bytes. On overflow nothing is
  // written, not even a shortened name.
  if (name == nullptr || text.size() + 1 > capacity) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(name, text.c_str(), text.size() + 1);
  return NO_ERROR;
}

}  // namespace

APIRET DosLoadModule(char* failedName, ULONG cbFailedName, const char* moduleName,
                     HMODULE* handle) {
  if (handle == nullptr || moduleName == nullptr) return ERROR_INVALID_PARAMETER;
  const std::string_view name = moduleName;
  auto fail = [&] {
    if (failedName != nullptr && cbFailedName > 0) {
      // One byte is kept for the terminator, so a 4-byte buffer receives "SOU" for "SOUND".
      const std::size_t length = std::min<std::size_t>(name.size(), cbFailedName - 1);
      std::memcpy(failedName, name.data(), length);
      failedName[length] = '\0';
    }
    return ERROR_MOD_NOT_FOUND;
  };
  if (name.empty()) return fail();
  if (IsDosCalls(name)) {
    *handle = DosCallsModule;
    return NO_ERROR;
  }
  void* library = LoadByName(name);
  if (library == nullptr) return fail();

  auto& table = Modules();
  std::lock_guard guard(table.lock);
  // The loader returns the same handle for a library that is already open and adds a reference.
  // Comparing handles therefore gives one module number per library, even when it was loaded under
  // different names.
  for (auto& [number, entry] : table.libraries) {
    if (entry.handle == library) {
      ++entry.uses;
      *handle = number;
      return NO_ERROR;
    }
  }
  const HMODULE number = table.next++;
  table.libraries[number] = {library, 1};
  *handle = number;
  return NO_ERROR;
}

APIRET DosQueryProcAddr(HMODULE handle, ULONG ordinal, const char* name, PFN* address) {
  if (address == nullptr) return ERROR_INVALID_PARAMETER;
  if (handle == DosCallsModule) {
    for (const auto& entry : DosCallsEntries) {
      // A nonzero ordinal decides alone and the name is then ignored; the name counts only with
      // ordinal 0.
      const bool match = ordinal != 0 ? entry.ordinal == ordinal
                                      : name != nullptr && std::strcmp(entry.name, name) == 0;
      if (match) {
        *address = entry.address;
        return NO_ERROR;
      }
    }
    return ordinal != 0 ? ERROR_INVALID_ORDINAL : ERROR_PROC_NOT_FOUND;
  }
  void* library = nullptr;
  if (handle == ExecutableModule) {
    // Searches the global symbol scope: the executable and the libraries it was started with.
    // Libraries from DosLoadModule are opened RTLD_LOCAL and do not show up there.
    library = RTLD_DEFAULT;
  } else {
    auto& table = Modules();
    std::lock_guard guard(table.lock);
    auto at = table.libraries.find(handle);
    if (at == table.libraries.end()) return ERROR_INVALID_HANDLE;
    library = at->second.handle;
  }
  // Shared libraries export names only.
  if (ordinal != 0) return ERROR_INVALID_ORDINAL;
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) return ERROR_PROC_NOT_FOUND;
  *address = reinterpret_cast<PFN>(symbol);
  return NO_ERROR;
}

APIRET DosFreeModule(HMODULE handle) {
  if (handle == DosCallsModule) return NO_ERROR;  // built in, never unloaded
  auto& table = Modules();
  std::lock_guard guard(table.lock);
  auto at = table.libraries.find(handle);
  if (at == table.libraries.end()) return ERROR_INVALID_HANDLE;
  ::dlclose(at->second.handle);
  // The dlclose before this gave back one reference, and the count follows it. After two loads the
  // first free leaves the handle valid, and the second removes the entry.
  if (--at->second.uses == 0) table.libraries.erase(at);
  return NO_ERROR;
}

APIRET DosQueryModuleName(HMODULE handle, ULONG cbName, char* name) {
  std::string hostPath;
  platform::HostFs& fs = platform::CurrentHostFs();
  if (handle == ExecutableModule || handle == DosCallsModule) {
    // DOSCALLS is part of the executable.
    if (const int error = fs.Canonical("/proc/self/exe", &hostPath))
      return platform::names::CodeFromErrno(error, ERROR_FILE_NOT_FOUND);
  } else {
    auto& table = Modules();
    // Held until the path is known, so that DosFreeModule cannot close the library while its link
    // map is being read.
    std::lock_guard guard(table.lock);
    auto at = table.libraries.find(handle);
    if (at == table.libraries.end()) return ERROR_INVALID_HANDLE;
    link_map* map = nullptr;
    if (::dlinfo(at->second.handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
      return ERROR_INVALID_HANDLE;
    if (const int error = fs.Canonical(map->l_name, &hostPath))
      return platform::names::CodeFromErrno(error, ERROR_FILE_NOT_FOUND);
  }
  std::string classic;
  if (const APIRET rc = platform::names::ClassicName(hostPath, &classic)) return rc;
  return CopyName(classic, cbName, name);
}
