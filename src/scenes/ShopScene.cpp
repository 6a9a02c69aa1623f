// The shop scene: the display ant in the middle, the kind buttons on the left, the shelf of
// items at the bottom and the yes/no panel on the right.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "board/AnthillObject.h"
#include "scenes/AntPrefab.h"
#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "shop/Catalogo.h"
#include "shop/DisfracesAnt.h"
#include "shop/Juego_tienda.h"
#include "data/SoundClips.h"

namespace {
constexpr Vec3 kPosHormiga{0, 0.9f, 0};
constexpr float kEscalaHormiga = 3.0f;  // the biggest size (2.0) still fits between the bars
constexpr float kPasoItem = 136;
constexpr Vec2 kTamItem{126, 156};
constexpr Vec3 kPosEstante{85, 100, 0};  // from the bottom edge, right of the kind buttons
constexpr Vec3 kPosDibujo{0, 18, 0};
constexpr float kTamDibujo = 100;
// The interface's width that holds the shelf of five beside the kind buttons, and the back button
// beside the score bar, with a finger's room to spare: a tall screen shows at least this much.
constexpr float kAnchoMinimo = 960;
// Dark enough that a white price and a red one (too few points) both read at 4.5:1 or more.
const Colour kPildora{0.08f, 0.05f, 0.14f, 1};

using Accion = void (Juego_tienda::*)(int);

// The price of an item: its number on a dark pill, a leaf coin beside it. The coin is the label's
// child, so the tick of a bought item replaces both.
Label* Precio(Engine& e, SceneObject* boton, const std::string& name, int precio) {
  SceneObject* o = e.CreateObject(name, boton, Space::Ui);
  o->localPosition = {14, -52, 0};
  o->size = {66, 38};
  o->AddComponent<Panel>(kPildora, 19);
  Label* l = o->AddComponent<Label>(std::to_string(precio), Colour::White());
  build::Picture(e, o, name + "_moneda", "coin", {-52, 0, 0}, {40, 40}, Space::Ui);
  return l;
}

SceneObject* Estante(Engine& e, const std::string& name) {
  SceneObject* p = e.CreateObject(name, nullptr, Space::Ui);
  p->anchor = {0, -0.5f};
  p->localPosition = kPosEstante;
  return p;
}

// One shelf: a button per item of the kind that has a price, bound to `accion` with the item's
// id, and its price label stored at the item's id. `dibujar` draws what the item is onto its button.
// Items a finger's gap apart, at least the usual 10.
float PasoItem(Engine& e) { return std::max(kPasoItem, kTamItem.x + build::DedoEnInterfaz(e).hueco * 1.1f); }

template <class Dibujar>
SceneObject* Items(Engine& e, Ref<Juego_tienda> tienda, const std::string& nombre, const char* operacion, Accion accion,
                   TipoArticulo tipo, std::vector<Ref<Label>>& precios, Dibujar dibujar) {
  SceneObject* panel = Estante(e, nombre);
  precios.assign(static_cast<size_t>(catalogo::Cuantos(tipo)), Ref<Label>());
  std::vector<const Articulo*> articulos;
  for (const Articulo* a : catalogo::DelTipo(tipo))
    if (a->precio > 0) articulos.push_back(a);
  float mitad = (static_cast<float>(articulos.size()) - 1) / 2;
  for (size_t i = 0; i < articulos.size(); ++i) {
    const Articulo& a = *articulos[i];
    std::string n = nombre + "_" + std::to_string(a.id);
    float x = (static_cast<float>(i) - mitad) * PasoItem(e);
    int id = a.id;
    Button* b = build::UiButton(e, panel, n, "panel", {x, 0, 0}, kTamItem,
                                std::string(operacion) + "(" + std::to_string(id) + ")", [tienda, accion, id] {
                                  if (Juego_tienda* t = tienda.get()) (t->*accion)(id);
                                });
    dibujar(b->gameObject(), n, a);
    if (id >= 0 && id < static_cast<int>(precios.size()))
      precios[static_cast<size_t>(id)] = Precio(e, b->gameObject(), n + "_precio", a.precio)->gameObject();
  }
  return panel;
}
}  // namespace

