#pragma once
#include <string>

// Files a browser fetches only when they are first wanted (the spoken prompts, the fonts for
// letters the main font lacks), so the page's first frame does not wait for megabytes it may
// never use. The page fetches "lazy" + path beside itself into its file system at path. Natively
// every file is already on disk. Main thread only.
namespace lazy {
enum class State { Here, Coming, Missing };
// Where the file stands; the first ask of a file not here sends for it (in the background).
State Want(const std::string& path);
// True in the build whose files may still have to come (the browser's).
bool Fetches();
}  // namespace lazy
