#pragma once
#include <string>
#include <vector>

#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"
#include "platform/Widgets.h"

class DisfracesAnt;

// The shop: the current player's points buy accessories, body colours and sizes for the ant.
// Items are tried on the display ant; bought ones are marked with a tick and can be worn.
class Juego_tienda : public Component {
  ZV_COMPONENT(Juego_tienda)
  ZV_FIELDS(Juego_tienda)
 public:
  Ref<SoundSource> schipBoton;
  Ref<SoundSource> voz;  // asks whether to buy, in the child's language
  Ref<Label> score1, score2;
  Ref<Label> score1name, score2name;
  int intScore1 = 0;
  int intScore2 = 0;
  ObjRef siNoComprar;
  ObjRef tickComprado;
  std::vector<Ref<Label>> vectorPreciosAccesories;
  std::vector<Ref<Label>> vectorPreciosColours;
  std::vector<Ref<Label>> vectorPreciosSizes;

 private:
  int idItem = 0;
  std::string tipoItem;

 public:
  ObjRef prefabBA;
  ObjRef botonesTipos;
  ObjRef panelAccesorios, panelSize, panelColour;

 private:
  bool colorPuesto = false;
  bool sizePuesto = false;

 public:
  std::vector<Vec3> vectorEscalasDefecto;
  float escalaABdefecto = 1;
  ObjRef BA;
  ObjRef pijama, pijamaRayas, calcetines, diadema, pajarita;
  ObjRef precios3Ultimos;
  int usuario = 0;
  // Not enough points yet: the ant thinks of the coins still to earn, with a sound of its own.
  ObjRef faltanPuntos;
  Ref<SoundSource> sfaltanPuntos;
  static constexpr float kSegundosFaltan = 2.2f;

 private:
  bool defectosObtenidos = false;
  float faltanDesde_ = -1;  // seconds the coins bubble has shown; below 0 when hidden

 public:
  void Start() override;
  void Update(float dt) override;

  void BotonItemAccesorio(int id);
  void BotonItemColour(int id);
  void BotonItemSize(int id);
  void ConfirmaCompra(const std::string& confirma);
  void SeleccionTipoItem(int tipo);
  void ActivarDesactivarItem(const std::string& tipo, int id, bool onOff);
  void ActivarDesactivarBotones(bool onOff);
  SceneObject* DetectaAccesorio(int id) const;  // the display ant's accessory of that id
  static Colour DetectaColour(int id);
  static float DetectaSize(int id);
  void BotonBackMenu();

  // The scene's accessory fields by the accessory's name in the shop's catalogue.
  static const FieldTable<Juego_tienda>& CamposAccesorios();
  // The colours the price labels and the points are shown in.
  static Colour ColorPrecio() { return Colour::White(); }
  static Colour ColorSinPuntos() { return Colour::Red(); }
  static Colour ColorPuntos() { return Colour::Black(); }

 private:
  void ComprobarComprados(const std::string& tipo);
  void DesactivarPaneles();
  void TocarItem(const std::string& tipo, int id);
  void PonerTick(Label* precio);
  void MostrarScores();
  void FaltanPuntos();
  // The ant wears again what the child had on when the shop opened.
  void MostrarLoPuesto();
  // The points of the child now playing, as the shared state holds them.
  int Puntos();
  // The price labels and the ownership grid of a kind ("accesorio", "colour" or "size").
  std::vector<Ref<Label>>* PreciosDe(const std::string& tipo);
  std::vector<std::vector<int32_t>>* GridDe(const std::string& tipo) const;
  Label* PrecioItem(const std::string& tipo, int id);
  // Item `id` of a kind is bought by the child now playing. Nobody owns anything until a roster
  // player has been chosen: two-player matches would otherwise use roster slot 0's purchases.
  bool Comprado(const std::string& tipo, int id) const;
  bool HayJugadorDelRoster() const;
  DisfracesAnt* Disfraces() const;
};
