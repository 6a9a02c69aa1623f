#include "FileWriter.h"

#include <unistd.h>

#include <utility>

#include "Files.h"

namespace {
// The writes Written() remembers, the newest.
constexpr size_t kWrittenKept = 64;
}  // namespace

FileWriter::FileWriter() = default;

FileWriter::~FileWriter() {
  if (Forked()) {
    worker_.detach();  // the worker belongs to the process this one was copied from
    return;
  }
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }
  Poll();
}

bool FileWriter::Forked() const { return worker_.joinable() && ::getpid() != owner_; }

void FileWriter::Replace(std::string path, std::string bytes, Done done, std::string aside) {
  Write w{std::move(path), std::move(bytes), std::move(aside), std::move(done)};
  if (Forked()) {
    // No worker here, and the queue's lock may have been held by it when the copy was made.
    const Outcome o = Do(w);
    if (w.done) w.done(o);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A queued write to the same file is left out: this one, newer, takes its place at the end.
    // One that sets a file aside keeps its place, and so does every one before this kind.
    if (w.aside.empty())
      for (auto it = queue_.begin(); it != queue_.end();)
        it = it->path == w.path && it->aside.empty() ? queue_.erase(it) : it + 1;
    queue_.push_back(std::move(w));
    if (!worker_.joinable()) {
      owner_ = ::getpid();
      worker_ = std::thread([this] { Run(); });
    }
  }
  wake_.notify_all();
}

std::optional<std::string> FileWriter::Pending(const std::string& path) const {
  if (Forked()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
    if (it->path == path) return it->bytes;
  if (current_ && current_->path == path) return current_->bytes;
  return std::nullopt;
}

void FileWriter::Poll() {
  if (Forked()) return;
  std::vector<Finished> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished.swap(finished_);
  }
  for (Finished& f : finished)
    if (f.done) f.done(f.outcome);
}

void FileWriter::Flush() {
  if (Forked()) return;
  if (worker_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !current_; });
  }
  Poll();
}

std::vector<std::pair<std::string, std::thread::id>> FileWriter::Written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

void FileWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, with every write done
    current_ = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Outcome o = Do(*current_);
    lock.lock();
    written_.emplace_back(current_->path, std::this_thread::get_id());
    if (written_.size() > kWrittenKept) written_.erase(written_.begin());
    finished_.push_back({std::move(current_->done), std::move(o)});
    current_.reset();
    if (queue_.empty()) idle_.notify_all();
  }
}
