#pragma once
#include <memory>
#include <string>

class Engine;

// The browser runs the program's frames itself, one per display refresh: the engine is handed
// over to it and RunInBrowser returns at once; the page goes on after main has returned.
int RunInBrowser(std::unique_ptr<Engine> engine);

// Shows on the page why the game cannot start.
void ShowCannotStart(const std::string& reason);
