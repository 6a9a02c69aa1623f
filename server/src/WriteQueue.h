// Group commit: request threads hand their records to a queue and wait; writer threads take
// everything waiting, store it in one transaction and wake the requests once it is durable.
// A request is answered only after its own transaction committed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

#include "Storage.h"

namespace research {

struct PendingWrite {
  const RecordLayout* record = nullptr;
  const Values* values = nullptr;
  std::string_view receivedAt;
  std::string_view key;  // empty: none
  StoredRecord result;
  std::exception_ptr error;
  bool written = false;  // stored and committed, whatever happens to the rest of its batch
  bool done = false;
  // Its request's own wake-up: a finished batch wakes the requests of that batch only, not
  // every request waiting for a later one.
  std::condition_variable* wake = nullptr;
};

class WriteQueue {
 public:
  // Queues the write and waits until a writer has finished it; throws its error.
  StoredRecord Submit(PendingWrite& write) {
    std::condition_variable wake;
    write.wake = &wake;
    std::unique_lock lock(mutex_);
    if (closed_) throw StorageError("storage is closing");
    waiting_.push_back(&write);
    work_.notify_one();
    wake.wait(lock, [&] { return write.done; });
    if (write.error) std::rethrow_exception(write.error);
    return write.result;
  }

  // Queues every write at once, so that they share a commit, and waits for all of them; throws
  // the first error once all are finished.
  void SubmitAll(const std::vector<PendingWrite*>& writes) {
    std::condition_variable wake;
    for (PendingWrite* w : writes) w->wake = &wake;
    std::unique_lock lock(mutex_);
    if (closed_) throw StorageError("storage is closing");
    waiting_.insert(waiting_.end(), writes.begin(), writes.end());
    work_.notify_one();
    wake.wait(lock, [&] {
      for (const PendingWrite* w : writes)
        if (!w->done) return false;
      return true;
    });
    for (const PendingWrite* w : writes)
      if (w->error) std::rethrow_exception(w->error);
  }

  // For writer threads: waits for work and takes up to `max` writes; empty once closed.
  std::vector<PendingWrite*> Take(std::size_t max) {
    std::unique_lock lock(mutex_);
    work_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    std::vector<PendingWrite*> batch;
    const std::size_t n = std::min(max, waiting_.size());
    batch.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(n));
    if (!waiting_.empty()) work_.notify_one();  // another writer may take the rest
    return batch;
  }

  // Wakes the requests of a finished batch (each has its result or its error). Under the lock:
  // a request cannot return, and take its wake-up with it, before the lock is let go.
  void Finish(const std::vector<PendingWrite*>& batch) {
    std::lock_guard lock(mutex_);
    for (PendingWrite* w : batch) w->done = true;
    for (PendingWrite* w : batch) w->wake->notify_one();
  }

  // Writers stop taking work; writes still waiting fail.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (PendingWrite* w : waiting_) {
      w->error = std::make_exception_ptr(StorageError("storage is closing"));
      w->done = true;
      w->wake->notify_one();
    }
    waiting_.clear();
    work_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable work_;
  std::vector<PendingWrite*> waiting_;
  bool closed_ = false;
};

}  // namespace research
