// The journal in a browser: the page has no threads, so the work the native build gives its
// worker is done on the main thread: the first read when the owner first asks (Loaded, Durable,
// WriteError, Flush), each write as it comes once the file is read. The order is the same: the
// file is read once and handed to the reader before any write, then the queued writes go in
// order to the page's journal store in IndexedDB (web/pre.js), one entry per write, so an
// append costs its own bytes and not the whole journal's. A write counts as durable once the
// store has committed it; one that fails there stays queued in the page and is tried again.
#include <emscripten.h>
#include <unistd.h>

#include <utility>

#include "JournalFile.h"

// The page's journal store (web/pre.js). Opening writes the file from the store (or moves a
// journal an older page kept as a whole file into it), so the read is the disk code's own.
// It answers 1 when the file came from the store and may go once read.
EM_JS(int, zorvik_journal_open, (const char* path), { return Module.zorvikJournal.open(UTF8ToString(path)) ? 1 : 0; });
EM_JS(void, zorvik_journal_write, (const char* path, int rewrite, const char* text, double ticket), {
  Module.zorvikJournal.write(UTF8ToString(path), rewrite != 0, UTF8ToString(text), ticket);
});
EM_JS(double, zorvik_journal_durable, (const char* path), { return Module.zorvikJournal.durable(UTF8ToString(path)); });
// The last failure, cut to `size` bytes (0 when the writes so far are kept).
EM_JS(int, zorvik_journal_error, (const char* path, char* out, int size), {
  var text = Module.zorvikJournal.error(UTF8ToString(path));
  if (!text) return 0;
  stringToUTF8(text, out, size);
  return 1;
});

// Nothing starts here: the reader may need the owner, which is still being built.
JournalFile::JournalFile(std::string path, Reader reader) : path_(std::move(path)), reader_(std::move(reader)) {}

JournalFile::~JournalFile() {
  stop_ = true;
  Run();
}

bool JournalFile::Loaded() const {
  const_cast<JournalFile*>(this)->Run();
  return loaded_;
}

// Once the file has been read, a write goes to the store at once; before, it waits for the read.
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
  return zorvik_journal_durable(path_.c_str()) >= static_cast<double>(ticket);
}

std::string JournalFile::WriteError() const {
  const_cast<JournalFile*>(this)->Run();
  char text[512];
  if (!zorvik_journal_error(path_.c_str(), text, sizeof text)) return "";
  return text;
}

// The store commits between frames, never inside one: waiting for it here would wait forever.
// What is flushed is every write handed to the page.
void JournalFile::Flush() { Run(); }

// Everything due: the first read, then every queued write, in order.
void JournalFile::Run() {
  if (!loaded_) {
    const bool fromStore = zorvik_journal_open(path_.c_str()) != 0;
    std::string text, error;
    ReadOnce(text, error);
    loaded_ = true;
    if (reader_) reader_(text, error);
    // The store holds the journal from here on; the file was only the way in. (A whole file
    // an older page kept stays until the store has taken it over.)
    if (fromStore) ::unlink(path_.c_str());
  }
  while (!queue_.empty()) {
    Op op = std::move(queue_.front());
    queue_.pop_front();
    zorvik_journal_write(path_.c_str(), op.rewrite ? 1 : 0, op.text.c_str(), static_cast<double>(op.ticket));
    durable_ = op.ticket;  // handed to the page; Durable() asks the store
  }
}
