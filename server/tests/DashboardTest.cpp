// The teacher's page: its figures from seeded records in both stores, the filters, the CSV of
// the selection, the indexes, and that nothing of it is readable without the login.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <thread>
#include <variant>

#include "Auth.h"
#include "Cli.h"
#include "Dashboard.h"
#include "DashboardData.h"
#include "Form.h"
#include "Handler.h"
#include "TestBackends.h"

namespace research {
namespace {

using testing::Fields;
using testing::With;

Values ValuesOf(const RecordLayout& record, const Fields& fields) {
  FormResult form = ReadForm(record, testing::Encode(fields));
  if (!form.ok) throw std::runtime_error(form.error);
  return form.values;
}

struct Seed {
  Storage& storage;

  int32_t Child(const std::string& name, const std::string& school, int number,
                const std::string& letter) {
    Fields f = testing::PlayerFields();
    f = With(With(With(With(f, "Nombre", name), "Centro", school), "ClaseNumero",
                  std::to_string(number)), "ClaseLetra", letter);
    return storage.Insert(PlayerRecord(), ValuesOf(PlayerRecord(), f), "2024-03-01T08:00:00Z");
  }
  int32_t Match(int32_t p1, int32_t p2, const std::string& when, int pre1, int pre2) {
    Fields f = testing::MatchFields(p2);
    f = With(With(With(With(f, "IdUsuario1", std::to_string(p1)), "FechaHora", when),
                  "AnimoPre1", std::to_string(pre1)), "AnimoPre2", std::to_string(pre2));
    return storage.Insert(MatchRecord(), ValuesOf(MatchRecord(), f), "2024-03-01T08:00:00Z");
  }
  void End(int32_t match, int32_t p2, int post1, int post2) {
    Fields f = testing::MatchFinalFields(match, p2);
    f = With(With(f, "AnimoPos1", std::to_string(post1)), "AnimoPos2", std::to_string(post2));
    storage.Insert(MatchFinalRecord(), ValuesOf(MatchFinalRecord(), f), "2024-03-01T08:00:00Z");
  }
  void Level(int32_t match, int level, const std::string& when, int t1, int t2, int proposed,
             int taken, int winner) {
    Fields f = testing::LevelFields(match);
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"Nivel", std::to_string(level)},
                                                          {"TiempoInicio", when},
                                                          {"Tiempo1", std::to_string(t1)},
                                                          {"Tiempo2", std::to_string(t2)},
                                                          {"PasosProp", std::to_string(proposed)},
                                                          {"PasosDados", std::to_string(taken)},
                                                          {"Ganador", std::to_string(winner)}}) {
      f = With(f, name, value);
    }
    storage.Insert(LevelRecord(), ValuesOf(LevelRecord(), f), "2024-03-01T08:00:00Z");
  }
};

