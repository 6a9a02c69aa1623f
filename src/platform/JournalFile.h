#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// An append-only text file made durable on a worker thread of its own, so that neither reading
// it nor flushing it to the disk ever holds up a frame.
//
// Thread: one worker per open file. It reads the whole file once when the file is opened, hands
// the text to the owner's reader (on the worker, so that reading a long file costs no frame),
// then takes queued writes in order: an append (write, fsync) or a rewrite (write a temporary file,
// fsync, rename over the old one, fsync the folder). The main thread only queues work and polls;
// the two share the queue and the results below under one mutex. The destructor lets the
// worker finish every queued write, then joins it.
class JournalFile {
 public:
  // `reader` gets the file's text as it was when opened (empty when absent) and a read error
  // (empty when none); it runs on the worker thread, before any write, and Loaded() turns true
  // after it returns.
  using Reader = std::function<void(const std::string& text, const std::string& error)>;
  JournalFile(std::string path, Reader reader);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  const std::string& Path() const { return path_; }

  bool Loaded() const;

  // Queues text to add at the end, or a whole new content; returns a ticket for Durable().
  uint64_t Append(std::string text);
  uint64_t Rewrite(std::string text);
  // True once the write with this ticket, and every one before it, is on the disk.
  bool Durable(uint64_t ticket) const;
  // The last write error, empty when every write so far succeeded.
  std::string WriteError() const;
  // Blocks until every queued write is done (tools and tests only, never from a frame).
  void Flush();

 private:
  struct Op {
    bool rewrite;
    std::string text;
    uint64_t ticket;
  };
  void Run();
  // The disk work, shared by every build (JournalFileDisk.cpp).
  void ReadOnce(std::string& text, std::string& error) const;
  std::string Do(const Op& op);

  std::string path_;
  Reader reader_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Op> queue_;
  bool stop_ = false;
  bool loaded_ = false;
  std::string writeError_;
  uint64_t nextTicket_ = 0;
  uint64_t durable_ = 0;
  int fd_ = -1;
  std::thread worker_;
};
