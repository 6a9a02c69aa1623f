#pragma once
// The browser keeps the data folder in IndexedDB: the page mounts it and reads it back before
// the program starts, and every whole write asks for it to be copied back out. Copies run one at
// a time; a request made while one runs is served by one more copy when it ends.
namespace web_storage {
// Asks for the data folder to be copied to IndexedDB.
void Persist();
// True while a copy asked for has not finished (what was written is not yet kept).
bool Pending();
}  // namespace web_storage
