#pragma once
#include <string>

// The research address every test gives the game unless it starts a server of its own: a
// loopback port this process holds bound for its whole run and never listens on, so every
// request to it is refused and no test ever writes into a server it did not start (the build's
// own address is the one a teacher's real server listens on). Set before the first test runs;
// the headless fixture sets it again before and after every test.
const std::string& NoResearchServer();
