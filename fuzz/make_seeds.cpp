// Writes the seed corpora of the fuzz targets: rosters as the game writes them (from the record's
// one description), rosters whose few bytes stand for much memory, real reply bodies of the
// research server, and real form fields and requests of the game's records.
// Usage: make_seeds DIR (DIR/nrbf, DIR/roster, DIR/form, DIR/reply, DIR/server must exist).
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Http.h"
#include "platform/Nrbf.h"
#include "research/Records.h"
#include "state/GameData.h"

namespace {
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

GameData Roster(int players, const std::vector<std::string>& names) {
  GameData d;
  d.numeroUsuarios = players;
  d.vectorDataScoresMasivo = {12, 42, 0, 0, 0, 0};
  d.vectorDataIdsMasivo = {57, 0, 0, 0, 0, 0};
  d.vectorDataGeneroMasivo = {1, 0, 0, 0, 0, 0};
  d.vectorDataEdadMasivo = {5, 7, 0, 0, 0, 0};
  d.vectorDataNamesMasivo = names;
  for (auto& row : d.tiendaDataSize) row.assign(row.size(), 1);
  return d;
}

std::string Stream(const NrbfObject& o) { return NrbfWrite(o); }
std::string Stream(const GameData& d) { return NrbfWrite(ObjetoDeGameData(d, kLibreriaGameData)); }

// A stream with more records before its end: records nothing refers to, which a reader still reads.
std::string WithRecords(const std::string& stream, const std::string& records) {
  return stream.substr(0, stream.size() - 1) + records + stream.back();
}
std::string Int32(int32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
  return s;
}
// A String[] of `count` entries, all null, as one run: 14 bytes for any count.
std::string NullStrings(int32_t id, int32_t count) {
  return std::string(1, '\x11') + Int32(id) + Int32(count) + '\x0e' + Int32(count);
}

// Fields for form_fuzz: name, value, name, value... split at byte 0.
std::string Fields(const FormFields& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) out += (i ? std::string(1, '\0') : "") + f[i].first + '\0' + f[i].second;
  return out;
}
// Every field of the record, in its order, with the value given or one by the field's kind.
FormFields Sample(const research::RecordLayout& record, const std::map<std::string_view, std::string>& values) {
  FormFields out;
  for (const research::FieldLayout& f : record.fields) {
    const auto it = values.find(f.name);
    std::string value = it != values.end()                          ? it->second
                        : f.kind == research::FieldKind::Integer  ? "1"
                        : f.kind == research::FieldKind::DateTime ? "2026-03-02 10:15:00"
                                                                  : "NA";
    out.emplace_back(std::string(f.name), std::move(value));
  }
  return out;
}
std::string Request(const std::string& method, const std::string& path, const FormFields& f) {
  return method + '\0' + path + '\0' + "application/x-www-form-urlencoded" + '\0' + "Bearer s3cret" + '\0' +
         Http::EncodeForm(f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  NrbfObject withNulls = ObjetoDeGameData(Roster(3, {"Ana", "", "", "Ana", "Me", ""}), kLibreriaGameData);
  std::get<std::vector<std::optional<std::string>>>(withNulls.members[5].second) = {"Ana", std::nullopt, std::nullopt,
                                                                                     "Ana", "Me", std::nullopt};
  // Every player named alike: one string, and each further entry a 5-byte reference to it.
  GameData shared = Roster(6, std::vector<std::string>(40, std::string(300, 'a')));
  // A grid of many items and no slots: a few bytes that the game pads to six slots each.
  GameData tall = Roster(2, {"Ana", "Leo\r", "Me", "Me", "Me", "Me"});
  tall.tiendaDataColours = GameData::Grid(1500, 0);
  tall.tiendaDataAccesories = GameData::Grid(10, 160);
  GameData costly = Roster(6, std::vector<std::string>(600, std::string(4000, 'a')));
  for (const char* target : {"/nrbf/", "/roster/"}) {
    Write(dir + target + "empty_roster", Stream(GameData()));
    Write(dir + target + "two_players", Stream(Roster(2, {"Ana", "Lucía 🐜", "Me", "Me", "Me", "Me"})));
    Write(dir + target + "nulls_and_shared", Stream(withNulls));
    Write(dir + target + "shared_long_names", Stream(shared));
    Write(dir + target + "tall_empty_grid", Stream(tall));
    Write(dir + target + "null_runs", WithRecords(Stream(GameData()), NullStrings(100, 2000) + NullStrings(101, 3000)));
    // Past the budget, so refused: the memory-hungry kinds of input for the fuzzer to start from.
    Write(dir + target + "costly_null_run", WithRecords(Stream(GameData()), NullStrings(100, 65536)));
    Write(dir + target + "costly_references", Stream(costly));
  }

  // The records' fields come from their shared description, in wire order; only the sample
  // values are written here (a field missing from the table gets one by its kind).
  const FormFields player = Sample(research::PlayerRecord(),
                                   {{"Publicacion", "Colegio"}, {"Nombre", "Lucía"}, {"Exp", "1"},
                                    {"FechaAlta", "2026-03-02 10:15:00"}, {"Centro", "CEIP Sol"},
                                    {"ClaseNumero", "2"}, {"ClaseLetra", "B_I"}, {"EdadMeses", "62"},
                                    {"Genero", "1"}, {"NecEsp", "0"}, {"UsoProg", "0"}, {"UsoDisp", "1"},
                                    {"UsoPlat", "2"}, {"Otros", "ninguno"}});
  const std::map<std::string_view, std::string> matchValues = {
      {"Id", "1"},          {"Dispositivo", "Handheld"}, {"FechaHora", "2026-03-02 10:20:00"},
      {"IdUsuario1", "57"}, {"IdUsuario2", "0"},         {"Puntuacion1", "10"},
      {"Puntuacion2", "0"}, {"AnimoPre1", "3"},          {"AnimoPre2", "0"},
      {"AnimoPos1", "4"},   {"AnimoPos2", "0"},          {"Ganadas1", "1"},
      {"Ganadas2", "0"}};
  const FormFields match = Sample(research::MatchRecord(), matchValues);
  const FormFields matchFinal = Sample(research::MatchFinalRecord(), matchValues);
  const FormFields level = Sample(research::LevelRecord(),
                                  {{"IdPartida", "1"}, {"Nivel", "3"}, {"TiempoInicio", "2026-03-02 10:21:00"},
                                   {"Tiempo1", "5300"}, {"Tiempo2", "2100"}, {"PasosProp", "4"},
                                   {"PasosDados", "4"}, {"PasosOptimo", "4"},
                                   {"VectorPosiciones", "[0,1,0,0,3,0,2,0,4]"}, {"VectorProp", "[1,1,2]"},
                                   {"VectorEjecutado", "[1,1,2]"}, {"VectorOptimo", "NA"}, {"Ganador", "1"}});
  Write(dir + "/form/player", Fields(player));
  Write(dir + "/form/level", Fields(level));
  Write(dir + "/form/unicode", Fields({{"Nombre", "Zoë & Íñigo = 100% 🐜"}, {"Otros", "línea\nnueva"}}));
  Write(dir + "/server/player", Request("POST", std::string(research::kPlayerPath), player));
  Write(dir + "/server/match", Request("POST", std::string(research::kMatchPath), match));
  Write(dir + "/server/match_final", Request("POST", std::string(research::kMatchFinalPrefix) + "1", matchFinal));
  Write(dir + "/server/level", Request("POST", std::string(research::kLevelPath), level));
  Write(dir + "/server/lookup", std::string("GET\0/api/usuario/57\0\0\0", 21));
  // A record sent again with its Idempotency-Key (the sixth part).
  Write(dir + "/server/keyed_level",
        Request("POST", std::string(research::kLevelPath), level) + '\0' + "dev7:estadistica:12");

  Write(dir + "/reply/created_player", R"({"status":"ok","Id":57,"record":"usuario"})");
  Write(dir + "/reply/created_match", R"({"status":"ok","Id":1,"record":"partida"})");
  Write(dir + "/reply/created_level", R"({"status":"ok","Id":12,"record":"estadistica"})");
  Write(dir + "/reply/lookup", R"({"status":"ok","Id":57,"exists":true,"record":"usuario"})");
  Write(dir + "/reply/error", R"({"status":"error","error":"field Nombre missing"})");
  Write(dir + "/reply/too_big", R"({"status":"ok","Id":4294967296,"record":"usuario"})");
  Write(dir + "/reply/latin1", "{\"status\":\"ok\",\"Id\":7,\"record\":\"ni\xf1o\"}");
  return 0;
}
