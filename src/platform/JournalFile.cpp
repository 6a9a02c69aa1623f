/*
 * Runs the journal's queue on one worker thread: callers push operations under the mutex and get
 * rising tickets, and the worker takes them one by one and does the disk work unlocked. Progress
 * comes back through durable_, the last ticket tried.
 */
#include "JournalFile.h"

#include <unistd.h>

#include <utility>

JournalFile::JournalFile(std::string path, Reader reader) : path_(std::move(path)), reader_(std::move(reader)) {
  worker_ = std::thread([this] { Run(); });
}

JournalFile::~JournalFile() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
  // Only after the join, since the worker uses fd_ without the lock.
  if (fd_ >= 0) ::close(fd_);
}

bool JournalFile::Loaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

uint64_t JournalFile::Append(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back({false, std::move(text), ++nextTicket_});
  wake_.notify_all();
  return nextTicket_;
}

uint64_t JournalFile::Rewrite(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back({true, std::move(text), ++nextTicket_});
  wake_.notify_all();
  return nextTicket_;
}

bool JournalFile::Durable(uint64_t ticket) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With tickets 1 to 3 tried and 2 failed, durable_ is 3, yet Durable(2) is false.
  return durable_ >= ticket && failed_.count(ticket) == 0;
}

std::string JournalFile::WriteError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeError_;
}

void JournalFile::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: the last operation leaves it before its write is done.
  idle_.wait(lock, [this] { return loaded_ && queue_.empty() && durable_ == nextTicket_; });
}

void JournalFile::Run() {
  // Read the file once, before any write.
  std::string text, error;
  ReadOnce(text, error);
  if (reader_) reader_(text, error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_ = true;
  }
  idle_.notify_all();

  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, with every write done
    Op op = std::move(queue_.front());
    queue_.pop_front();
    // Do() takes mutex_ itself, so holding it here would deadlock; callers can also keep queueing
    // during a slow fsync.
    lock.unlock();
    std::string failure = Do(op);
    lock.lock();
    // A failed write still moves the ticket on; Failed() tells the owner, who writes it again.
    if (!failure.empty()) writeError_ = failure;
    durable_ = op.ticket;
    if (queue_.empty()) idle_.notify_all();
  }
}
