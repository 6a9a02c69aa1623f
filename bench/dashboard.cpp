// How fast the teacher's page answers on 10^5 level records: 2,000 children in 50 classes,
// 20,000 matches with an end record each, 100,000 level records over 90 days. Times the
// summary route (figures and JSON, as the page asks for them) for everything, one class and
// one week, then once more for one class with the page's indexes dropped.
//
// bench_dashboard SQLITE_FILE        (SQLite)
// bench_dashboard --pg               (PostgreSQL at $ZORVIK_TEST_PG, in a schema of its own)
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Auth.h"
#include "Dashboard.h"
#include "OpenStorage.h"

namespace {

// The three counts multiply up: 2000 children times 10 matches times 5 levels. Fill derives class
// groups, player ids and match ids from them by division and remainder, so changing one shifts
// which rows belong together.
constexpr int kChildren = 2000;
constexpr int kMatchesPerChild = 10;
constexpr int kLevelsPerMatch = 5;

using Exec = std::function<void(const std::string&)>;

// Takes whole months off d until the rest fits the current one; February has 29 days because 2024
// is a leap year. Day(59) leaves 28 in February and gives 2024-02-29, Day(60) gives 2024-03-01,
// and the highest value used, 89, gives 2024-03-30.
std::string Day(int d) {
  // 2024-01-01 plus d days, d < 90.
  static const int month[] = {31, 29, 31, 30};
  int m = 0;
  while (d >= month[m]) d -= month[m++];
  char buf[32];
  std::snprintf(buf, sizeof buf, "2024-%02d-%02d", m + 1, d + 1);
  return buf;
}

// Fills the tables with literal multi-row inserts, the same SQL for both databases.
void Fill(const Exec& exec) {
  // Builds one statement per 1000 rows, so the SQL text stays bounded however large n is. Each row
  // callback returns a complete parenthesised tuple, and std::min ends the last batch at n.
  const auto batches = [&](const std::string& head, int n, const std::function<std::string(int)>& row) {
    for (int from = 0; from < n; from += 1000) {
      std::string sql = head;
      for (int i = from; i < std::min(n, from + 1000); ++i) sql += (i == from ? "" : ",") + row(i);
      exec(sql);
    }
  };
  // One transaction holds all the inserts, which spares a commit per batch. Its closing text must
  // stay exactly COMMIT, because the PostgreSQL callback in main compares against it.
  exec("BEGIN");
  batches("INSERT INTO \"usuario\" (\"Publicacion\", \"Nombre\", \"Exp\", \"FechaAlta\", \"Centro\", "
          "\"ClaseNumero\", \"ClaseLetra\", \"EdadMeses\", \"Genero\", \"NecEsp\", \"UsoProg\", "
          "\"UsoDisp\", \"UsoPlat\", \"Otros\", \"received_at\") VALUES ",
          kChildren, [](int i) {
            // Forty consecutive children share a class: ten schools, each with class numbers 1 to
            // 5. Child 130 is in group 3, so School 3, class 1, which is the class the timed query
            // asks for.
            const int group = i / 40;
            return "('androidMasivo', 'Child " + std::to_string(i) + "', 51, '2024-01-01 08:00:00', "
                   "'School " + std::to_string(group % 10) + "', " + std::to_string(1 + group / 10) +
                   ", 'A_I', 72, " + std::to_string(i % 2) + ", 0, 0, 1, 0, 'NA', '2024-01-01T08:00:00Z')";
          });
  const int matches = kChildren * kMatchesPerChild;
  // Makes the tuple for match m for either table. With end set, it puts the id m + 1 in front and
  // fills AnimoPos2, which is otherwise 0; for m = 4, AnimoPre2 is 5 and AnimoPos2 is 2.
  const auto matchValues = [](int m, bool end) {
    // Ids run from 100 to 2099 and repeat every 2000 matches, giving each child ten. The insert
    // into usuario names no id column, so these match its rows only if the table numbers them from
    // 100.
    const int child = 100 + m % kChildren;
    // The minute is between 10 and 59, so it has two digits without padding.
    const std::string when = Day(m % 90) + " 10:" + std::to_string(10 + m % 50) + ":00";
    return "(" + std::string(end ? std::to_string(m + 1) + ", " : "") + "'tablet', '" + when +
           "', 1, " + std::to_string(child) + ", 0, 10, 0, " + std::to_string(1 + m % 5) + ", 0, " +
           std::to_string(end ? 1 + (m + 2) % 5 : 0) + ", 1, 2, '2024-01-01T08:00:00Z')";
  };
  // Shared by both match tables, so its order must follow the values in matchValues; the end table
  // only adds Id before it.
  const std::string matchColumns =
      "\"Dispositivo\", \"FechaHora\", \"IdUsuario1\", \"IdUsuario2\", \"Puntuacion1\", "
      "\"Puntuacion2\", \"AnimoPre1\", \"AnimoPre2\", \"AnimoPos1\", \"AnimoPos2\", \"Ganadas1\", "
      "\"Ganadas2\", \"received_at\") VALUES ";
  batches("INSERT INTO \"partida\" (" + matchColumns, matches, [&](int m) { return matchValues(m, false); });
  batches("INSERT INTO \"partida_final\" (\"Id\", " + matchColumns, matches,
          [&](int m) { return matchValues(m, true); });
  batches("INSERT INTO \"estadistica\" (\"IdPartida\", \"Nivel\", \"TiempoInicio\", \"Tiempo1\", "
          "\"Tiempo2\", \"PasosProp\", \"PasosDados\", \"PasosOptimo\", \"VectorPosiciones\", "
          "\"VectorProp\", \"VectorEjecutado\", \"VectorOptimo\", \"Ganador\", \"received_at\") VALUES ",
          matches * kLevelsPerMatch, [](int i) {
            // Five consecutive rows belong to one match and take its day, an hour later than the
            // matches start. Row 12 gives m = 2, so it points at match id 3.
            const int m = i / kLevelsPerMatch;
            return "(" + std::to_string(m + 1) + ", " + std::to_string(1 + i % 6) + ", '" +
                   Day(m % 90) + " 11:00:00', " + std::to_string(5000 + i % 7000) + ", " +
                   std::to_string(2000 + i % 3000) + ", 4, 3, 0, '[0,1,0,0,3,0,2,0,4]', "
                   "'[(derecha,3)(abajo,1)]', '[6,7,8,5]', 'NA', " + std::to_string(1 + i % 2) +
                   ", '2024-01-01T08:00:00Z')";
          });
  exec("COMMIT");
}

// Times are in milliseconds; bytes is the body size of the last answer.
struct Timing {
  double median = 0, p95 = 0, max = 0;
  std::size_t bytes = 0;
};

// Sends the same request 21 times and times only Handle, with the request built before the clock
// starts. No run is discarded as warm-up, so a slow first answer shows in max. An answer other
// than 200 throws, so an error page is never reported as a timing.
Timing Time(research::Dashboard& dashboard, const std::string& cookie, const std::string& query) {
  std::vector<double> ms;
  Timing t;
  for (int i = 0; i < 21; ++i) {
    research::Request r{"GET", "/dashboard/api/summary", "", "", ""};
    r.query = query;
    r.cookie = cookie;
    const auto start = std::chrono::steady_clock::now();
    const research::Response answer = dashboard.Handle(r);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (answer.status != 200) throw std::runtime_error("summary answered " + std::to_string(answer.status));
    t.bytes = answer.body.size();
  }
  std::sort(ms.begin(), ms.end());
  // With 21 sorted samples the median is index 10, the exact middle, and p95 is index 21 * 95 /
  // 100 = 19, the second slowest.
  t.median = ms[ms.size() / 2];
  t.p95 = ms[ms.size() * 95 / 100];
  t.max = ms.back();
  return t;
}

void Measure(const std::string& backend, const std::string& db, const Exec& exec) {
  // Opened once so that the tables exist, then released before Fill writes through the separate
  // connection behind exec.
  std::unique_ptr<research::Storage> storage = research::OpenStorage(db, research::StorageMode::CreateIfMissing);
  storage.reset();
  const auto filled = std::chrono::steady_clock::now();
  Fill(exec);
  std::fprintf(stderr, "%s: filled in %.1f s\n", backend.c_str(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - filled).count());
  // The indexed pass has to come first, since the drops are not undone. Each pass ends by
  // releasing the storage, so the indexes are dropped while it is closed.
  for (const bool indexes : {true, false}) {
    if (!indexes) {
      for (const char* name : {"usuario_class", "partida_IdUsuario1", "partida_IdUsuario2", "partida_FechaHora"}) {
        exec(std::string("DROP INDEX \"") + name + "\"");
      }
    }
    storage = research::OpenStorage(db, research::StorageMode::ExistingOnly);
    research::AdminAuth auth("bench password");
    research::Dashboard dashboard(*storage, auth, {});
    // One login serves all the cases of a pass; its token goes into the session cookie sent with
    // each request.
    const research::AdminAuth::LoginResult login = auth.Login("127.0.0.1", "bench password");
    const std::string cookie = std::string(research::kSessionCookie) + "=" + login.token;
    // The plus in School+3 is a form-encoded space. The second pass repeats the class query
    // unchanged, so its figures compare directly with the indexed ones.
    const std::vector<std::pair<std::string, std::string>> cases =
        indexes ? std::vector<std::pair<std::string, std::string>>{
                      {"all", ""},
                      {"class", "school=School+3&classNumber=1&classLetter=A_I"},
                      {"week", "from=2024-02-05&to=2024-02-11"}}
                : std::vector<std::pair<std::string, std::string>>{
                      {"class_without_indexes", "school=School+3&classNumber=1&classLetter=A_I"}};
    for (const auto& [name, query] : cases) {
      const Timing t = Time(dashboard, cookie, query);
      std::printf("RESULT backend=%s case=%s median_ms=%.2f p95_ms=%.2f max_ms=%.2f json_bytes=%zu\n",
                  backend.c_str(), name.c_str(), t.median, t.p95, t.max, t.bytes);
      std::fflush(stdout);
    }
    storage.reset();
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2 && std::string(argv[1]) == "--pg") {
      const char* base = std::getenv("ZORVIK_TEST_PG");
      if (base == nullptr || *base == '\0') throw std::runtime_error("--pg needs ZORVIK_TEST_PG");
      std::unique_ptr<PGconn, void (*)(PGconn*)> admin(PQconnectdb(base), PQfinish);
      if (PQstatus(admin.get()) != CONNECTION_OK) throw std::runtime_error("cannot reach PostgreSQL");
      // The result is cleared before throwing, which is possible because the error text is kept by
      // the connection and not by the result.
      const Exec exec = [&](const std::string& sql) {
        PGresult* r = PQexec(admin.get(), sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok) throw std::runtime_error(PQerrorMessage(admin.get()));
      };
      // Clears what an interrupted run left behind, as the drop at the end is skipped when
      // something throws.
      exec("DROP SCHEMA IF EXISTS zv_dashboard_bench CASCADE");
      exec("CREATE SCHEMA zv_dashboard_bench");
      exec("SET search_path TO zv_dashboard_bench");
      // The storage opens its own connection, which the SET above doesn't reach, so the schema
      // travels in the connection string. This needs the URI form; %3D is the encoded equals sign
      // inside the option's value.
      const std::string db = std::string(base) + (std::string(base).find('?') == std::string::npos ? "?" : "&") +
                             "options=-csearch_path%3Dzv_dashboard_bench";
      // Gathers planner statistics once the rows are committed; this time counts towards the
      // reported filling time.
      Measure("postgresql", db, [&](const std::string& sql) {
        exec(sql);
        if (sql == "COMMIT") exec("ANALYZE");
      });
      exec("DROP SCHEMA zv_dashboard_bench CASCADE");
      return 0;
    }
    if (argc != 2) throw std::runtime_error("usage: bench_dashboard SQLITE_FILE | --pg");
    const std::string file = argv[1];
    // Starts from an empty database; a file that doesn't exist yet is no error here.
    std::remove(file.c_str());
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    Measure("sqlite", file, [&](const std::string& sql) {
      char* message = nullptr;
      if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is copied first because SQLite allocated it and it must be freed before the
        // throw.
        const std::string text = message ? message : "error";
        sqlite3_free(message);
        throw std::runtime_error(text);
      }
    });
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_dashboard: %s\n", e.what());
    return 1;
  }
}
