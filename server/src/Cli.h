// The command line of zorvik-research-server.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace research {

inline constexpr int kDefaultPort = 8471;
inline constexpr const char* kTokenEnvironment = "ZORVIK_RESEARCH_TOKEN";
// The teacher's page's password, when no --admin-password-file is given.
inline constexpr const char* kAdminPasswordEnvironment = "ZORVIK_ADMIN_PASSWORD";

struct ServeCommand {
  std::string db;
  std::string bind = "127.0.0.1";
  int port = kDefaultPort;
  std::string token;  // empty: writes need no token
  int workers = 64;                // request threads (they wait for the commit of their record)
  int requestTimeoutSeconds = 10;  // whole request, head and body; also an idle connection
  int maxPerAddress = 64;          // open connections from one address; 0: no limit
  std::string web;    // a folder served at "/" (the game's browser build); empty: none
  std::string adminPasswordFile;   // the teacher's page's password; empty: see main
  std::string gameUrl;  // the game's address in the class QR codes; empty: the page's server
  std::vector<std::string> hosts;  // names the server is reached by, besides its address
};

struct ExportCommand {
  std::string db;
  std::string out;
  bool raw = false;  // texts exactly as stored, no guard for spreadsheets
  bool progsnap2 = false;     // the event stream in ProgSnap2's shape instead of the tables
  bool pseudonymise = false;  // names in the tables replaced by pseudonyms
  std::string keyFile;        // the pseudonyms' key; empty: ZORVIK_PSEUDONYM_KEY_FILE names it
};

// A consistent copy of a SQLite database while it is being served.
struct BackupCommand {
  std::string db;
  std::string out;
};

struct HelpCommand {};

struct CliError {
  std::string message;  // one line
};

using Command = std::variant<ServeCommand, ExportCommand, BackupCommand, HelpCommand, CliError>;

// args without the program name; envToken is the token environment variable, or null.
Command ParseCommandLine(const std::vector<std::string>& args, const char* envToken);

const char* Usage();

}  // namespace research
