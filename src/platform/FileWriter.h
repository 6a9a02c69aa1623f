#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Whole files of the data folder (the roster, the installation id) replaced on a worker thread, so
// that no frame waits for the disk: each write is Files::WriteAtomic (a temporary file, fsync,
// rename, fsync of the folder), which takes a few hundred milliseconds on slow storage.
//
// Thread: one worker, started by the first write (the engine owns the one the game uses). The
// main thread queues writes and, once a frame, hears how the finished ones went (Poll); the two
// share the queue and the results under one mutex. Writes are made in the order they were
// queued; a queued write that a newer one to the same file replaces before it has started is left
// out, so the newest content of a file is always the last written. The destructor lets every
// queued write finish, then joins. In the browser (no threads), and in a copy of the process
// made by fork (which has no worker), a write is made at once, on the caller's thread.
class FileWriter {
 public:
  // What became of one write: `aside` is the name the old file was moved to (empty: none was),
  // `error` why the new content is not there (empty: it is).
  struct Outcome {
    std::string asideTried;  // the name asked for, when the old file was to be set aside
    bool asideDone = false;
    std::string error;
  };
  // Runs on the main thread (in Poll, Flush or the destructor), never on the worker.
  using Done = std::function<void(const Outcome&)>;

  FileWriter();
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Queues `bytes` as the whole new content of `path`. With `aside`, the file there now (if any)
  // is first renamed to that name, in its turn among the writes. `done` hears how it went.
  void Replace(std::string path, std::string bytes, Done done = nullptr, std::string aside = "");
  // What `path` will hold once the writes queued so far are done: the newest queued or unfinished
  // content for it; nothing when no write to it waits.
  std::optional<std::string> Pending(const std::string& path) const;
  // Hands the outcomes of finished writes to their `done` (main thread, once a frame).
  void Poll();
  // Blocks until every queued write is done, then polls (the end of a run, tools and tests;
  // never from a frame).
  void Flush();
  // The ids of the threads that wrote each file so far, in the order written (tests).
  std::vector<std::pair<std::string, std::thread::id>> Written() const;

 private:
  struct Write {
    std::string path, bytes, aside;
    Done done;
  };
  struct Finished {
    Done done;
    Outcome outcome;
  };
  static Outcome Do(const Write& w);
  void Run();
  bool Forked() const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Write> queue_;                 // guarded
  std::optional<Write> current_;            // guarded: the write being made
  std::vector<Finished> finished_;          // guarded
  std::vector<std::pair<std::string, std::thread::id>> written_;  // guarded
  bool stop_ = false;                       // guarded
  pid_t owner_ = 0;                         // the process that started the worker
  std::thread worker_;
};
