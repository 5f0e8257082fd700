// File operations: open by name (an invalid handle on failure), line reading with the
// Ctrl-Z end-of-file marker, CR LF writing, moves across drives, the program directory.
#pragma once

#include <cstddef>
#include <span>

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
