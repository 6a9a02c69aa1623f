/*
 * Turns the command line into one command value or a CliError, without opening files or printing.
 * ParseCommandLine first collects the options into a map of names and values, checked against the
 * list for the command, and only then builds the command from that map. Mistakes of form, such as
 * an unknown or repeated option, are therefore reported before a missing or wrong value. The first
 * mistake found ends the parse.
 */
#include "Cli.h"

#include <algorithm>
#include <map>
#include <optional>

namespace research {
namespace {

// Digits only, so a sign or space is refused, and at most five of them, so std::stoi cannot throw.
// 99999 passes the length test and fails the range. 0 is accepted.
std::optional<int> ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int port = std::stoi(text);
  if (port > 65535) return std::nullopt;
  return port;
}

// Six digits keep std::stoi within range and are enough for the largest maximum in use, 100000.
// Both bounds are allowed values.
std::optional<int> ParseCount(const std::string& text, int min, int max) {
  if (text.empty() || text.size() > 6 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int n = std::stoi(text);
  if (n < min || n > max) return std::nullopt;
  return n;
}

// A token goes into an HTTP header: visible ASCII, no spaces.
bool IsTokenText(const std::string& token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
    return c > 0x20 && c < 0x7F;
  });
}

}  // namespace

// Written by hand, apart from the option lists in ParseCommandLine; a new option has to be added
// in both places.
const char* Usage() {
  return "usage: zorvik-research-server serve --db DB [--bind ADDR] [--port N] [--token TOKEN]\n"
         "           [--workers N] [--request-timeout SECONDS] [--max-per-address N] [--web DIR]\n"
         "           [--admin-password-file FILE] [--game-url URL] [--host NAME[,NAME...]]\n"
         "       zorvik-research-server export --db DB --out DIR [--raw]\n"
         "           [--pseudonymise [--pseudonym-key FILE]] | --progsnap2\n"
         "       zorvik-research-server backup --db DB --out FILE\n"
         "DB is a SQLite file, or a PostgreSQL connection string postgresql://...\n";
}

