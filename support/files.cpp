// File operations over the base services: opens that give InvalidHandle on failure, the
// line reader with its end-of-file marker, CR LF writing, moves across drives, and the
// program's directory.
#include "support/files.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "support/init.h"

namespace {

constexpr ULONG DosOpenLOrdinal = 981;
constexpr ULONG DosSetFilePtrLOrdinal = 988;
constexpr ULONG DosSetFileSizeLOrdinal = 989;
constexpr ULONG FailedModuleNameSize = 512;
constexpr LONG HandleLimitStep = 32;
// Raising the handle limit helps only while this process holds the handles; when the
// host itself is out of them, the open gives up after this many tries.
constexpr int OpenTries = 8;

using OpenLargeEntry = APIRET (*)(const char*, HFILE*, ULONG*, LONGLONG, ULONG, ULONG, ULONG,
                                  void*);

struct LargeFileState {
  bool available = false;
  APIRET probeResult = NO_ERROR;
  OpenLargeEntry open = nullptr;
  PFN setPointer = nullptr;
  PFN setSize = nullptr;
};

LargeFileState largeFiles;
bool filesReady = false;

void ProbeLargeFiles() {
  char failedName[FailedModuleNameSize] = {};
  HMODULE dosCalls = 0;
  PFN open = nullptr;
  APIRET rc = DosLoadModule(failedName, sizeof failedName, "DOSCALLS", &dosCalls);
  if (rc == NO_ERROR) rc = DosQueryProcAddr(dosCalls, DosOpenLOrdinal, nullptr, &open);
  if (rc == NO_ERROR)
    rc = DosQueryProcAddr(dosCalls, DosSetFilePtrLOrdinal, nullptr, &largeFiles.setPointer);
  if (rc == NO_ERROR)
    rc = DosQueryProcAddr(dosCalls, DosSetFileSizeLOrdinal, nullptr, &largeFiles.setSize);
  largeFiles.probeResult = rc;
  largeFiles.available = rc == NO_ERROR;
  if (largeFiles.available) largeFiles.open = reinterpret_cast<OpenLargeEntry>(open);
}

HFILE OpenWith(const char* name, ULONG openFlags, ULONG openMode, APIRET* result) {
  APIRET rc = ERROR_TOO_MANY_OPEN_FILES;
  HFILE file = InvalidHandle;
  for (int attempt = 0; attempt < OpenTries; ++attempt) {
    ULONG action = 0;
    rc = largeFiles.available
             ? largeFiles.open(name, &file, &action, 0, FILE_NORMAL, openFlags, openMode, nullptr)
             : DosOpen(name, &file, &action, 0, FILE_NORMAL, openFlags, openMode, nullptr);
    if (rc != ERROR_TOO_MANY_OPEN_FILES) break;
    RaiseHandleLimit();
  }
  if (result != nullptr) *result = rc;
  return rc == NO_ERROR ? file : InvalidHandle;
}

constexpr ULONG OpenOldAction = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG OpenNewAction = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS;
constexpr ULONG ReadOnlyMode = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_NOINHERIT |
                               OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY;
// What is updated or made is a regular file, never what a link or a special file stands for.
constexpr ULONG UpdateMode = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_NOINHERIT |
                             OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READWRITE |
                             OPEN_FLAGS_REGULAR_ONLY;

}  // namespace

void InitFiles() {
  velmora::RunOnce(filesReady, [] {
    DosError(FERR_DISABLEHARDERR);
    ProbeLargeFiles();
  });
}

bool LargeFilesAvailable() { return largeFiles.available; }
APIRET LargeFileProbeResult() { return largeFiles.probeResult; }

HFILE OpenOldFile(const char* name, bool forUpdate, APIRET* result) {
  return OpenWith(name, OpenOldAction, forUpdate ? UpdateMode : ReadOnlyMode, result);
}

HFILE OpenNewFile(const char* name) { return OpenWith(name, OpenNewAction, UpdateMode, nullptr); }

void CloseFile(HFILE file) { DosClose(file); }

// The layer's deletion stands for the standard library's: it knows classic names.
void DeleteFile(const char* name) { DosDelete(name); }

bool FileExists(const char* name) {
  const HFILE file = OpenOldFile(name, false);
  if (file == InvalidHandle) return false;
  CloseFile(file);
  return true;
}

bool MoveFile(const char* source, const char* target) {
  // A move within one drive renames; across drives the file is copied and then deleted.
  const APIRET rc = DosMove(source, target);
  if (rc != ERROR_NOT_SAME_DEVICE) return rc == NO_ERROR;
  if (DosCopy(source, target, 0) != NO_ERROR) return false;
  return DosDelete(source) == NO_ERROR;
}

void ReadLine(HFILE file, std::span<char> line) {
  constexpr char CarriageReturn = '\r';
  constexpr char LineFeed = '\n';
  std::size_t stored = 0;
  bool atEnd = false;
  for (;;) {
    char byte = 0;
    ULONG got = 0;
    if (DosRead(file, &byte, 1, &got) != NO_ERROR || got == 0) {
      atEnd = true;
      break;
    }
    if (byte == CarriageReturn) continue;
    if (byte == LineFeed) break;
    if (stored < line.size()) line[stored++] = byte;
  }
  if (atEnd && stored == 0 && !line.empty()) line[stored++] = EndOfFileMarker;
  if (stored < line.size()) line[stored] = '\0';
}

LineReader::Next LineReader::Read(std::string& line) {
  constexpr char CarriageReturn = '\r';
  constexpr char LineFeed = '\n';
  line.clear();
  for (;;) {
    if (at_ == have_) {
      at_ = 0;
      have_ = 0;
      error_ = DosRead(file_, chunk_, sizeof chunk_, &have_);
      if (error_ != NO_ERROR) return Next::Error;
      // A last line without LF is a line; nothing at all is the end.
      if (have_ == 0) return line.empty() ? Next::End : Next::Line;
    }
    const char byte = chunk_[at_++];
    if (byte == CarriageReturn) continue;
    if (byte == LineFeed) return Next::Line;
    if (line.size() < capacity_) line += byte;
  }
}

APIRET WriteString(HFILE file, const char* text, std::size_t capacity) {
  return WriteChars(file, text, static_cast<ULONG>(strnlen(text, capacity)));
}

APIRET WriteChars(HFILE file, const char* text, ULONG count) {
  ULONG written = 0;
  return DosWrite(file, text, count, &written);
}

APIRET WriteLineEnd(HFILE file) { return WriteChars(file, "\r\n", 2); }

void ProgramDirectory(std::span<char> directory) {
  if (directory.empty()) return;
  directory[0] = '\0';
  TIB* thread = nullptr;
  PIB* process = nullptr;
  if (DosGetInfoBlocks(&thread, &process) != NO_ERROR || process == nullptr) return;
  // The whole buffer, not the classic name length: a program deeper than 260 characters is
  // still found, as far as the buffer holds its name.
  if (DosQueryModuleName(process->pib_hmte, static_cast<ULONG>(directory.size()),
                         directory.data()) != NO_ERROR) {
    directory[0] = '\0';
    return;
  }
  const std::size_t end = strnlen(directory.data(), directory.size());
  for (std::size_t at = end; at-- > 1;) {
    if (directory[at] == '\\') {
      directory[at] = '\0';
      return;
    }
  }
  directory[0] = '\0';
}

void RaiseHandleLimit() {
  LONG request = HandleLimitStep;
  ULONG limit = 0;
  DosSetRelMaxFH(&request, &limit);
}
