// The journal in a browser: the page has no threads, so the work the native build gives its
// worker is done on the main thread: the first read when the owner first asks (Loaded, Durable,
// WriteError, Flush), each write as it comes once the file is read. The order is the same: the
// file is read once and handed to the reader before any write, then the queued writes are done
// in order (the disk work itself is JournalFileDisk.cpp). A write counts as durable once the
// data folder's copy in IndexedDB has caught up with it.
#include <unistd.h>

#include <utility>

#include "JournalFile.h"
#include "StorageWeb.h"

// Nothing starts here: the reader may need the owner, which is still being built.
JournalFile::JournalFile(std::string path, Reader reader) : path_(std::move(path)), reader_(std::move(reader)) {}

JournalFile::~JournalFile() {
  stop_ = true;
  Run();
  if (fd_ >= 0) ::close(fd_);
}

bool JournalFile::Loaded() const {
  const_cast<JournalFile*>(this)->Run();
  return loaded_;
}

// Once the file has been read, a write is done at once; before, it waits for the read.
uint64_t JournalFile::Append(std::string text) {
  queue_.push_back({false, std::move(text), ++nextTicket_});
  if (loaded_) Run();
  return nextTicket_;
}

uint64_t JournalFile::Rewrite(std::string text) {
  queue_.push_back({true, std::move(text), ++nextTicket_});
  if (loaded_) Run();
  return nextTicket_;
}

bool JournalFile::Durable(uint64_t ticket) const {
  const_cast<JournalFile*>(this)->Run();
  return durable_ >= ticket && !web_storage::Pending();
}

std::string JournalFile::WriteError() const {
  const_cast<JournalFile*>(this)->Run();
  return writeError_;
}

// The copy to IndexedDB finishes between frames, never inside one: waiting for it here would
// wait forever. What is flushed is what the page's file system holds.
void JournalFile::Flush() { Run(); }

// Everything due: the first read, then every queued write, in order.
void JournalFile::Run() {
  if (!loaded_) {
    std::string text, error;
    ReadOnce(text, error);
    loaded_ = true;
    if (reader_) reader_(text, error);
  }
  if (queue_.empty()) return;
  while (!queue_.empty()) {
    Op op = std::move(queue_.front());
    queue_.pop_front();
    std::string failure = Do(op);
    // A failed write still moves the ticket on: the caller sees the error and decides.
    if (!failure.empty()) writeError_ = failure;
    durable_ = op.ticket;
  }
  web_storage::Persist();
}