// args holds the words after the program's name, the command first. envToken may be null, and is
// used only by serve when --token is absent.
Command ParseCommandLine(const std::vector<std::string>& args, const char* envToken) {
  if (args.empty()) return CliError{"missing command (serve, export or backup)"};
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") return HelpCommand{};
  if (command != "serve" && command != "export" && command != "backup") {
    return CliError{"unknown command '" + command + "' (expected serve, export or backup)"};
  }
  const bool serve = command == "serve";
  const std::vector<std::string> allowed =
      serve ? std::vector<std::string>{"--db", "--bind", "--port", "--token", "--workers",
                                       "--request-timeout", "--max-per-address", "--web",
                                       "--admin-password-file", "--game-url", "--host"}
      : command == "backup"
          ? std::vector<std::string>{"--db", "--out"}
          : std::vector<std::string>{"--db", "--out", "--raw", "--progsnap2", "--pseudonymise",
                                     "--pseudonym-key"};

  std::map<std::string, std::string> given;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "--help" || name == "-h") return HelpCommand{};
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return CliError{"unknown option '" + name + "' for " + command};
    }
    // These are switches. They get an empty value so that they are not taken to lack one below,
    // and later only their presence in the map counts.
    if (name == "--raw" || name == "--progsnap2" || name == "--pseudonymise") {
      if (value) return CliError{name + " takes no value"};
      value = "";
    }
    if (!value) {
      if (i + 1 >= args.size()) return CliError{"option " + name + " needs a value"};
      // Takes the next word whatever it looks like, and moves i past it: "--db --port" makes
      // "--port" the database name. The form with an equals sign does not come here.
      value = args[++i];
    }
    if (given.count(name)) return CliError{"option " + name + " given twice"};
    given[name] = *value;
  }

  // count is asked before the brackets because operator[] on a map adds a missing key with an
  // empty value, after which count would report it as given.
  if (!given.count("--db") || given["--db"].empty()) {
    return CliError{"--db is required (a SQLite file or postgresql://...)"};
  }
  if (command == "backup") {
    if (!given.count("--out") || given["--out"].empty()) return CliError{"--out FILE is required"};
    return BackupCommand{given["--db"], given["--out"]};
  }
  if (!serve) {
    if (!given.count("--out") || given["--out"].empty()) return CliError{"--out DIR is required"};
    ExportCommand cmd;
    cmd.db = given["--db"];
    cmd.out = given["--out"];
    cmd.raw = given.count("--raw") > 0;
    cmd.progsnap2 = given.count("--progsnap2") > 0;
    cmd.pseudonymise = given.count("--pseudonymise") > 0;
    // An empty file name is refused here, because a key option that was given but left empty would
    // look the same as one not given.
    if (given.count("--pseudonym-key")) {
      cmd.keyFile = given["--pseudonym-key"];
      if (cmd.keyFile.empty()) return CliError{"--pseudonym-key needs a file"};
      if (!cmd.pseudonymise) return CliError{"--pseudonym-key goes with --pseudonymise"};
    }
    if (cmd.progsnap2 && (cmd.raw || cmd.pseudonymise)) {
      return CliError{"--progsnap2 writes the events, which hold no names; it takes no --raw or --pseudonymise"};
    }
    return cmd;
  }

  ServeCommand cmd;
  cmd.db = given["--db"];
  if (given.count("--bind")) {
    cmd.bind = given["--bind"];
    if (cmd.bind.empty()) return CliError{"--bind needs an address"};
  }
  if (given.count("--port")) {
    const std::optional<int> port = ParsePort(given["--port"]);
    if (!port) return CliError{"--port must be a number from 0 to 65535"};
    cmd.port = *port;
  }
  // Each row ties an option to the field it fills and its allowed range. A field whose option is
  // absent keeps the default from ServeCommand. Only --max-per-address may be 0.
  const struct {
    const char* name;
    int* target;
    int min, max;
  } counts[] = {{"--workers", &cmd.workers, 1, 1024},
                {"--request-timeout", &cmd.requestTimeoutSeconds, 1, 3600},
                {"--max-per-address", &cmd.maxPerAddress, 0, 100000}};
  for (const auto& c : counts) {
    if (!given.count(c.name)) continue;
    const std::optional<int> n = ParseCount(given[c.name], c.min, c.max);
    if (!n) {
      return CliError{std::string(c.name) + " must be a number from " + std::to_string(c.min) +
                      " to " + std::to_string(c.max)};
    }
    *c.target = *n;
  }
  if (given.count("--web")) {
    cmd.web = given["--web"];
    if (cmd.web.empty()) return CliError{"--web needs a folder"};
  }
  if (given.count("--admin-password-file")) {
    cmd.adminPasswordFile = given["--admin-password-file"];
    if (cmd.adminPasswordFile.empty()) return CliError{"--admin-password-file needs a file"};
  }
  if (given.count("--game-url")) {
    cmd.gameUrl = given["--game-url"];
    const bool web = cmd.gameUrl.starts_with("http://") || cmd.gameUrl.starts_with("https://");
    if (!web || !IsTokenText(cmd.gameUrl) || cmd.gameUrl.find_first_of("\"\\<>") != std::string::npos ||
        cmd.gameUrl.size() > 400) {
      return CliError{"--game-url must be an http:// or https:// address"};
    }
  }
  if (given.count("--host")) {
    const std::string& list = given["--host"];
    // Runs while start is at most the size, so that an empty last name is seen and refused: "a,"
    // gives "a" and then an empty one. For "a,b" start goes 0, 2, 4 and the loop ends.
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      const std::string name = list.substr(start, end - start);
      const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
      });
      if (!plain) return CliError{"--host takes host names separated by commas"};
      cmd.hosts.push_back(name);
      start = end + 1;
    }
  }
  // The option wins over the environment variable. An empty --token is an error, while an empty
  // variable counts as not set and leaves the token at its default.
  if (given.count("--token")) {
    cmd.token = given["--token"];
    if (!IsTokenText(cmd.token)) return CliError{"--token must be visible ASCII without spaces"};
  } else if (envToken != nullptr && *envToken != '\0') {
    cmd.token = envToken;
    if (!IsTokenText(cmd.token)) {
      return CliError{std::string(kTokenEnvironment) + " must be visible ASCII without spaces"};
    }
  }
  return cmd;
}

}  // namespace research
