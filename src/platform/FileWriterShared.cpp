// One whole write as both file writers make it, on the worker or at once in a browser: the old
// file set aside first when asked, then the new one written atomically.
#include "FileWriter.h"
#include "Files.h"

FileWriter::Outcome FileWriter::Do(const Write& w) {
  Outcome o;
  if (!w.aside.empty() && Files::Exists(w.path)) {
    o.asideTried = w.aside;
    o.asideDone = Files::Rename(w.path, w.aside);
  }
  o.error = Files::WriteAtomic(w.path, w.bytes);
  return o;
}