// Class 2 A_I of CEIP Sol (Ana, Ben, Cruz), one child of another class and one of another
// school; one-player matches (player 1 is the game, number 1) and one two-player match.
struct SeededClass {
  int32_t ana, ben, cruz, dani, eva;
  explicit SeededClass(Storage& storage) {
    Seed s{storage};
    ana = s.Child("Ana", "CEIP Sol", 2, "A_I");
    ben = s.Child("Ben", "CEIP Sol", 2, "A_I");
    cruz = s.Child("Cruz", "CEIP Sol", 2, "A_I");
    dani = s.Child("Dani", "CEIP Sol", 3, "B_P");
    eva = s.Child("=Eva", "CEIP Mar", 2, "A_I");

    const int32_t m1 = s.Match(1, ana, "2024-03-04 10:00:00", 0, 3);
    s.Level(m1, 1, "2024-03-04 10:01:00", 1000, 500, 3, 2, 1);
    s.Level(m1, 1, "2024-03-04 10:03:00", 2000, 1000, 4, 4, 2);
    s.Level(m1, 2, "2024-03-04 10:05:00", 3000, 1000, 5, 5, 2);
    s.End(m1, ana, 0, 4);

    const int32_t m2 = s.Match(1, ben, "2024-03-05 10:00:00", 0, 2);
    s.Level(m2, 1, "2024-03-05 10:01:00", 1000, 1000, 2, 2, 1);
    s.Level(m2, 1, "2024-03-05 10:02:00", 1000, 1000, 2, 2, 1);
    s.Level(m2, 1, "2024-03-05 10:03:00", 1000, 1000, 2, 2, 2);
    s.Level(m2, 2, "2024-03-05 10:04:00", 1000, 1000, 2, 2, 1);

    const int32_t m3 = s.Match(1, cruz, "2024-03-05 11:00:00", 0, 5);
    s.Level(m3, 1, "2024-03-05 11:01:00", 4000, 2000, 6, 3, 1);
    s.End(m3, cruz, 0, 1);
    s.End(m3, cruz, 0, 0);  // a later record without a mood keeps the one given

    const int32_t m4 = s.Match(1, dani, "2024-03-06 09:00:00", 0, 4);
    s.Level(m4, 1, "2024-03-06 09:01:00", 1000, 1000, 1, 1, 2);

    const int32_t m5 = s.Match(1, eva, "2024-03-07 09:00:00", 0, 1);
    s.Level(m5, 3, "2024-03-07 09:01:00", 1000, 1000, 1, 1, 2);

    const int32_t m6 = s.Match(ana, ben, "2024-03-06 12:00:00", 4, 4);
    s.Level(m6, 3, "2024-03-06 12:01:00", 1000, 1000, 1, 1, 1);  // Ana, player 1, wins
    s.Level(m6, 3, "2024-03-06 12:02:00", 1000, 1000, 1, 1, 2);  // Ben passes level 3

    s.Level(0, 1, "2024-03-06 12:03:00", 1000, 1000, 1, 1, 2);  // sent before the match reply
  }
};

const ChildSummary& ChildOf(const DashboardData& d, int32_t id) {
  for (const ChildSummary& c : d.children) {
    if (c.id == id) return c;
  }
  throw std::runtime_error("child not shown");
}

const LevelSummary& LevelOf(const DashboardData& d, int32_t level) {
  for (const LevelSummary& l : d.levels) {
    if (l.level == level) return l;
  }
  throw std::runtime_error("level not shown");
}

DashboardFilter ClassFilter() {
  DashboardFilter f;
  f.school = "CEIP Sol";
  f.classNumber = 2;
  f.classLetter = "A_I";
  return f;
}

class DashboardDataTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    storage_ = db_->Open();
    seed_.emplace(*storage_);
  }
  std::unique_ptr<testing::TestDb> db_;
  std::unique_ptr<Storage> storage_;
  std::optional<SeededClass> seed_;
};

