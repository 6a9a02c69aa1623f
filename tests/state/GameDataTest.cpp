#include "state/GameData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "state/RosterFiles.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

TEST(GameData, NamesAreShownAndSentWithoutControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"Ana\r", "Ana"},                          // a line end left by another program
      {"\tLeo\n", "Leo"},
      {std::string("Z\0oe", 4), "Zoe"},          // a NUL inside the name
      {"Mar\x7f", "Mar"},                        // DEL
      {"Ib\xc2\x85n", "Ibn"},                    // U+0085, a C1 control character
      {"Zoë Ñandú 🐜", "Zoë Ñandú 🐜"},          // letters of every length kept
      {"\xc2\xa0Sol", "\xc2\xa0Sol"},            // U+00A0 is a space, not a control
      {"Lu\xff", "Lu\xef\xbf\xbd"},              // a byte that starts no character
      {"\r\n", ""},
      {"", ""},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(NombreSinControles(name), shown) << name;
}

// Every seed of the fuzz targets: a file the game takes is saved within the limits and loads
// again the same. The seeds named "costly_" cost more memory than their budget and are refused.
TEST(GameData, EverySeedTheGameTakesRoundTrips) {
  const fs::path seeds = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "seeds";
  int files = 0;
  for (const char* target : {"roster", "nrbf"}) {
    for (const auto& entry : fs::directory_iterator(seeds / target)) {
      ++files;
      const bool costly = entry.path().filename().string().rfind("costly_", 0) == 0;
      EXPECT_EQ(RoundTripsInTheGame(Slurp(entry.path()), entry.path().string()), !costly) << entry.path();
    }
  }
  EXPECT_GE(files, 16);
}
