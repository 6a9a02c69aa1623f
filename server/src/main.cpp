// zorvik-research-server: keeps the research records the game sends, and exports them.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "Auth.h"
#include "Backup.h"
#include "Cli.h"
#include "CsvExport.h"
#include "Dashboard.h"
#include "Handler.h"
#include "HttpServer.h"
#include "OpenStorage.h"
#include "ProgSnap2Export.h"
#include "Pseudonyms.h"

namespace {

// Runs one of three jobs chosen on the command line: serving records over HTTP, exporting them, or
// copying the database. main parses the arguments into a variant and hands it to the matching
// function, whose return value becomes the exit status; exceptions thrown there end in main's
// catch as a line on stderr. Serving builds storage, dashboard, handler and server as locals that
// refer to those made before them, so the order of declaration keeps each alive as long as it is
// needed. The log function is handed to these parts and may be called by several threads at once.
void Log(std::string_view line) {
  static std::mutex logMutex;  // request threads log at the same time
  const std::string stamp = research::UtcNow();
  // The time is taken before the lock, so two threads may log slightly out of time order; the lock
  // only keeps their lines from mixing.
  std::lock_guard lock(logMutex);
  std::cerr << stamp << ' ' << line << '\n' << std::flush;
}

// The teacher's page's password: the first line of the file, or the environment variable;
// empty when neither is given (the page is then off). Throws std::invalid_argument.
std::string AdminPassword(const research::ServeCommand& cmd) {
  std::string password;
  // A named file wins: the environment variable is then neither read nor removed.
  if (!cmd.adminPasswordFile.empty()) {
    struct stat st {};
    // S_IROTH is the read bit for others, so mode 0644 is refused while 0600 and 0640 pass. A stat
    // that fails is left to the opening below, which reports it.
    if (::stat(cmd.adminPasswordFile.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0) {
      throw std::invalid_argument("--admin-password-file " + cmd.adminPasswordFile +
                                  " is readable by every user; make it private (chmod 600) first");
    }
    std::ifstream in(cmd.adminPasswordFile, std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read --admin-password-file " + cmd.adminPasswordFile);
    std::getline(in, password);
    // getline drops only the newline; the carriage return of a CRLF file would otherwise count as
    // part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    // An empty first line is an error, whereas an empty environment variable only leaves the page
    // off.
    if (password.empty()) throw std::invalid_argument("--admin-password-file holds no password");
  } else if (const char* env = std::getenv(research::kAdminPasswordEnvironment)) {
    // Copied before unsetenv, after which the pointer from getenv may no longer be used.
    password = env;
    // Not handed on to anything this process might start.
    unsetenv(research::kAdminPasswordEnvironment);
    if (password.empty()) return password;
  } else {
    return password;
  }
  if (password.size() < research::kMinPasswordBytes) {
    throw std::invalid_argument("the admin password must have at least " +
                                std::to_string(research::kMinPasswordBytes) + " characters");
  }
  return password;
}

int Serve(const research::ServeCommand& cmd) {
  std::unique_ptr<research::AdminAuth> auth;
  try {
    std::string password = AdminPassword(cmd);
    // Without a password auth stays null, and that null is what turns the dashboard off below.
    if (!password.empty()) auth = std::make_unique<research::AdminAuth>(password);
    std::fill(password.begin(), password.end(), '\0');
  } catch (const std::invalid_argument& e) {
    std::cerr << "zorvik-research-server: " << e.what() << "\n";
    return 2;
  }

  // Signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Must come before the storage and the server are made: a thread started earlier would keep
  // these signals unblocked, and one delivered there would end the process at once instead of
  // through the orderly stop.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::unique_ptr<research::Storage> storage =
      research::OpenStorage(cmd.db, research::StorageMode::CreateIfMissing);
  std::unique_ptr<research::Dashboard> dashboard;
  research::RequestHandler::Options options{cmd.token, nullptr, Log};
  if (auth) {
    dashboard = std::make_unique<research::Dashboard>(*storage, *auth, research::Dashboard::Options{
        research::kChartJsFile, Log, cmd.gameUrl});
    // Holds the local pointer by reference, so dashboard must outlive the handler and the server;
    // declared before both, it is destroyed after them.
    options.dashboard = [&dashboard](const research::Request& r) { return dashboard->Handle(r); };
  } else {
    Log("no admin password given: the teacher's page at /dashboard is off");
  }
  research::RequestHandler handler(*storage, options);
  research::HttpServer::Limits limits;
  limits.workers = cmd.workers;
  limits.requestTimeout = std::chrono::seconds(cmd.requestTimeoutSeconds);
  limits.maxPerAddress = cmd.maxPerAddress;
  limits.hosts = cmd.hosts;
  research::HttpServer server(handler, Log, limits);
  if (!cmd.web.empty() && !server.ServeFolder(cmd.web)) {
    std::cerr << "zorvik-research-server: --web " << cmd.web << " is not a folder\n";
    return 1;
  }
  const int port = server.Bind(cmd.bind, cmd.port);
  // errno is read straight after Bind, since any other call in between might change it.
  if (port < 0) {
    if (errno == EADDRINUSE) {
      std::cerr << "zorvik-research-server: port " << cmd.port << " on " << cmd.bind
                << " is taken by another program: stop it, or choose another --port\n";
    } else {
      std::cerr << "zorvik-research-server: cannot listen on " << cmd.bind << ":" << cmd.port
                << " (" << std::strerror(errno) << ")\n";
    }
    return 1;
  }
  // An IPv6 address has colons of its own and goes in brackets: ::1 with port 8080 is printed as
  // [::1]:8080.
  const bool v6 = cmd.bind.find(':') != std::string::npos;
  // Prints the port Bind returned, not the one asked for: with --port 0 they differ, and a program
  // that started the server learns the port from this line. endl flushes it through a pipe at
  // once.
  std::cout << "listening on " << (v6 ? "[" : "") << cmd.bind << (v6 ? "]" : "") << ":" << port
            << std::endl;

  std::atomic<bool> failed{false};
  std::thread serving([&] {
    if (!server.Run()) failed = true;
    // Wake the main thread also when serving ended by itself.
    kill(getpid(), SIGTERM);
  });
  int signal = 0;
  // The signals are blocked, so one sent before this call stays pending and is taken here; serving
  // that ends very early still wakes the main thread.
  sigwait(&signals, &signal);
  // Stop comes before join, which waits for Run to return; after the join, failed has its final
  // value.
  server.Stop();
  serving.join();
  if (failed) {
    std::cerr << "zorvik-research-server: serving failed\n";
    return 1;
  }
  Log("stopped");
  return 0;
}

int Export(const research::ExportCommand& cmd) {
  std::string keyFile = cmd.keyFile;
  if (cmd.pseudonymise && keyFile.empty()) {
    const char* env = std::getenv(research::kPseudonymKeyEnvironment);
    // The variable holds the path of the key file, not the key itself, and counts only when no
    // file was named.
    keyFile = env ? env : "";
    if (keyFile.empty()) {
      std::cerr << "zorvik-research-server: --pseudonymise needs --pseudonym-key FILE or "
                << research::kPseudonymKeyEnvironment << "\n";
      return 2;
    }
  }
  const std::unique_ptr<research::Storage> storage =
      research::OpenStorage(cmd.db, research::StorageMode::ExistingOnly);
  std::unique_ptr<research::Storage> view;
  if (cmd.pseudonymise) view = research::PseudonymisedView(*storage, research::ReadPseudonymKey(keyFile));
  const std::vector<research::ExportedFile> files =
      cmd.progsnap2 ? research::ExportProgSnap2(*storage, cmd.out)
                    : research::ExportCsv(view ? *view : *storage, cmd.out,
                                          cmd.raw ? research::CsvStyle::Raw : research::CsvStyle::Spreadsheet);
  for (const research::ExportedFile& file : files) {
    std::cout << "wrote " << file.path.string() << " (" << file.rows << (file.rows == 1 ? " row)\n" : " rows)\n");
  }
  return 0;
}

// A SQLite database is copied by SQLite's online backup; a PostgreSQL database has its own tool.
int Backup(const research::BackupCommand& cmd) {
  // The message leaves out cmd.db, because a connection string can carry a user name and password.
  if (research::IsPostgresConnection(cmd.db)) {
    std::cerr << "zorvik-research-server: backup copies a SQLite file; back up a PostgreSQL "
                 "database with pg_dump (see server/README.md)\n";
    return 2;
  }
  const auto tables = research::BackupSqlite(cmd.db, cmd.out);
  std::cout << "backed up " << cmd.db << " to " << cmd.out << ":";
  // Builds a list such as "a 2 rows, b 1 row": the first entry follows a space, the later ones a
  // comma.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    std::cout << (i ? ", " : " ") << tables[i].first << " " << tables[i].second
              << (tables[i].second == 1 ? " row" : " rows");
  }
  std::cout << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Large buffers (a file of the page, read for a reply) go back to the system when freed: with
  // glibc's moving threshold each worker would keep the last few megabytes it freed.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const research::Command command =
      research::ParseCommandLine(args, std::getenv(research::kTokenEnvironment));
  try {
    if (const auto* error = std::get_if<research::CliError>(&command)) {
      std::cerr << "zorvik-research-server: " << error->message << "\n";
      return 2;
    }
    if (std::holds_alternative<research::HelpCommand>(command)) {
      std::cout << research::Usage();
      return 0;
    }
    if (const auto* serve = std::get_if<research::ServeCommand>(&command)) return Serve(*serve);
    if (const auto* backup = std::get_if<research::BackupCommand>(&command)) return Backup(*backup);
    // Errors, help, serve and backup are ruled out by now. A new kind of command without its own
    // branch would make std::get throw, and the catch below would report it.
    return Export(std::get<research::ExportCommand>(command));
  } catch (const std::exception& e) {
    std::cerr << "zorvik-research-server: " << e.what() << "\n";
    return 1;
  }
}