TEST_P(DashboardDataTest, FiguresOfAClassPerChildAndPerLevel) {
  const DashboardData d = ComputeDashboard(*storage_, ClassFilter());
  ASSERT_EQ(d.children.size(), 3u);
  EXPECT_EQ(d.matches, 4);
  EXPECT_EQ(d.runs.attempts, 10);

  const ChildSummary& ana = ChildOf(d, seed_->ana);
  EXPECT_EQ(ana.matches, 2) << "her own match and the two-player one";
  EXPECT_EQ(ana.runs.attempts, 3);
  EXPECT_EQ(ana.LevelsTried(), 2);
  EXPECT_EQ(ana.LevelsPassed(), 2);
  EXPECT_EQ(ana.levels.at(1).attemptsToFirstPass, 2);
  EXPECT_EQ(ana.levels.at(2).attemptsToFirstPass, 1);
  EXPECT_EQ(ana.wins, 3) << "two runs of her own, one as player 1";
  EXPECT_EQ(ana.runs.phase1Ms + ana.runs.phase2Ms, 8500);
  EXPECT_EQ(ana.runs.stepsProposed, 12);
  EXPECT_EQ(ana.runs.stepsTaken, 11);
  EXPECT_EQ(ana.moods.beforeCount, 2);
  EXPECT_EQ(ana.moods.beforeSum, 7);
  EXPECT_EQ(ana.moods.afterCount, 1);
  EXPECT_EQ(ana.moods.afterSum, 4);

  const ChildSummary& ben = ChildOf(d, seed_->ben);
  EXPECT_EQ(ben.matches, 2);
  EXPECT_EQ(ben.runs.attempts, 6);
  EXPECT_EQ(ben.LevelsTried(), 3);
  EXPECT_EQ(ben.LevelsPassed(), 2);
  EXPECT_EQ(ben.levels.at(1).attemptsToFirstPass, 3);
  EXPECT_EQ(ben.levels.at(2).attemptsToFirstPass, 0) << "tried, not passed";
  EXPECT_EQ(ben.levels.at(3).attemptsToFirstPass, 2);
  EXPECT_EQ(ben.wins, 2);
  EXPECT_EQ(ben.moods.afterCount, 0);

  const ChildSummary& cruz = ChildOf(d, seed_->cruz);
  EXPECT_EQ(cruz.LevelsPassed(), 0);
  EXPECT_EQ(cruz.wins, 0);
  EXPECT_EQ(cruz.moods.afterSum, 1) << "the last mood given counts, a later 0 does not";

  const LevelSummary& l1 = LevelOf(d, 1);
  EXPECT_EQ(l1.childrenTried, 3);
  EXPECT_EQ(l1.childrenPassed, 2);
  EXPECT_EQ(l1.attemptsToPassSum, 5);
  EXPECT_EQ(l1.runs.attempts, 6);
  EXPECT_EQ(LevelOf(d, 2).childrenPassed, 1);
  EXPECT_EQ(LevelOf(d, 3).childrenTried, 1);
  EXPECT_EQ(LevelOf(d, 3).attemptsToPassSum, 2);

  ASSERT_EQ(d.groups.size(), 1u);
  EXPECT_EQ(d.groups[0].children, 3);
  EXPECT_EQ(d.groups[0].matches, 4) << "the two-player match counts once for the class";
  std::vector<std::string> days;
  for (const DaySummary& day : d.days) days.push_back(day.day);
  EXPECT_EQ(days, (std::vector<std::string>{"2024-03-04", "2024-03-05", "2024-03-06"}));
  EXPECT_EQ(d.days[0].firstPasses, 2);
  EXPECT_EQ(d.moodsBefore.at(4), 2);
  EXPECT_EQ(d.classes.size(), 3u) << "every class stays in the menus";

  const std::string json = DashboardJson(d, ClassFilter());
  EXPECT_NE(json.find("\"name\":\"Ana\""), std::string::npos);
  EXPECT_NE(json.find("\"attemptsToPass\":2.50"), std::string::npos) << json;
}

// A device's local times go back an hour at the change to winter time (and further when its
// clock is set back): attempts count in the order the records arrived, not by their times.
TEST_P(DashboardDataTest, AttemptsCountInTheOrderTheyArrivedWhenTheLocalTimeGoesBack) {
  Seed s{*storage_};
  const int32_t fay = s.Child("Fay", "CEIP Luna", 1, "A_I");
  const int32_t m = s.Match(1, fay, "2026-10-25 02:40:00", 0, 3);
  s.Level(m, 1, "2026-10-25 02:45:00", 1000, 1000, 2, 2, 1);
  s.Level(m, 1, "2026-10-25 02:55:00", 1000, 1000, 2, 2, 1);
  s.Level(m, 1, "2026-10-25 02:05:00", 1000, 1000, 2, 2, 2);  // an hour later, local time back
  DashboardFilter f;
  f.school = "CEIP Luna";
  const DashboardData d = ComputeDashboard(*storage_, f);
  EXPECT_EQ(ChildOf(d, fay).levels.at(1).attemptsToFirstPass, 3);
  EXPECT_EQ(LevelOf(d, 1).attemptsToPassSum, 3);
  ASSERT_EQ(d.days.size(), 1u);
  EXPECT_EQ(d.days[0].firstPasses, 1);
}

