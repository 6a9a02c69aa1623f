#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// An append-only text file made durable on a worker thread of its own, so that neither reading
// it nor flushing it to the disk ever holds up a frame.
//
// Thread: one worker per open file. It reads the whole file once when the file is opened, hands
// the text to the owner's reader (on the worker, so that reading a long file costs no frame),
// then takes queued writes in order: an append (write, fsync) or a rewrite (write a temporary file,
// fsync, rename over the old one, fsync the folder). Every step is checked: a write that did not
// reach the disk is reported as failed (an append cut short is cut back off the file), so its
// owner keeps what it held and writes it again.
//
// Before the first write a torn last line (a kill mid-append) is cut back, so the next append
// starts a line of its own. The file is opened only as a regular file, never through a link;
// one that is something else or larger than kMaxBytes is renamed aside, as it was, and the
// journal starts empty. The main thread only queues work and polls;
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

  // The most a journal may hold to be read.
  static constexpr size_t kMaxBytes = size_t{64} << 20;

  const std::string& Path() const { return path_; }

  bool Loaded() const;

  // Queues text to add at the end, or a whole new content; returns a ticket for Durable().
  uint64_t Append(std::string text);
  uint64_t Rewrite(std::string text);
  // True once the write with this ticket is on the disk (the writes before it have been tried).
  bool Durable(uint64_t ticket) const;
  // True once the write with this ticket has been tried and did not reach the disk.
  bool Failed(uint64_t ticket) const;
  // The ticket of the latest write that did not reach the disk; 0 when none has failed.
  uint64_t LastFailed() const;
  // The last write error, empty when every write so far succeeded; the error of the last write
  // done (empty once a later write succeeded).
  std::string WriteError() const;
  std::string LastWriteError() const;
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
  void ReadOnce(std::string& text, std::string& error);
  // One queued write; a failure is noted against its ticket. Returns the error, empty when done.
  std::string Do(const Op& op);
  std::string DoAppend(const std::string& text);
  std::string DoRewrite(const std::string& text);

  std::string path_;
  Reader reader_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Op> queue_;
  bool stop_ = false;
  bool loaded_ = false;
  std::string writeError_;
  std::string lastWriteError_;
  std::set<uint64_t> failed_;  // tickets of writes that did not reach the disk
  uint64_t nextTicket_ = 0;
  uint64_t durable_ = 0;
  int fd_ = -1;
  bool tornTail_ = false;  // the file ends in a part of a line that could not be cut off
  std::thread worker_;
};
