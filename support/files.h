// File operations: open by name (an invalid handle on failure), line reading with the
// Ctrl-Z end-of-file marker, CR LF writing, moves across drives, the program directory.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/dos/os2def.h"

inline constexpr HFILE InvalidHandle = 0xFFFFFFFFu;
inline constexpr char EndOfFileMarker = 26;  // Ctrl-Z as the first character of a line

// Switches hard-error pop-ups off and probes the large-file entry points of DOSCALLS.
void InitFiles();

// Opened for update, and as new, a name must be a regular file: never a directory, FIFO,
// device or a symbolic link. `result`, when given, receives the open's return code.
HFILE OpenOldFile(const char* name, bool forUpdate, APIRET* result = nullptr);
HFILE OpenNewFile(const char* name);  // fails when the file exists
void CloseFile(HFILE file);
void DeleteFile(const char* name);
bool MoveFile(const char* source, const char* target);
bool FileExists(const char* name);

// Reads one line into `line`: CR dropped, LF ends it, bytes beyond the capacity skipped.
// At the end of the file the line is the single marker character. A line that fills the
// buffer exactly has no NUL.
void ReadLine(HFILE file, std::span<char> line);

// Reads the lines of a file that the reader has to itself from its start to its end, a chunk
// at a time: CR dropped wherever it stands, LF ends a line, bytes beyond `capacity` skipped,
// a last line without LF still a line, and a failed read told apart from the end.
class LineReader {
 public:
  enum class Next { Line, End, Error };

  explicit LineReader(HFILE file, std::size_t capacity = std::string::npos)
      : file_(file), capacity_(capacity) {}

  Next Read(std::string& line);
  APIRET Error() const { return error_; }

 private:
  HFILE file_;
  std::size_t capacity_;
  char chunk_[4096];
  ULONG have_ = 0;
  ULONG at_ = 0;
  APIRET error_ = NO_ERROR;
};

APIRET WriteString(HFILE file, const char* text, std::size_t capacity);
APIRET WriteChars(HFILE file, const char* text, ULONG count);
APIRET WriteLineEnd(HFILE file);

// The executable's directory in classic form, without a trailing backslash; the empty text
// when it cannot be found or does not fit.
void ProgramDirectory(std::span<char> directory);
void RaiseHandleLimit();

// Whether the large-file open was found at start-up, and the probe's last return code.
bool LargeFilesAvailable();
APIRET LargeFileProbeResult();
