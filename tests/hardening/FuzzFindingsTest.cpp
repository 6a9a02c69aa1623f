// Inputs the fuzz targets found, kept so that what they broke stays fixed.
#include <gtest/gtest.h>

#include "Form.h"
#include "Handler.h"
#include "SqliteStorage.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Nrbf.h"
#include "research/Records.h"
#include "state/GameData.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace {
// A roster whose shop grid has no values but claims billions of rows or columns: the roster
// reader once made that many rows (tens of gigabytes) before looking at them.
std::string RosterWithGrid(int32_t rows, int32_t cols) {
  NrbfObject o = ObjetoDeGameData(GameData(), kLibreriaGameData);
  for (auto& [name, value] : o.members)
    if (name == "tiendaDataColours") value = NrbfGrid{rows, cols, {}};
  return NrbfWrite(o);
}
}  // namespace

class FuzzFindings : public Headless {};

TEST_F(FuzzFindings, AnEmptyGridWithHugeDimensionsIsRefused) {
  struct Case {
    int32_t rows, cols;
  } cases[] = {{0x7fffffff, 0}, {0, 0x7fffffff}, {300000, 0}};
  for (const Case& c : cases) {
    const std::string bytes = RosterWithGrid(c.rows, c.cols);
    std::string error;
    EXPECT_FALSE(NrbfRead(bytes, &error).has_value()) << c.rows << "x" << c.cols;
    EXPECT_NE(error.find("more memory than"), std::string::npos) << error;

    ASSERT_EQ(Files::WriteAtomic(Files::DataDir() + "/ZorvikData.dat", bytes), "");
    Parametros p;
    Log::Clear();
    EXPECT_FALSE(p.roster.LoadGamePrefs());
    EXPECT_TRUE(p.roster.archivoIlegible);
  }
  // An empty grid of a sensible size is still a grid.
  std::string error;
  EXPECT_TRUE(NrbfRead(RosterWithGrid(0, 6), &error).has_value()) << error;
}

// A grid of many items and no slots read when more data followed it, and refused once written
// back without that data: the reader's bound on such a grid once hung on where it stood.
TEST_F(FuzzFindings, AnEmptyGridReadsBackWhereverItStands) {
  GameData d;
  d.tiendaDataColours = GameData::Grid(1500, 0);
  d.tiendaDataAccesories = GameData::Grid(10, 160);
  NrbfObject o = ObjetoDeGameData(d, kLibreriaGameData);
  o.members.erase(o.members.begin() + 8);  // the data after the tall grid
  std::string error;
  auto obj = NrbfRead(NrbfWrite(o), &error);
  ASSERT_TRUE(obj) << error;
  EXPECT_EQ(std::get<NrbfGrid>(*obj->Find("tiendaDataColours")).rows, 1500);
}

// A field the event stream does not know, named with DEL or a C1 control: the refusal once quoted
// the name with those characters in it; a reply's text never holds a control character, nor the
// client's own words.
TEST_F(FuzzFindings, ARefusalQuotesNoControlCharacterOfTheRequest) {
  research::SqliteStorage storage(Files::DataDir() + "/research.db");
  research::RequestHandler handler(storage, {});
  struct Case {
    std::string name, shown;
  } cases[] = {{"Gea\x7f" "a", "Geaa"}, {"Ni\xc2\x85o", "Nio"}, {"Pa\x08\x1d" "di", "Padi"},
               {"Lucía\x7f", "Lucía"}};
  for (const Case& c : cases) {
    const research::Response r =
        handler.Handle({"POST", std::string(research::kEventsPath), "", "", Http::EncodeForm({{c.name, "1"}})});
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(research::IsValidUtf8(r.body)) << r.body;
    EXPECT_FALSE(research::HasControlCharacter(r.body)) << r.body;
    // The refusal names no part of what the client sent.
    EXPECT_NE(r.body.find("unexpected field"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find(c.shown), std::string::npos) << r.body;
  }
}