void BuildShop(Engine& e) {
  build::Singletons(e);
  build::MainCamera(e, {14, 9});
  // Halfway between width and height, unless that would lose the reference's height (wide
  // screens) or its width (tall screens, where the shelf and the bar would run off the sides).
  CanvasScaler* lienzo = build::Canvas(e, {1280, 800}, 0.5f);
  const Vec2 pantalla = e.ScreenSize();
  if (lienzo->ScaleFor(pantalla) * 800 > pantalla.y) {
    lienzo->matchWidthOrHeight = 1;
  } else if (lienzo->ScaleFor(pantalla) * kAnchoMinimo > pantalla.x) {
    // The weight whose scale shows exactly kAnchoMinimo across.
    const float lw = std::log2(pantalla.x / 1280), lh = std::log2(pantalla.y / 800);
    const float want = std::log2(pantalla.x / kAnchoMinimo);
    lienzo->matchWidthOrHeight = lh > lw ? std::clamp((want - lw) / (lh - lw), 0.0f, 1.0f) : 0.0f;
  }
  const build::Dedo dedo = build::DedoEnInterfaz(e);
  build::Fondo(e, "bg_meadow", 32);  // covers tall screens too

  // The display ant, big in the middle. It is for looking at: it is not dragged anywhere.
  SceneObject* ant = MakeBlueAnt(e, nullptr, kPosHormiga, 1.0f);
  ant->localScale = {kEscalaHormiga, kEscalaHormiga, 1};
  if (auto* arrastre = ant->GetComponent<AnthillObject>()) arrastre->enabled = false;
  auto* disfraces = ant->GetComponent<DisfracesAnt>();

  SceneObject* ctl = e.CreateObject("tienda");
  auto* tienda = ctl->AddComponent<Juego_tienda>();
  Ref<Juego_tienda> ref(ctl);
  tienda->schipBoton = build::Sound(e, ctl, "schipBoton", "click")->gameObject();
  tienda->voz = build::Sound(e, ctl, "voz", ClipDeVoz("precio", "en"), 0.9f)->gameObject();
  tienda->sfaltanPuntos = build::Sound(e, ctl, "sfaltanPuntos", "not_yet")->gameObject();
  tienda->prefabBA = ant;
  for (const auto& hijo : ant->Children())
    if (hijo->name == ant->name + "_acc_BA") tienda->BA = hijo.get();
  Juego_tienda::CamposAccesorios().Each<ObjRef>(*tienda, [disfraces](const char* nombre, ObjRef& campo) {
    if (const Articulo* a = catalogo::Buscar(TipoArticulo::accesorio, nombre); a && disfraces)
      campo = disfraces->Accesorio(a->id);
  });

  // Points on top, as in the levels.
  SceneObject* barra = build::Picture(e, nullptr, "barraSuperior", "panel", {0, -48, 0}, {620, 84}, Space::Ui);
  barra->anchor = {0, 0.5f};
  build::Picture(e, barra, "iconoRoja", "red_ant", {-270, 0, 0}, {70, 70}, Space::Ui);
  tienda->score1name = build::Text(e, barra, "score1name", "", {-150, 14, 0}, {160, 36})->gameObject();
  tienda->score1 = build::Text(e, barra, "score1", "0", {-150, -18, 0}, {160, 36}, {0.8f, 0.15f, 0.1f, 1})->gameObject();
  build::Picture(e, barra, "iconoAzul", "ant_side_1", {270, 0, 0}, {70, 70}, Space::Ui);
  tienda->score2name = build::Text(e, barra, "score2name", "", {150, 14, 0}, {160, 36})->gameObject();
  tienda->score2 = build::Text(e, barra, "score2", "0", {150, -18, 0}, {160, 36}, Colour::Black())->gameObject();
  build::Picture(e, barra, "monedaScore", "coin", {40, -18, 0}, {30, 30}, Space::Ui);

  const float ladoAtras = build::Tocable(e, 100);
  build::UiButton(e, nullptr, "botonAtras", "btn_back", {70, -60, 0}, {ladoAtras, ladoAtras}, "BotonBackMenu()",
                  [ref] { if (Juego_tienda* t = ref.get()) t->BotonBackMenu(); }, {-0.5f, 0.5f});

  // The kind buttons on a wooden board at the left.
  SceneObject* tabla = build::Picture(e, nullptr, "tablaTipos", "panel_wood", {95, 0, 0}, {150, 450}, Space::Ui);
  tabla->anchor = {-0.5f, 0};
  SceneObject* tipos = e.CreateObject("botonesTipos", nullptr, Space::Ui);
  tipos->anchor = {-0.5f, 0};
  tipos->localPosition = {95, 0, 0};
  struct Tipo {
    const char* nombre;
    const char* dibujo;
    int tipo;
    float y;
  };
  const float pasoTipos = std::max(140.0f, 120 + dedo.hueco * 1.1f);
  for (const Tipo& t : {Tipo{"botonAccesorios", "kind_accessories", 2, pasoTipos}, Tipo{"botonColours", "kind_colours", 0, 0},
                        Tipo{"botonSizes", "kind_sizes", 1, -pasoTipos}}) {
    int tipo = t.tipo;
    build::UiButton(e, tipos, t.nombre, t.dibujo, {0, t.y, 0}, {120, 120},
                    "SeleccionTipoItem(" + std::to_string(tipo) + ")",
                    [ref, tipo] { if (Juego_tienda* s = ref.get()) s->SeleccionTipoItem(tipo); });
  }
  tienda->botonesTipos = tipos;

  // The shelves. Colours: the ant painted in the colour, its eyes and antennae its own.
  tienda->panelColour = Items(e, ref, "panelColour", "BotonItemColour", &Juego_tienda::BotonItemColour,
                              TipoArticulo::colour, tienda->vectorPreciosColours,
                              [&e](SceneObject* b, const std::string& n, const Articulo& a) {
                                MakePaintedAnt(e, b, n + "_hormiga", a.dibujo, kPosDibujo, {kTamDibujo, kTamDibujo},
                                               Space::Ui, a.color);
                              });
  // Sizes: the ant drawn at its size, all standing on one line.
  tienda->panelSize = Items(e, ref, "panelSize", "BotonItemSize", &Juego_tienda::BotonItemSize, TipoArticulo::size,
                            tienda->vectorPreciosSizes, [&e](SceneObject* b, const std::string& n, const Articulo& a) {
                              float lado = 40 + 32 * a.factor;
                              float suelo = kPosDibujo.y - 52;
                              build::Picture(e, b, n + "_hormiga", a.dibujo, {0, suelo + lado / 2, 0}, {lado, lado},
                                             Space::Ui);
                            });
  // Accessories: the accessory on a pale ant, so it shows where it is worn.
  tienda->panelAccesorios = Items(
      e, ref, "panelAccesorios", "BotonItemAccesorio", &Juego_tienda::BotonItemAccesorio, TipoArticulo::accesorio,
      tienda->vectorPreciosAccesories, [&e](SceneObject* b, const std::string& n, const Articulo& a) {
        build::Picture(e, b, n + "_hormiga", "ant_side_1", kPosDibujo, {kTamDibujo, kTamDibujo}, Space::Ui)
            ->GetComponent<Image>()
            ->colour = {1, 1, 1, 0.4f};
        build::Picture(e, b, n + "_accesorio", a.dibujo, kPosDibujo, {kTamDibujo, kTamDibujo}, Space::Ui);
      });
  // Every price label lives on its own item button and goes with its shelf.
  tienda->precios3Ultimos = e.CreateObject("precios3Ultimos", nullptr, Space::Ui);

  // The tick that marks what is bought; copies of it stand where the prices were.
  SceneObject* tick = build::Picture(e, nullptr, "tickComprado", "tick", {0, 0, 0}, {54, 54}, Space::Ui);
  tick->SetActive(false);
  tienda->tickComprado = tick;

  // Buy it? Yes or no, beside the ant that is trying the item on.
  SceneObject* siNo = build::Picture(e, nullptr, "siNoComprar", "panel", {-115, 40, 0}, {190, 340}, Space::Ui);
  siNo->anchor = {0.5f, 0};
  siNo->pointerBlocker = true;
  build::Picture(e, siNo, "siNoComprar_moneda", "coin", {0, 118, 0}, {70, 70}, Space::Ui);
  // Yes under the coin, no under yes, a finger's gap apart; the panel grows to hold them.
  const float ladoNo = build::Tocable(e, 96);
  const float yNo = std::min(-110.0f, 15 - 65 - dedo.hueco * 1.1f - ladoNo / 2);
  siNo->size.y = std::max(340.0f, 2 * (ladoNo / 2 - yNo + 14));
  build::UiButton(e, siNo, "botonSi", "btn_yes", {0, 15, 0}, {130, 130}, "ConfirmaCompra(\"si\")",
                  [ref] { if (Juego_tienda* t = ref.get()) t->ConfirmaCompra("si"); });
  build::UiButton(e, siNo, "botonNo", "btn_no", {0, yNo, 0}, {ladoNo, ladoNo}, "ConfirmaCompra(\"no\")",
                  [ref] { if (Juego_tienda* t = ref.get()) t->ConfirmaCompra("no"); });
  siNo->SetActive(false);
  tienda->siNoComprar = siNo;

  // Not enough points yet: the ant thinks of a coin it has and the ones still to earn.
  SceneObject* faltan =
      build::Picture(e, nullptr, "faltanPuntos", "coins_needed", kPosHormiga + Vec3{2.6f, 1.5f, 0}, {3.0f, 2.45f});
  faltan->SetActive(false);
  tienda->faltanPuntos = faltan;
}
