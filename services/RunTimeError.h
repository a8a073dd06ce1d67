#pragma once
#include <cstdint>
#include <string_view>

// The run-time errors of the system, by number.
enum RunTimeErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kDeviceFault = 25,
  kBadFileNameOrNumber = 52,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
  kUnprintableError = 255,
};

// The message of an error number; a number with no entry gives "Unprintable error".
std::string_view ErrorMessage(int number);

// Thrown by RaiseRunTimeError; unwinds to main, which reports it and ends the run.
struct RunTimeError {
  int number;
};

[[noreturn]] void RaiseRunTimeError(int number);
