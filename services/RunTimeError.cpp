#include "services/RunTimeError.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zarn {

namespace {
// The run time's message table, by number.
constexpr std::array<std::pair<ErrorNumber, std::string_view>, 19> kMessages{{
    {ErrorNumber::IllegalFunctionCall, "Illegal function call"},
    {ErrorNumber::Overflow, "Overflow"},
    {ErrorNumber::OutOfMemory, "Out of memory"},
    {ErrorNumber::TypeMismatch, "Type mismatch"},
    {ErrorNumber::DeviceFault, "Device fault"},
    {ErrorNumber::BadFileNameOrNumber, "Bad file name or number"},
    {ErrorNumber::FileAlreadyOpen, "File already open"},
    {ErrorNumber::DeviceIoError, "Device I/O error"},
    {ErrorNumber::DiskFull, "Disk full"},
    {ErrorNumber::InputPastEndOfFile, "Input past end of file"},
    {ErrorNumber::BadFileName, "Bad file name"},
    {ErrorNumber::TooManyFiles, "Too many files"},
    {ErrorNumber::DeviceUnavailable, "Device unavailable"},
    {ErrorNumber::PermissionDenied, "Permission denied"},
    {ErrorNumber::DiskNotReady, "Disk not ready"},
    {ErrorNumber::DiskMediaError, "Disk-media error"},
    {ErrorNumber::PathFileAccessError, "Path/File access error"},
    {ErrorNumber::PathNotFound, "Path not found"},
    {ErrorNumber::UnprintableError, "Unprintable error"},
}};
}  // namespace

std::string_view ErrorMessage(ErrorNumber number) {
  const auto it = std::find_if(kMessages.begin(), kMessages.end(),
                               [number](const auto& e) { return e.first == number; });
  return it != kMessages.end() ? it->second : ErrorMessage(ErrorNumber::UnprintableError);
}

void RaiseRunTimeError(ErrorNumber number) {
  throw RunTimeError{number};
}

}  // namespace zarn
