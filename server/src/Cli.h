// The command line of zorvik-research-server.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace research {

inline constexpr int kDefaultPort = 8471;
inline constexpr const char* kTokenEnvironment = "ZORVIK_RESEARCH_TOKEN";

struct ServeCommand {
  std::string db;
  std::string bind = "127.0.0.1";
  int port = kDefaultPort;
  std::string token;  // empty: writes need no token
};

struct ExportCommand {
  std::string db;
  std::string out;
};

struct HelpCommand {};

struct CliError {
  std::string message;  // one line
};

using Command = std::variant<ServeCommand, ExportCommand, HelpCommand, CliError>;

// args without the program name; envToken is the token environment variable, or null.
Command ParseCommandLine(const std::vector<std::string>& args, const char* envToken);

const char* Usage();

}  // namespace research
