// A database written by the first release of the server (fixtures/, made with that release):
// the server brings it forward, keeps its rows and numbers, and goes on from there.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "CsvExport.h"
#include "Handler.h"
#include "Schema.h"
#include "TestBackends.h"

namespace research {
namespace {

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class MigrationTest : public ::testing::TestWithParam<testing::Backend> {
 protected:
  void SetUp() override {
    ZV_REQUIRE_DB(db_, GetParam());
    const std::filesystem::path fixtures = ZORVIK_SERVER_FIXTURES;
    if (GetParam() == testing::Backend::Sqlite) {
      std::filesystem::copy_file(fixtures / "release1.sqlite", db_->Db());
    } else {
      db_->Exec(Slurp(fixtures / "release1-pg.sql"));
    }
  }
  std::unique_ptr<testing::TestDb> db_;
};

TEST_P(MigrationTest, FirstReleaseDatabaseIsBroughtForwardAndKeepsItsRows) {
  // The export reads it as it is, before any step, while no step since has added a form field
  // to its tables; once one has, it asks for the server to be run on it first.
  bool fieldsAddedSince = false;
  for (const RecordLayout* record : TablesAt(1)) fieldsAddedSince |= !LaterFields(*record).empty();
  if (fieldsAddedSince) {
    EXPECT_THROW(db_->Open(StorageMode::ExistingOnly), StorageError);
  } else {
    EXPECT_EQ(testing::Rows(*db_->Open(StorageMode::ExistingOnly), PlayerRecord()).size(), 2u);
  }
  for (int opening = 0; opening < 2; ++opening) {  // the second opening finds nothing to do
    const std::unique_ptr<Storage> storage = db_->Open();
    const auto players = testing::Rows(*storage, PlayerRecord());
    ASSERT_EQ(players.size(), 2u + opening);
    EXPECT_EQ(players[0][0], "1");
    EXPECT_EQ(players[0][2], "Lucía");
    EXPECT_EQ(players[1][0], "2");
    EXPECT_EQ(players[1][2], "Ben");
    EXPECT_EQ(testing::Rows(*storage, MatchRecord()).size(), 1u + opening);
    EXPECT_EQ(testing::Rows(*storage, LevelRecord())[0][9], "[0,1,0,0,3,0,2,0,4]");
    EXPECT_EQ(testing::Rows(*storage, MatchFinalRecord())[0][1], "1");

    RequestHandler handler(*storage, {"", {}, {}});
    if (opening == 0) {
      // New children get numbers past the reserve; matches and levels count on.
      Request player{"POST", "/api/usuario", "", "", testing::Encode(testing::PlayerFields())};
      player.idempotencyKey = "k1";
      const Response p = handler.Handle(player);
      EXPECT_EQ(testing::GameReadsId(p.body), kFirstPlayerNumber) << p.body;
      EXPECT_EQ(handler.Handle(player).body, p.body) << "keys work on the old tables";
      const Response m = handler.Handle(
          {"POST", "/api/partida", "", "", testing::Encode(testing::MatchFields(100))});
      EXPECT_EQ(testing::GameReadsId(m.body), 2);
      EXPECT_EQ(handler.Handle({"GET", "/api/usuario/2", "", "", ""}).status, 200);
    }
  }
  // The export's columns begin with those of the first release, in their order; fields added
  // since follow them, and the time received ends the line.
  const std::unique_ptr<Storage> exported = db_->Open(StorageMode::ExistingOnly);
  testing::ScratchDir dir;
  ExportCsv(*exported, dir.path());
  const std::string csv = Slurp(dir.path() / "usuario.csv");
  const std::string header = csv.substr(0, csv.find("\r\n"));
  EXPECT_TRUE(header.starts_with(
      "Id,Publicacion,Nombre,Exp,FechaAlta,Centro,ClaseNumero,ClaseLetra,EdadMeses,Genero,"
      "NecEsp,UsoProg,UsoDisp,UsoPlat,Otros,"))
      << header;
  EXPECT_TRUE(header.ends_with(",received_at")) << header;
}

TEST_P(MigrationTest, DatabaseOfANewerServerIsRefusedAndLeftAlone) {
  db_->Open().reset();  // now at the current version
  if (GetParam() == testing::Backend::Sqlite) {
    db_->Exec("PRAGMA user_version = " + std::to_string(CurrentSchemaVersion() + 1));
  } else {
    db_->Exec("UPDATE zorvik_schema SET version = " + std::to_string(CurrentSchemaVersion() + 1));
  }
  for (StorageMode mode : {StorageMode::CreateIfMissing, StorageMode::ExistingOnly}) {
    try {
      db_->Open(mode);
      ADD_FAILURE() << "opened a newer database";
    } catch (const StorageError& e) {
      EXPECT_NE(std::string(e.what()).find("newer server"), std::string::npos) << e.what();
    }
  }
}

TEST(Schema, NewTablesHaveTheColumnsAMigratedOneHas) {
  // Every step adds columns at the end; a new database goes through the same steps.
  for (const RecordLayout* record : AllRecords()) {
    const std::vector<std::string> first = TableColumns(*record, 1);
    const std::vector<std::string> now = TableColumns(*record, CurrentSchemaVersion());
    ASSERT_GE(now.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), now.begin())) << record->table;
    for (const std::string& c : Columns(*record)) {
      EXPECT_NE(std::find(now.begin(), now.end(), c), now.end()) << record->table << "." << c;
    }
  }
}

ZV_INSTANTIATE_FOR_BACKENDS(MigrationTest);

}  // namespace
}  // namespace research
