#include "services/FileFailures.h"

#include <array>
#include <cstddef>

#include "services/RunTimeError.h"

namespace {

// The error for each step, in the order of FileStep.
struct Failure {
  FsCondition condition;
  std::array<int, 3> byStep;
};

// Refusals at open that are not about the file itself are "Too many files"; a refused write
// to a file is "Path/File access error", to a device "Device I/O error". Device conditions
// give their own error wherever they are met.
constexpr std::array<Failure, 13> kFailures{{
    {FsCondition::Ok, {0, 0, 0}},
    {FsCondition::NotFound, {kTooManyFiles, kPathFileAccessError, kDeviceIoError}},
    {FsCondition::PathNotFound, {kPathNotFound, kPathFileAccessError, kDeviceIoError}},
    {FsCondition::AccessDenied, {kPathFileAccessError, kPathFileAccessError, kDeviceIoError}},
    {FsCondition::LockConflict, {kPermissionDenied, kPermissionDenied, kDeviceIoError}},
    {FsCondition::NoRoomForEntry, {kTooManyFiles, kDiskFull, kDeviceIoError}},
    {FsCondition::NoFreeHandle, {kTooManyFiles, kPathFileAccessError, kDeviceIoError}},
    {FsCondition::ReadOnlyMedium, {kPermissionDenied, kPermissionDenied, kPermissionDenied}},
    {FsCondition::MediumFull, {kTooManyFiles, kDiskFull, kDeviceIoError}},
    {FsCondition::NotReady, {kDiskNotReady, kDiskNotReady, kDiskNotReady}},
    {FsCondition::IoError, {kDeviceIoError, kDeviceIoError, kDeviceIoError}},
    {FsCondition::NoSuchUnit, {kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable}},
    {FsCondition::Other, {kTooManyFiles, kPathFileAccessError, kDeviceIoError}},
}};

constexpr bool InConditionOrder() {
  for (std::size_t i = 0; i < kFailures.size(); ++i)
    if (static_cast<std::size_t>(kFailures[i].condition) != i) return false;
  return static_cast<std::size_t>(FsCondition::Other) + 1 == kFailures.size();
}
static_assert(InConditionOrder(), "one row per condition, in the order of FsCondition");

}  // namespace

int FileFailureError(FsCondition condition, FileStep step) {
  return kFailures[static_cast<std::size_t>(condition)].byStep[static_cast<std::size_t>(step)];
}
