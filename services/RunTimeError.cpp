#include "services/RunTimeError.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {
// The run time's message table, by number.
constexpr std::array<std::pair<int, std::string_view>, 19> kMessages{{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kTypeMismatch, "Type mismatch"},
    {kDeviceFault, "Device fault"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kDiskFull, "Disk full"},
    {kInputPastEndOfFile, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
    {kUnprintableError, "Unprintable error"},
}};
}  // namespace

std::string_view ErrorMessage(int number) {
  const auto it = std::find_if(kMessages.begin(), kMessages.end(),
                               [number](const auto& e) { return e.first == number; });
  return it != kMessages.end() ? it->second : ErrorMessage(kUnprintableError);
}

void RaiseRunTimeError(int number) { throw RunTimeError{number}; }