TEST_P(DashboardDataTest, FiltersBySchoolClassAndDates) {
  struct Case {
    const char* what;
    DashboardFilter filter;
    std::size_t children;
    int matches, attempts;
  };
  DashboardFilter days;
  days.from = "2024-03-05";
  days.to = "2024-03-05";
  DashboardFilter school;
  school.school = "CEIP Mar";
  DashboardFilter otherClass = ClassFilter();
  otherClass.classNumber = 3;
  otherClass.classLetter = "B_P";
  DashboardFilter classAndDay = ClassFilter();
  classAndDay.from = "2024-03-06";
  DashboardFilter nobody;
  nobody.school = "CEIP Sol' OR '1'='1";
  for (const Case& c : std::vector<Case>{{"everything", {}, 5, 6, 12},
                                         {"one day", days, 5, 2, 5},
                                         {"one school", school, 1, 1, 1},
                                         {"another class", otherClass, 1, 1, 1},
                                         {"class from a day on", classAndDay, 3, 1, 2},
                                         {"a quote is only a value", nobody, 0, 0, 0}}) {
    const DashboardData d = ComputeDashboard(*storage_, c.filter);
    EXPECT_EQ(d.children.size(), c.children) << c.what;
    EXPECT_EQ(d.matches, c.matches) << c.what;
    EXPECT_EQ(d.runs.attempts, c.attempts) << c.what;
  }
}

TEST_P(DashboardDataTest, SchoolsSumTheirClassesAndCountAMatchOnce) {
  const DashboardData d = ComputeDashboard(*storage_, {});
  ASSERT_EQ(d.schools.size(), 2u);
  const GroupSummary& mar = d.schools[0];
  const GroupSummary& sol = d.schools[1];
  EXPECT_EQ(mar.school, "CEIP Mar");
  EXPECT_EQ(mar.children, 1);
  EXPECT_EQ(sol.children, 4);
  EXPECT_EQ(sol.matches, 5) << "Ana's and Ben's match together counts once";
  EXPECT_EQ(sol.runs.attempts, 11);
  EXPECT_EQ(sol.runs.passes, 5) << "runs the ant's player won; Ana's win as player 1 is not one";
  EXPECT_EQ(d.groups.size(), 3u);
}

TEST_P(DashboardDataTest, CsvOfTheSelectionIsSafeForSpreadsheets) {
  DashboardFilter mar;
  mar.school = "CEIP Mar";
  const std::optional<std::string> players = SelectionCsv(*storage_, mar, "usuario", CsvStyle::Spreadsheet);
  ASSERT_TRUE(players);
  EXPECT_EQ(std::count(players->begin(), players->end(), '\n'), 2) << *players;
  EXPECT_NE(players->find(",'=Eva,"), std::string::npos) << *players;
  EXPECT_TRUE(players->starts_with("Id,Publicacion,Nombre,"));

  const std::optional<std::string> levels =
      SelectionCsv(*storage_, ClassFilter(), "estadistica", CsvStyle::Spreadsheet);
  ASSERT_TRUE(levels);
  EXPECT_EQ(std::count(levels->begin(), levels->end(), '\n'), 11) << "header and the class's 10";
  const std::optional<std::string> ends =
      SelectionCsv(*storage_, ClassFilter(), "partida_final", CsvStyle::Spreadsheet);
  EXPECT_EQ(std::count(ends->begin(), ends->end(), '\n'), 4);
  EXPECT_FALSE(SelectionCsv(*storage_, {}, "sqlite_master", CsvStyle::Spreadsheet));
}

