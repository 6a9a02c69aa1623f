// The file writer in a browser: the page has no threads, so each write is made at once on the
// main thread, as it comes (the page's copy to IndexedDB follows between frames).
#include <utility>

#include "FileWriter.h"
#include "Files.h"

FileWriter::FileWriter() = default;
FileWriter::~FileWriter() = default;

bool FileWriter::Forked() const { return false; }

void FileWriter::Replace(std::string path, std::string bytes, Done done, std::string aside) {
  Write w{std::move(path), std::move(bytes), std::move(aside), std::move(done)};
  const Outcome o = Do(w);
  written_.emplace_back(w.path, std::this_thread::get_id());
  if (written_.size() > 64) written_.erase(written_.begin());
  if (w.done) w.done(o);
}

std::optional<std::string> FileWriter::Pending(const std::string&) const { return std::nullopt; }
void FileWriter::Poll() {}
void FileWriter::Flush() {}

std::vector<std::pair<std::string, std::thread::id>> FileWriter::Written() const { return written_; }
