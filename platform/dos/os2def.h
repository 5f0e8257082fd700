// Basic types, return codes and the date-time record shared by the platform layer and its users.
#pragma once

#include <cstdint>

using APIRET = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using UCHAR = std::uint8_t;
using BYTE = std::uint8_t;
using LONGLONG = std::int64_t;

using HFILE = ULONG;
using HMODULE = ULONG;
using HMTX = ULONG;
using HEV = ULONG;
using PID = ULONG;
using TID = ULONG;

// An entry point found in a module; callers cast it to its real type.
using PFN = void (*)();

// Return codes. The values are the classic ones; callers compare against them.
inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_INVALID_FUNCTION = 1;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_INVALID_DRIVE = 15;
inline constexpr APIRET ERROR_NOT_SAME_DEVICE = 17;
inline constexpr APIRET ERROR_WRITE_FAULT = 29;
inline constexpr APIRET ERROR_READ_FAULT = 30;
inline constexpr APIRET ERROR_SHARING_VIOLATION = 32;
inline constexpr APIRET ERROR_HANDLE_DISK_FULL = 39;
inline constexpr APIRET ERROR_FILE_EXISTS = 80;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_INTERRUPT = 95;
inline constexpr APIRET ERROR_DISK_FULL = 112;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
inline constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
inline constexpr APIRET ERROR_PROC_NOT_FOUND = 127;
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr APIRET ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr APIRET ERROR_NOT_OWNER = 288;
inline constexpr APIRET ERROR_TOO_MANY_SEM_REQUESTS = 291;
inline constexpr APIRET ERROR_SEM_BUSY = 301;
inline constexpr APIRET ERROR_INVALID_ORDINAL = 182;
inline constexpr APIRET ERROR_TS_DATETIME = 1147;  // date or time out of range
inline constexpr APIRET ERROR_TIMEOUT = 640;

// The system's date-time record, fields in the system's order.
struct DATETIME {
  UCHAR hours = 0;
  UCHAR minutes = 0;
  UCHAR seconds = 0;
  UCHAR hundredths = 0;
  UCHAR day = 1;
  UCHAR month = 1;
  USHORT year = 1980;
  SHORT timezone = -1;  // minutes west of Greenwich; -1: no zone defined
  UCHAR weekday = 0;    // 0 = Sunday
};

// A window handle of the window system (platform/pm); 0 is no window.
using HWND = ULONG;