TEST_P(DashboardDataTest, TheEventLogOfTheSelectionComesInProgSnap2sShape) {
  // One event of Eva's (CEIP Mar) and two of Ana's (the class), on two days; then a match of
  // the two: one act of each, and one of the pair as a whole (no child acted).
  auto event = [&](int32_t one, int32_t two, int32_t player, int orden, const std::string& when) {
    Values v;
    for (const FieldLayout& f : EventRecord().fields) {
      std::string text = f.name == "FechaHora" ? when : f.name == "Sesion" ? "s" + std::to_string(one) + "." + std::to_string(two) : "";
      if (f.name == "Programa") text = "flechas=derecha";
      if (f.name == "Tipo") text = "File.Edit";
      if (f.name == "Detalle") text = "Insert";
      int32_t n = f.name == "IdUsuario1" ? one : f.name == "IdUsuario2" ? two : f.name == "Orden" ? orden : 0;
      if (f.name == "Jugador") n = player;
      if (f.kind == FieldKind::Integer) v.emplace_back(n);
      else v.emplace_back(text);
    }
    storage_->Store(EventRecord(), v, "2024-03-08 10:00:00", "");
  };
  event(1, seed_->eva, 2, 1, "2024-03-05T10:00:00.000");
  event(1, seed_->ana, 2, 1, "2024-03-05T11:00:00.000");
  event(1, seed_->ana, 2, 2, "2024-03-07T11:00:00.000");
  event(seed_->eva, seed_->ana, 1, 1, "2024-03-05T12:00:00.000");
  event(seed_->eva, seed_->ana, 2, 2, "2024-03-05T12:00:01.000");
  event(seed_->eva, seed_->ana, 0, 3, "2024-03-05T12:00:02.000");
  auto rows = [](const std::optional<std::string>& csv) {
    return csv ? std::count(csv->begin(), csv->end(), '\n') - 1 : -1;
  };
  EXPECT_EQ(rows(SelectionProgSnap2(*storage_, {}, "MainTable.csv")), 6);
  const std::optional<std::string> ofClass = SelectionProgSnap2(*storage_, ClassFilter(), "MainTable.csv");
  EXPECT_EQ(rows(ofClass), 4) << "Ana's own three and the pair's, not Eva's own";
  EXPECT_EQ(ofClass->find("," + std::to_string(seed_->eva) + ",Zorvik"), std::string::npos) << *ofClass;
  DashboardFilter day = ClassFilter();
  day.from = day.to = "2024-03-07";
  const std::optional<std::string> one = SelectionProgSnap2(*storage_, day, "MainTable.csv");
  EXPECT_EQ(rows(one), 1);
  EXPECT_TRUE(one->starts_with("EventID,SubjectID,")) << *one;
  EXPECT_NE(one->find("," + std::to_string(seed_->ana) + ","), std::string::npos) << *one;
  EXPECT_EQ(rows(SelectionProgSnap2(*storage_, day, "CodeStates.csv")), 1);
  EXPECT_TRUE(SelectionProgSnap2(*storage_, day, "DatasetMetadata.csv"));
  EXPECT_FALSE(SelectionProgSnap2(*storage_, day, "../usuario.csv"));
}

TEST_P(DashboardDataTest, TheSchemaStepAddsTheIndexes) {
  std::set<std::string> have;
  const std::string sql =
      GetParam() == testing::Backend::Sqlite
          ? "SELECT name FROM sqlite_master WHERE type = 'index'"
          : "SELECT indexname::text FROM pg_indexes WHERE schemaname = current_schema()";
  storage_->Select(sql, {}, [&](const std::vector<std::string>& r) { have.insert(r[0]); });
  for (const char* name : {"usuario_class", "partida_IdUsuario1", "partida_IdUsuario2",
                           "partida_FechaHora", "estadistica_IdPartida", "partida_final_Id"}) {
    EXPECT_TRUE(have.count(name)) << name;
  }
}

ZV_INSTANTIATE_FOR_BACKENDS(DashboardDataTest);

