#pragma once
#include <memory>

class Engine;

// The browser runs the program's frames itself, one per display refresh: the engine is handed
// over to it and RunInBrowser returns at once; the page goes on after main has returned.
int RunInBrowser(std::unique_ptr<Engine> engine);
