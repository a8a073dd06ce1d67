#include "services/FileFailures.h"

#include <array>
#include <cstddef>

#include "services/RunTimeError.h"

namespace zarn {

namespace {

// The error for each step, in the order of FileStep.
struct Failure {
  FsCondition condition;
  std::array<ErrorNumber, 2> byStep;
};

// Refusals at open that are not about the file itself are "Too many files"; a refused write
// is "Path/File access error". Device conditions give their own error wherever they are met.
constexpr std::array<Failure, 13> kFailures{{
    {FsCondition::Ok, {}},  // no failure: never asked for
    {FsCondition::NotFound, {ErrorNumber::TooManyFiles, ErrorNumber::PathFileAccessError}},
    {FsCondition::PathNotFound, {ErrorNumber::PathNotFound, ErrorNumber::PathFileAccessError}},
    {FsCondition::AccessDenied,
     {ErrorNumber::PathFileAccessError, ErrorNumber::PathFileAccessError}},
    {FsCondition::LockConflict, {ErrorNumber::PermissionDenied, ErrorNumber::PermissionDenied}},
    {FsCondition::NoRoomForEntry, {ErrorNumber::TooManyFiles, ErrorNumber::DiskFull}},
    {FsCondition::NoFreeHandle, {ErrorNumber::TooManyFiles, ErrorNumber::PathFileAccessError}},
    {FsCondition::ReadOnlyMedium, {ErrorNumber::PermissionDenied, ErrorNumber::PermissionDenied}},
    {FsCondition::MediumFull, {ErrorNumber::TooManyFiles, ErrorNumber::DiskFull}},
    {FsCondition::NotReady, {ErrorNumber::DiskNotReady, ErrorNumber::DiskNotReady}},
    {FsCondition::IoError, {ErrorNumber::DeviceIoError, ErrorNumber::DeviceIoError}},
    {FsCondition::NoSuchUnit, {ErrorNumber::DeviceUnavailable, ErrorNumber::DeviceUnavailable}},
    {FsCondition::Other, {ErrorNumber::TooManyFiles, ErrorNumber::PathFileAccessError}},
}};

constexpr bool InConditionOrder() {
  for (std::size_t i = 0; i < kFailures.size(); ++i)
    if (static_cast<std::size_t>(kFailures[i].condition) != i) return false;
  return static_cast<std::size_t>(FsCondition::Other) + 1 == kFailures.size();
}
static_assert(InConditionOrder(), "one row per condition, in the order of FsCondition");

}  // namespace

ErrorNumber FileFailureError(FsCondition condition, FileStep step) {
  return kFailures[static_cast<std::size_t>(condition)].byStep[static_cast<std::size_t>(step)];
}

}  // namespace zarn
