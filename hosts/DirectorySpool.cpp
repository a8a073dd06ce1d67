#include "hosts/DirectorySpool.h"

#include <utility>

namespace zarn {

namespace {

std::string RecordName(const std::string& application) {
  return application + ".json";
}

}  // namespace

DirectorySpool::DirectorySpool(std::string directory, int node, UtcClock clock, RecordOf record)
    : directory_(std::move(directory)),
      node_(node),
      clock_(std::move(clock)),
      recordOf_(std::move(record)) {}

FsResult DirectorySpool::begin() {
  if (begun_ || committed_) return {FsCondition::NoFreeHandle};
  const FsResult begun = file_.begin(directory_);
  begun_ = begun.condition == FsCondition::Ok;
  return begun;
}

FsResult DirectorySpool::write(std::string_view bytes) {
  const FsResult written = file_.write(bytes);
  // A refused write has abandoned the file.
  if (written.condition != FsCondition::Ok) begun_ = false;
  return written;
}

FsResult DirectorySpool::commit(const std::string& name) {
  if (!begun_) return {FsCondition::Other};
  begun_ = false;
  const auto fail = [this](FsCondition condition) {
    withdraw();
    return FsResult{condition};
  };
  if (const FsResult sealed = file_.seal(); sealed.condition != FsCondition::Ok)
    return fail(sealed.condition);
  const UtcSeconds time = clock_();
  for (unsigned attempt = 0; attempt < kSpoolNameAttempts; ++attempt) {
    Entry entry{SpoolFileName({time, node_, name}, attempt), time};
    if (!file_.isFree(entry.fileName) || !file_.isFree(RecordName(entry.fileName))) continue;
    if (const FsResult written = writeRecord(entry); written.condition != FsCondition::Ok)
      return fail(written.condition);
    name_ = name;
    attempt_ = attempt;
    committed_ = std::move(entry);
    return {};
  }
  return fail(FsCondition::AccessDenied);
}

void DirectorySpool::abandon() {
  begun_ = false;
  file_.abandon();
}

FsResult DirectorySpool::writeRecord(const Entry& entry) {
  FsResult r = record_.begin(directory_);
  if (r.condition == FsCondition::Ok) r = record_.write(recordOf_(entry));
  if (r.condition == FsCondition::Ok) r = record_.seal();
  return r;
}

FsResult DirectorySpool::link(const Entry& entry, bool& taken) {
  const std::string recordName = RecordName(entry.fileName);
  if (const FsResult r = record_.link(recordName, taken); r.condition != FsCondition::Ok) return r;
  FsResult r = file_.link(entry.fileName, taken);
  if (r.condition == FsCondition::Ok) r = record_.settle();
  if (r.condition == FsCondition::Ok) r = file_.settle();
  if (r.condition != FsCondition::Ok) {
    // The names go again while they are still this session's.
    file_.unlink(entry.fileName);
    record_.unlink(recordName);
  }
  return r;
}

FsResult DirectorySpool::place(Entry& placed) {
  if (!committed_) return {FsCondition::Other};
  const auto fail = [this](FsCondition condition) {
    withdraw();
    return FsResult{condition};
  };
  for (unsigned attempt = attempt_; attempt < kSpoolNameAttempts; ++attempt) {
    Entry entry{SpoolFileName({committed_->time, node_, name_}, attempt), committed_->time};
    if (attempt != attempt_) {
      // Taken since the commit: a try further on, whose record names it.
      if (!file_.isFree(entry.fileName) || !file_.isFree(RecordName(entry.fileName))) continue;
      if (const FsResult written = writeRecord(entry); written.condition != FsCondition::Ok)
        return fail(written.condition);
      attempt_ = attempt;
    }
    bool taken = false;
    const FsResult linked = link(entry, taken);
    if (taken) continue;
    if (linked.condition != FsCondition::Ok) return fail(linked.condition);
    // Nothing is left to remove: this lets go of the directory.
    withdraw();
    placed = std::move(entry);
    return {};
  }
  return fail(FsCondition::AccessDenied);
}

void DirectorySpool::withdraw() {
  file_.abandon();
  record_.abandon();
  committed_.reset();
}

}  // namespace zarn