TEST(DashboardFilter, ReadsTheQueryAndRefusesBadValues) {
  std::string error;
  const auto f = ParseDashboardFilter(
      "from=2024-03-01&to=2024-03-31&school=CEIP+R%C3%ADo&classNumber=2&classLetter=B_I&table=x",
      error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->school, "CEIP Río");
  EXPECT_EQ(f->classNumber, 2);
  EXPECT_TRUE(ParseDashboardFilter("", error));
  for (const char* bad : {"from=2024-02-30", "to=yesterday", "classNumber=2B", "school=%ZZ",
                          "school=a%0Ab"}) {
    EXPECT_FALSE(ParseDashboardFilter(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// The page behind its login, as the handler serves it.
class DashboardAccess : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "a long enough secret";

  DashboardAccess()
      : storage_(db_.Open()),
        auth_(kPassword, AdminAuth::Limits{}, [this] { return now_; }),
        dashboard_(*storage_, auth_, {}),
        handler_(*storage_, {"", nullptr, nullptr, [this](const Request& r) {
                               return dashboard_.Handle(r);
                             }}) {
    seed_.emplace(*storage_);
  }

  Response Get(const std::string& path, const std::string& query = "",
               const std::string& cookie = "") {
    Request r{"GET", path, "", "", ""};
    r.query = query;
    r.cookie = cookie;
    r.peer = "10.0.0.7";
    return handler_.Handle(r);
  }
  Response Post(const std::string& path, const std::string& body, const std::string& cookie = "",
                const std::string& peer = "10.0.0.7") {
    Request r{"POST", path, "application/x-www-form-urlencoded", "", body};
    r.cookie = cookie;
    r.peer = peer;
    return handler_.Handle(r);
  }
  static std::string Header(const Response& r, const std::string& name) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v;
    }
    return "";
  }
  std::string LogIn(const std::string& peer = "10.0.0.7") {
    const Response r = Post("/dashboard/login", "password=a+long+enough+secret", "", peer);
    EXPECT_EQ(r.status, 303);
    EXPECT_EQ(Header(r, "Location"), "/dashboard");
    const std::string cookie = Header(r, "Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }

  testing::SqliteTestDb db_;
  std::unique_ptr<Storage> storage_;
  AdminAuth::Clock::time_point now_ = AdminAuth::Clock::now();
  AdminAuth auth_;
  Dashboard dashboard_;
  RequestHandler handler_;
  std::optional<SeededClass> seed_;
};

// Every route of the page, with a query that selects data.
const std::vector<std::pair<std::string, std::string>> kRoutes{
    {"/dashboard", ""},
    {"/dashboard/", ""},
    {"/dashboard/app.js", ""},
    {"/dashboard/app.css", ""},
    {"/dashboard/chart.js", ""},
    {"/dashboard/api/summary", "school=CEIP+Sol"},
    {"/dashboard/api/summary", ""},
    {"/dashboard/export/usuario.csv", ""},
    {"/dashboard/export/partida.csv", ""},
    {"/dashboard/export/partida_final.csv", ""},
    {"/dashboard/export/estadistica.csv", "school=CEIP+Sol"},
    {"/dashboard/export/nothing.csv", ""},
    {"/dashboard/anything/else", ""},
};

TEST_F(DashboardAccess, NothingWithoutALogin) {
  for (const std::string& cookie :
       {std::string(), std::string("zv_session=") + std::string(64, 'a'), std::string("zv_session=x"),
        std::string("other=1")}) {
    for (const auto& [path, query] : kRoutes) {
      const Response r = Get(path, query, cookie);
      EXPECT_TRUE(r.status == 401 || (r.status == 303 && Header(r, "Location") == "/dashboard/login"))
          << path << " answered " << r.status;
      for (const char* data : {"Ana", "CEIP", "Eva", "Tiempo", "attempts", "Chart"}) {
        EXPECT_EQ(r.body.find(data), std::string::npos) << path << " shows " << data;
      }
    }
  }
  // The login form itself is all there is to see.
  const Response login = Get("/dashboard/login");
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("type=\"password\""), std::string::npos);
  EXPECT_EQ(login.body.find("Ana"), std::string::npos);
  // Its icon is the server's own, so the browser asks for nothing that is not there.
  EXPECT_NE(login.body.find("rel=\"icon\" type=\"image/svg+xml\" href=\"/dashboard/favicon.svg\""), std::string::npos);
  const Response icon = Get("/dashboard/favicon.svg");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(Header(icon, "Content-Type"), "image/svg+xml");
  EXPECT_TRUE(icon.body.starts_with("<svg"));
  EXPECT_EQ(Post("/dashboard/api/summary", "").status, 401);
}

TEST_F(DashboardAccess, TheRightPasswordOpensEveryRoute) {
  const Response wrong = Post("/dashboard/login", "password=guess");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_TRUE(Header(wrong, "Set-Cookie").empty());

  const Response ok = Post("/dashboard/login", "password=a+long+enough+secret");
  const std::string setCookie = Header(ok, "Set-Cookie");
  for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Path=/dashboard"}) {
    EXPECT_NE(setCookie.find(attribute), std::string::npos) << setCookie;
  }
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  EXPECT_EQ(cookie.size(), std::string("zv_session=").size() + 64);

  const Response page = Get("/dashboard", "", cookie);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(Header(page, "Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  const Response summary = Get("/dashboard/api/summary", "school=CEIP+Sol", "x=1; " + cookie);
  EXPECT_EQ(summary.status, 200);
  EXPECT_NE(summary.body.find("\"Ana\""), std::string::npos);
  EXPECT_EQ(Header(summary, "Cache-Control"), "no-store");
  const Response csv = Get("/dashboard/export/estadistica.csv", "", cookie);
  EXPECT_EQ(csv.status, 200);
  EXPECT_NE(Header(csv, "Content-Disposition").find("estadistica.csv"), std::string::npos);
  EXPECT_EQ(Get("/dashboard/api/summary", "from=soon", cookie).status, 400);
  EXPECT_EQ(Get("/dashboard/login", "", cookie).status, 303) << "already in";

  // Logging out ends the session on the server, not only in the browser.
  const Response out = Post("/dashboard/logout", "", cookie);
  EXPECT_EQ(out.status, 303);
  EXPECT_NE(Header(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Get("/dashboard/api/summary", "", cookie).status, 401);
}

TEST_F(DashboardAccess, SessionsEndWhenIdleOrOld) {
  const std::string cookie = LogIn();
  now_ += auth_.limits().sessionIdle - std::chrono::seconds(1);
  EXPECT_EQ(Get("/dashboard/api/summary", "", cookie).status, 200) << "use keeps it alive";
  now_ += auth_.limits().sessionIdle;
  EXPECT_EQ(Get("/dashboard/api/summary", "", cookie).status, 401);

  const std::string second = LogIn();
  for (auto t = std::chrono::seconds(0); t < auth_.limits().sessionMax; t += std::chrono::minutes(30)) {
    now_ += std::chrono::minutes(30);
    Get("/dashboard/api/summary", "", second);
  }
  EXPECT_EQ(Get("/dashboard/api/summary", "", second).status, 401);
}

TEST_F(DashboardAccess, FailedLoginsAreLimitedPerAddressAndInAll) {
  const int perAddress = auth_.limits().failuresPerAddress;
  for (int i = 0; i < perAddress; ++i) EXPECT_EQ(Post("/dashboard/login", "password=x").status, 401);
  // Now even the right password waits: no guess is checked while the limit holds.
  const Response limited = Post("/dashboard/login", "password=a+long+enough+secret");
  EXPECT_EQ(limited.status, 429);
  EXPECT_FALSE(Header(limited, "Retry-After").empty());
  EXPECT_TRUE(Header(limited, "Set-Cookie").empty());
  LogIn("10.0.0.8");  // another address is not held up

  now_ += auth_.limits().window;
  LogIn();

  // Many addresses together meet the overall limit.
  int refused = 0;
  for (int i = 0; i < auth_.limits().failuresInAll + 5; ++i) {
    refused += Post("/dashboard/login", "password=x", "", "10.1.0." + std::to_string(i)).status == 429;
  }
  EXPECT_EQ(refused, 5);
}

TEST_F(DashboardAccess, ABrowserThatLoggedInBeforeKeepsItsWayInWhileOthersGuess) {
  const Response first = Post("/dashboard/login", "password=a+long+enough+secret");
  ASSERT_EQ(first.status, 303);
  std::string device;
  for (const auto& [name, value] : first.headers) {
    if (name == "Set-Cookie" && value.starts_with("zv_device=")) device = value.substr(0, value.find(';'));
  }
  ASSERT_FALSE(device.empty());
  EXPECT_NE(Header(first, "Set-Cookie").find("zv_session="), std::string::npos);

  // Tablets behind the school's address, and many addresses together, use up every limit.
  for (int i = 0; i < auth_.limits().failuresPerAddress; ++i) Post("/dashboard/login", "password=x");
  for (int i = 0; i < auth_.limits().failuresInAll; ++i) {
    Post("/dashboard/login", "password=x", "", "10.1.0." + std::to_string(i));
  }
  EXPECT_EQ(Post("/dashboard/login", "password=a+long+enough+secret").status, 429);
  EXPECT_EQ(Post("/dashboard/login", "password=a+long+enough+secret", "", "10.2.0.1").status, 429);
  // The teacher's browser still gets in; a mark it did not get from this server does not.
  std::string forged = device;
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(Post("/dashboard/login", "password=a+long+enough+secret", forged).status, 429);
  EXPECT_EQ(Post("/dashboard/login", "password=a+long+enough+secret", "x=1; " + device).status, 303);

  // Guessing from that browser is limited on its own.
  for (int i = 0; i < auth_.limits().failuresPerAddress; ++i) {
    EXPECT_EQ(Post("/dashboard/login", "password=x", device).status, 401);
  }
  EXPECT_EQ(Post("/dashboard/login", "password=a+long+enough+secret", device).status, 429);
}

// Wrong passwords sent all at once: each is counted before its hash is made, so only as many
// as the limit allows are checked.
TEST(AdminLogin, TriesSentAtOnceAreCountedBeforeTheyAreChecked) {
  AdminAuth auth("a long enough secret");
  constexpr int kTries = 60;
  std::atomic<int> wrong{0}, refused{0};
  std::vector<std::thread> tries;
  for (int i = 0; i < kTries; ++i) {
    tries.emplace_back([&] {
      const AdminAuth::Outcome o = auth.Login("10.0.0.9", "not the password").outcome;
      (o == AdminAuth::Outcome::Wrong ? wrong : refused)++;
    });
  }
  for (std::thread& t : tries) t.join();
  EXPECT_EQ(wrong, auth.limits().failuresPerAddress);
  EXPECT_EQ(refused, kTries - auth.limits().failuresPerAddress);
}

TEST(DashboardOff, WithoutAPasswordThePageDoesNotExist) {
  testing::SqliteTestDb db;
  const std::unique_ptr<Storage> storage = db.Open();
  RequestHandler handler(*storage, {"", nullptr, nullptr});
  for (const auto& [path, query] : kRoutes) {
    Request r{"GET", path, "", "", ""};
    EXPECT_EQ(handler.Handle(r).status, 404) << path;
  }
  EXPECT_EQ(handler.Handle({"GET", "/dashboard/login", "", "", ""}).status, 404);
  EXPECT_EQ(handler.Handle({"GET", "/dashboardx", "", "", ""}).status, 404);
}

}  // namespace
}  // namespace research

namespace research {
namespace {

TEST(DashboardCommandLine, TakesThePasswordFile) {
  const Command c = ParseCommandLine({"serve", "--db", "r.db", "--admin-password-file", "pw"}, nullptr);
  ASSERT_TRUE(std::holds_alternative<ServeCommand>(c));
  EXPECT_EQ(std::get<ServeCommand>(c).adminPasswordFile, "pw");
  EXPECT_TRUE(std::holds_alternative<CliError>(
      ParseCommandLine({"serve", "--db", "r.db", "--admin-password-file="}, nullptr)));
  EXPECT_TRUE(std::holds_alternative<CliError>(
      ParseCommandLine({"export", "--db", "r.db", "--out", "d", "--admin-password-file", "pw"}, nullptr)));
}

// The program refuses a password it cannot use before it opens anything: exit code 2, one line.
TEST(DashboardCommandLine, AMissingEmptyShortOrWorldReadablePasswordStopsTheServer) {
  testing::ScratchDir dir;
  namespace fs = std::filesystem;
  const fs::path empty = dir.path() / "empty", shortOne = dir.path() / "short", open = dir.path() / "open";
  std::ofstream(empty) << "\n";
  std::ofstream(shortOne) << "seven77\n";
  std::ofstream(open) << "a long enough secret\n";
  fs::permissions(empty, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(shortOne, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(open, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  const struct {
    fs::path file;
    const char* says;
  } cases[] = {{dir.path() / "missing", "cannot read"},
               {empty, "holds no password"},
               {shortOne, "at least"},
               {open, "readable by every user"}};
  for (const auto& c : cases) {
    const std::string err = (dir.path() / "err").string();
    const std::string command = std::string(ZORVIK_SERVER_BINARY) + " serve --db '" +
                                (dir.path() / "r.db").string() + "' --port 0 --admin-password-file '" +
                                c.file.string() + "' >/dev/null 2>'" + err + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.file;
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(text.find("seven77"), std::string::npos) << "the password is never shown";
    EXPECT_EQ(text.find("enough secret"), std::string::npos) << "the password is never shown";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "r.db")) << "nothing opened";
  }
}

}  // namespace
}  // namespace research
