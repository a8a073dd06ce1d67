#include "services/FileFailures.h"

#include <array>
#include <cstddef>

#include "services/RunTimeError.h"

namespace {

// The error for each step, in the order of FileStep.
struct Failure {
  FsCondition condition;
  std::array<int, 2> byStep;
};

// Refusals at open that are not about the file itself are "Too many files"; a refused write
// is "Path/File access error". Device conditions give their own error wherever they are met.
constexpr std::array<Failure, 13> kFailures{{
    {FsCondition::Ok, {0, 0}},
    {FsCondition::NotFound, {kTooManyFiles, kPathFileAccessError}},
    {FsCondition::PathNotFound, {kPathNotFound, kPathFileAccessError}},
    {FsCondition::AccessDenied, {kPathFileAccessError, kPathFileAccessError}},
    {FsCondition::LockConflict, {kPermissionDenied, kPermissionDenied}},
    {FsCondition::NoRoomForEntry, {kTooManyFiles, kDiskFull}},
    {FsCondition::NoFreeHandle, {kTooManyFiles, kPathFileAccessError}},
    {FsCondition::ReadOnlyMedium, {kPermissionDenied, kPermissionDenied}},
    {FsCondition::MediumFull, {kTooManyFiles, kDiskFull}},
    {FsCondition::NotReady, {kDiskNotReady, kDiskNotReady}},
    {FsCondition::IoError, {kDeviceIoError, kDeviceIoError}},
    {FsCondition::NoSuchUnit, {kDeviceUnavailable, kDeviceUnavailable}},
    {FsCondition::Other, {kTooManyFiles, kPathFileAccessError}},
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
