#pragma once
#include <cstdint>
#include <string_view>

namespace zarn {

// The run-time errors of the system, by their 16-bit number.
enum class ErrorNumber : std::uint16_t {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  TypeMismatch = 13,
  DeviceFault = 25,
  BadFileNameOrNumber = 52,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
  UnprintableError = 255,
};

// The message of an error number; a number with no entry gives "Unprintable error".
std::string_view ErrorMessage(ErrorNumber number);

// Thrown by RaiseRunTimeError; unwinds to main, which reports it and ends the run.
struct RunTimeError {
  ErrorNumber number;
};

[[noreturn]] void RaiseRunTimeError(ErrorNumber number);

}  // namespace zarn
