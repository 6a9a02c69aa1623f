#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "scenes/Common.h"
#include "scenes/Scenes.h"
#include "shop/DisfracesAnt.h"
#include "shop/Juego_tienda.h"
#include "state/Parametros.h"
#include "support/Headless.h"

namespace {
const Colour kRojo{1, 0, 0, 1};
const Colour kBlanco{1, 1, 1, 1};
const Colour kNegro{0, 0, 0, 1};
constexpr float kEscala = 3.0f;  // the display ant's scale in the shop scene
}  // namespace

// The shop scene as the game builds it, opened from a first scene that starts the shared state,
// so that each test can set up the roster before the shop opens.
class TiendaTest : public Headless {
 protected:
  void SetUp() override {
    Headless::SetUp();
    Boot();
  }
  // A new run of the game: a new engine, the shared state started from the roster file.
  void Boot() {
    engine.reset();
    engine = std::make_unique<Engine>(MakeNullBackend(1280, 800), 1.0f / 60.0f);
    engine->RegisterScene("prep", [](Engine& e) { build::Singletons(e); });
    engine->RegisterScene("escena_tienda", BuildShop);
    engine->RegisterScene("escena_menu", [](Engine& e) { build::Singletons(e); });
    engine->LoadSceneNow("prep");
    Frames();
    P()->SetGuardoABaseDeDatos(false);
  }
  // Roster player `slot`, with `puntos` points, chosen to play as the login screen does.
  void ChooseChild(int slot, int puntos) {
    P()->roster.numeroDeUsuariosMasivos = std::max(P()->roster.numeroDeUsuariosMasivos, slot + 1);
    P()->roster.hayUsuarios = true;
    P()->roster.vectorNamesMasivo[slot] = "Ana" + std::to_string(slot);
    P()->roster.vectorIdsMasivo[slot] = 100 + slot;
    P()->roster.vectorScoresMasivo[slot] = puntos;
    P()->ActualizarGuardarUsuarioActual(slot);
  }
  void Open() {
    engine->LoadScene("escena_tienda");
    Frames(2);
  }
  Parametros* P() { return Parametros::parametros; }
  Juego_tienda* T() {
    auto all = engine->FindAll<Juego_tienda>();
    return all.empty() ? nullptr : all[0];
  }
  SceneObject* Obj(const std::string& name) { return engine->FindByName(name); }
  void TapNamed(const std::string& name) {
    SceneObject* o = Obj(name);
    ASSERT_NE(o, nullptr) << name;
    ASSERT_TRUE(o->ActiveInHierarchy()) << name;
    TapObject(o);
  }
  // The item button of a shelf ("panelColour", "panelSize", "panelAccesorios") and its price.
  static std::string Item(const std::string& panel, int id) { return panel + "_" + std::to_string(id); }
  Label* PriceLabel(const std::string& panel, int id) {
    SceneObject* o = Obj(Item(panel, id) + "_precio");
    return o ? o->GetComponent<Label>() : nullptr;
  }
  SceneObject* Tick(const std::string& panel, int id) { return Obj("tickComprado_" + Item(panel, id) + "_precio"); }
  Label* Score2() { return Obj("score2")->GetComponent<Label>(); }
  SceneObject* AntObject() { return T()->prefabBA.get(); }
  Colour AntColour() { return T()->BA->GetComponent<Image>()->colour; }
  bool ButtonsUsable() {
    for (const char* grupo : {"botonesTipos", "panelAccesorios", "panelColour", "panelSize"})
      for (const auto& b : Obj(grupo)->Children())
        if (!b->GetComponent<Button>()->interactable) return false;
    return true;
  }
  int CountOn(const std::vector<bool>& flags) { return static_cast<int>(std::count(flags.begin(), flags.end(), true)); }
};

TEST_F(TiendaTest, PointsEqualToThePriceAreEnoughAndOneLessIsNot) {
  struct Case {
    int puntos;
    bool compra;
  };
  for (const Case c : {Case{30, true}, Case{29, false}}) {
    TearDown();
    SetUp();
    ChooseChild(3, c.puntos);
    Open();
    TapNamed("botonColours");
    PriceLabel("panelColour", 2)->text = "30";
    TapNamed(Item("panelColour", 2));
    EXPECT_EQ(Obj("siNoComprar")->ActiveSelf(), c.compra) << c.puntos;
    if (c.compra) TapNamed("botonSi");
    EXPECT_EQ(P()->partida.intScore2, c.compra ? 0 : c.puntos) << c.puntos;
    EXPECT_EQ(P()->roster.vectorScoresMasivo[3], c.compra ? 0 : c.puntos) << c.puntos;
    EXPECT_EQ(Score2()->text, std::to_string(c.compra ? 0 : c.puntos)) << c.puntos;
    EXPECT_EQ(P()->roster.tiendaColoursMasivo[2][3], c.compra ? 1 : 0) << c.puntos;
    EXPECT_EQ(Score2()->colour, c.compra ? kNegro : kRojo) << c.puntos;
    EXPECT_EQ(PriceLabel("panelColour", 2)->colour, c.compra ? kBlanco : kRojo) << c.puntos;
    // Too few points: nothing is tried on and nothing is locked.
    EXPECT_EQ(AntColour(), c.compra ? kRojo : kBlanco) << c.puntos;
    EXPECT_FALSE(Obj("siNoComprar")->ActiveSelf()) << c.puntos;
    EXPECT_TRUE(ButtonsUsable()) << c.puntos;
  }
}

TEST_F(TiendaTest, ABoughtColourIsTheBuyersAloneAndSurvivesARestart) {
  ChooseChild(1, 40);
  ChooseChild(3, 50);
  Open();
  TapNamed("botonColours");
  Label* precio = PriceLabel("panelColour", 2);
  int valor = Parametros::ConvertirAInt(precio->text);
  Vec3 donde = precio->gameObject()->WorldPosition();
  TapNamed(Item("panelColour", 2));
  ASSERT_TRUE(Obj("siNoComprar")->ActiveSelf());
  EXPECT_FALSE(ButtonsUsable());
  TapNamed("botonSi");

  EXPECT_EQ(P()->roster.tiendaColoursMasivo[2][3], 1);
  for (int slot = 0; slot < 6; ++slot)
    EXPECT_EQ(P()->roster.tiendaColoursMasivo[2][slot], slot == 3 ? 1 : 0) << slot;
  EXPECT_EQ(P()->roster.vectorScoresMasivo[3], 50 - valor);
  EXPECT_EQ(P()->roster.vectorScoresMasivo[1], 40);
  EXPECT_EQ(P()->vectorDisfracesColoresActivados, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_FALSE(precio->gameObject()->ActiveSelf());
  SceneObject* tick = Tick("panelColour", 2);
  ASSERT_NE(tick, nullptr);
  EXPECT_TRUE(tick->ActiveInHierarchy());
  EXPECT_EQ(tick->Parent(), precio->gameObject()->Parent());
  EXPECT_NEAR(tick->WorldPosition().x, donde.x, 1e-3);
  EXPECT_NEAR(tick->WorldPosition().y, donde.y, 1e-3);
  EXPECT_TRUE(ButtonsUsable());

  // Another player of the roster still sees the price.
  P()->ActualizarGuardarUsuarioActual(1);
  Open();
  EXPECT_TRUE(PriceLabel("panelColour", 2)->gameObject()->ActiveSelf());
  EXPECT_EQ(Tick("panelColour", 2), nullptr);

  // The roster file holds the purchase: a new run of the game reads it back, undressed.
  Boot();
  EXPECT_EQ(P()->roster.tiendaColoursMasivo[2][3], 1);
  EXPECT_EQ(P()->roster.vectorScoresMasivo[3], 50 - valor);
  EXPECT_EQ(CountOn(P()->vectorDisfracesColoresActivados), 0);
  P()->ActualizarGuardarUsuarioActual(3);
  Open();
  EXPECT_EQ(Score2()->text, std::to_string(50 - valor));
  EXPECT_FALSE(PriceLabel("panelColour", 2)->gameObject()->ActiveSelf());
  ASSERT_NE(Tick("panelColour", 2), nullptr);
  EXPECT_TRUE(Tick("panelColour", 2)->ActiveSelf());
  // Wearing it after the restart: tapped, the ant turns red and the flag is set again.
  TapNamed("botonColours");
  TapNamed(Item("panelColour", 2));
  EXPECT_FALSE(Obj("siNoComprar")->ActiveSelf());
  EXPECT_EQ(AntColour(), kRojo);
  EXPECT_TRUE(P()->vectorDisfracesColoresActivados[2]);
}

TEST_F(TiendaTest, AnsweringNoToASizeLeavesEverythingAsItWas) {
  ChooseChild(2, 60);
  Open();
  TapNamed("botonSizes");
  TapNamed(Item("panelSize", 4));
  ASSERT_TRUE(Obj("siNoComprar")->ActiveSelf());
  EXPECT_EQ(AntObject()->localScale, (Vec3{kEscala * 2, kEscala * 2, kEscala * 2}));
  TapNamed("botonNo");
  EXPECT_EQ(AntObject()->localScale, (Vec3{kEscala, kEscala, 1}));
  EXPECT_FALSE(Obj("siNoComprar")->ActiveSelf());
  EXPECT_TRUE(ButtonsUsable());
  EXPECT_EQ(P()->partida.intScore2, 60);
  EXPECT_EQ(P()->roster.vectorScoresMasivo[2], 60);
  for (int s = 0; s < 5; ++s) EXPECT_EQ(P()->roster.tiendaSizeMasivo[s][2], 0) << s;
  EXPECT_EQ(CountOn(P()->vectorDisfracesSizesActivados), 0);
  EXPECT_TRUE(PriceLabel("panelSize", 4)->gameObject()->ActiveSelf());
}

TEST_F(TiendaTest, ABoughtAccessoryGoesOnAndOffWithEachTap) {
  ChooseChild(0, 5);
  P()->roster.tiendaAccesoriesMasivo[3][0] = 1;
  Open();
  SceneObject* pijamaRayas = T()->pijamaRayas.get();
  ASSERT_NE(pijamaRayas, nullptr);
  EXPECT_FALSE(PriceLabel("panelAccesorios", 3)->gameObject()->ActiveSelf());
  TapNamed(Item("panelAccesorios", 3));
  EXPECT_TRUE(pijamaRayas->ActiveSelf());
  EXPECT_TRUE(P()->vectorDisfracesAccesoriosActivados[3]);
  EXPECT_FALSE(Obj("siNoComprar")->ActiveSelf());
  TapNamed(Item("panelAccesorios", 3));
  EXPECT_FALSE(pijamaRayas->ActiveSelf());
  EXPECT_FALSE(P()->vectorDisfracesAccesoriosActivados[3]);
  EXPECT_EQ(P()->partida.intScore2, 5);  // wearing costs nothing
}

TEST_F(TiendaTest, ASecondBoughtColourReplacesTheFirst) {
  ChooseChild(4, 0);
  P()->roster.tiendaColoursMasivo[1][4] = 1;
  P()->roster.tiendaColoursMasivo[3][4] = 1;
  Open();
  TapNamed("botonColours");
  TapNamed(Item("panelColour", 1));
  EXPECT_EQ(AntColour(), (Colour{0, 1, 1, 1}));
  EXPECT_EQ(P()->vectorDisfracesColoresActivados, (std::vector<bool>{false, true, false, false, false}));
  TapNamed(Item("panelColour", 3));
  EXPECT_EQ(AntColour(), (Colour{0, 1, 0, 1}));
  EXPECT_EQ(P()->vectorDisfracesColoresActivados, (std::vector<bool>{false, false, false, true, false}));
}

// A visit to the shop takes nothing off: the display ant wears what the child wears, and back
// in a level the ant still does.
TEST_F(TiendaTest, VisitingTheShopKeepsTheCostumeTheChildIsWearing) {
  ChooseChild(2, 0);
  P()->roster.tiendaAccesoriesMasivo[0][2] = 1;
  P()->roster.tiendaColoursMasivo[2][2] = 1;
  P()->roster.tiendaSizeMasivo[4][2] = 1;
  P()->vectorDisfracesAccesoriosActivados[0] = true;
  P()->vectorDisfracesColoresActivados[2] = true;
  P()->vectorDisfracesSizesActivados[4] = true;
  Open();
  EXPECT_EQ(AntColour(), kRojo);
  EXPECT_EQ(AntObject()->localScale, (Vec3{kEscala * 2, kEscala * 2, kEscala * 2}));
  const auto& accesorios = AntObject()->GetComponent<DisfracesAnt>()->vectorAccesorios;
  for (size_t i = 0; i < accesorios.size(); ++i) EXPECT_EQ(accesorios[i]->ActiveSelf(), i == 0) << i;
  EXPECT_EQ(P()->vectorDisfracesAccesoriosActivados[0], true);
  EXPECT_EQ(CountOn(P()->vectorDisfracesAccesoriosActivados), 1);
  EXPECT_TRUE(P()->vectorDisfracesColoresActivados[2]);
  EXPECT_TRUE(P()->vectorDisfracesSizesActivados[4]);
  // Tapping the worn bow tie takes it off, as ever; back and in again, it stays off.
  TapNamed(Item("panelAccesorios", 0));
  EXPECT_FALSE(accesorios[0]->ActiveSelf());
  EXPECT_EQ(CountOn(P()->vectorDisfracesAccesoriosActivados), 0);
  TapNamed("botonAtras");
  Frames(2);
  Open();
  EXPECT_FALSE(T()->prefabBA->GetComponent<DisfracesAnt>()->vectorAccesorios[0]->ActiveSelf());
  EXPECT_EQ(AntColour(), kRojo);
}

// Too few points is answered gently: a sound of its own (not a second click) and the ant thinking
// of the coins still to earn, which goes again by itself.
TEST_F(TiendaTest, TooFewPointsGetAnAnswerOfTheirOwn) {
  ChooseChild(1, 5);
  Open();
  SoundSource* click = Obj("schipBoton")->GetComponent<SoundSource>();
  SoundSource* notYet = Obj("sfaltanPuntos")->GetComponent<SoundSource>();
  EXPECT_NE(notYet->clip, click->clip);
  EXPECT_FALSE(Obj("faltanPuntos")->ActiveSelf());
  TapNamed(Item("panelAccesorios", 4));  // 60 points
  EXPECT_EQ(click->playCount, 1) << "one click, for the tap";
  EXPECT_EQ(notYet->playCount, 1);
  EXPECT_TRUE(Obj("faltanPuntos")->ActiveSelf());
  EXPECT_FALSE(Obj("siNoComprar")->ActiveSelf());
  EXPECT_EQ(P()->roster.vectorScoresMasivo[1], 5);
  Frames(static_cast<int>(Juego_tienda::kSegundosFaltan * 60) + 2);
  EXPECT_FALSE(Obj("faltanPuntos")->ActiveSelf()) << "gone by itself";
  // An item the child can pay for asks as before, without the bubble.
  PriceLabel("panelAccesorios", 1)->text = "5";
  TapNamed(Item("panelAccesorios", 1));
  EXPECT_TRUE(Obj("siNoComprar")->ActiveSelf());
  EXPECT_FALSE(Obj("faltanPuntos")->ActiveSelf());
  EXPECT_EQ(notYet->playCount, 1);
}

TEST_F(TiendaTest, ARedPriceStaysRedUntilItsOwnItemIsTappedAgain) {
  ChooseChild(5, 0);
  Open();
  TapNamed("botonColours");
  PriceLabel("panelColour", 4)->text = "25";
  PriceLabel("panelColour", 0)->text = "10";
  P()->SetPuntosJugadorActual(15);
  TapNamed(Item("panelColour", 4));
  EXPECT_EQ(PriceLabel("panelColour", 4)->colour, kRojo);
  TapNamed(Item("panelColour", 0));  // affordable: tried on, then declined
  TapNamed("botonNo");
  EXPECT_EQ(PriceLabel("panelColour", 4)->colour, kRojo);
  EXPECT_EQ(Score2()->colour, kNegro);
  P()->SetPuntosJugadorActual(25);
  TapNamed(Item("panelColour", 4));
  EXPECT_EQ(PriceLabel("panelColour", 4)->colour, kBlanco);
  EXPECT_TRUE(Obj("siNoComprar")->ActiveSelf());
}

// Two-player matches choose no roster player: player 2's match points are not a roster
// player's, and roster slot 0 belongs to another child. Items are only tried on.
TEST_F(TiendaTest, WithoutARosterPlayerItemsAreTriedOnButNeverBought) {
  P()->roster.numeroDeUsuariosMasivos = 1;
  P()->roster.vectorNamesMasivo[0] = "Otra";
  P()->roster.vectorScoresMasivo[0] = 40;
  P()->roster.tiendaColoursMasivo[1][0] = 1;
  P()->roster.SaveGamePrefs();
  WritesDone();
  P()->SetNumeroDeJugadores(2);
  P()->partida.intScore2 = 55;
  ASSERT_FALSE(P()->roster.jugadorElegido);
  Open();
  TapNamed("botonColours");
  // Slot 0's purchase is not this child's.
  EXPECT_TRUE(PriceLabel("panelColour", 1)->gameObject()->ActiveSelf());
  EXPECT_EQ(Tick("panelColour", 1), nullptr);
  for (int id : {2, 1}) {
    TapNamed(Item("panelColour", id));
    EXPECT_FALSE(Obj("siNoComprar")->ActiveSelf()) << id;
    EXPECT_EQ(AntColour(), Juego_tienda::DetectaColour(id)) << id;
    EXPECT_TRUE(ButtonsUsable()) << id;
  }
  T()->ConfirmaCompra("si");  // no panel, no purchase
  TapNamed("botonAccesorios");
  TapNamed(Item("panelAccesorios", 0));
  EXPECT_TRUE(T()->pajarita->ActiveSelf());
  TapNamed(Item("panelAccesorios", 0));
  EXPECT_FALSE(T()->pajarita->ActiveSelf());

  EXPECT_EQ(P()->partida.intScore2, 55);
  EXPECT_EQ(T()->intScore2, 55);
  EXPECT_EQ(P()->roster.vectorScoresMasivo[0], 40);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(P()->roster.tiendaColoursMasivo[c][0], c == 1 ? 1 : 0) << c;
  EXPECT_EQ(CountOn(P()->vectorDisfracesColoresActivados), 0);
  EXPECT_EQ(CountOn(P()->vectorDisfracesAccesoriosActivados), 0);
  Boot();
  EXPECT_EQ(P()->roster.vectorScoresMasivo[0], 40);
}

TEST_F(TiendaTest, KindButtonsSwitchShelvesAndBackGoesToTheMenu) {
  ChooseChild(0, 0);
  Open();
  EXPECT_TRUE(Obj("panelAccesorios")->ActiveSelf());
  EXPECT_FALSE(Obj("panelColour")->ActiveSelf());
  EXPECT_FALSE(Obj("panelSize")->ActiveSelf());
  struct Case {
    const char* boton;
    const char* panel;
    bool precios3;
  };
  for (const Case& c : {Case{"botonColours", "panelColour", true}, Case{"botonSizes", "panelSize", false},
                        Case{"botonAccesorios", "panelAccesorios", true}}) {
    TapNamed(c.boton);
    for (const char* p : {"panelAccesorios", "panelColour", "panelSize"})
      EXPECT_EQ(Obj(p)->ActiveSelf(), std::string(p) == c.panel) << c.boton << " " << p;
    EXPECT_EQ(Obj("precios3Ultimos")->ActiveSelf(), c.precios3) << c.boton;
  }
  T()->SeleccionTipoItem(7);  // no such kind: nothing changes
  EXPECT_TRUE(Obj("panelAccesorios")->ActiveSelf());
  TapNamed("botonAtras");
  Frames();
  EXPECT_EQ(engine->ActiveSceneName(), "escena_menu");
}

TEST_F(TiendaTest, EveryItemIsWiredAndPricedWithinAChildsReach) {
  ChooseChild(0, 0);
  Open();
  struct Shelf {
    const char* panel;
    const char* operacion;
    std::vector<Ref<Label>> Juego_tienda::*precios;
  };
  for (const Shelf& s : {Shelf{"panelAccesorios", "BotonItemAccesorio", &Juego_tienda::vectorPreciosAccesories},
                         Shelf{"panelColour", "BotonItemColour", &Juego_tienda::vectorPreciosColours},
                         Shelf{"panelSize", "BotonItemSize", &Juego_tienda::vectorPreciosSizes}}) {
    int cheapest = 1000;
    for (const auto& b : Obj(s.panel)->Children()) {
      auto* button = b->GetComponent<Button>();
      ASSERT_NE(button, nullptr) << b->name;
      int id = std::stoi(b->name.substr(b->name.rfind('_') + 1));
      EXPECT_EQ(button->binding, std::string(s.operacion) + "(" + std::to_string(id) + ")");
      Label* precio = (T()->*s.precios)[static_cast<size_t>(id)].get();
      ASSERT_NE(precio, nullptr) << b->name;
      EXPECT_EQ(precio->gameObject()->Parent(), b.get());
      int valor = Parametros::ConvertirAInt(precio->text);
      EXPECT_EQ(precio->text, std::to_string(valor)) << b->name;
      EXPECT_GE(valor, 10) << b->name;
      EXPECT_LE(valor, 60) << b->name;
      cheapest = std::min(cheapest, valor);
    }
    // One run to the goal with a leaf or two pays for the cheapest item.
    EXPECT_LE(cheapest, 14) << s.panel;
  }
}

// A purchase changes the points and the ownership grid, then replaces the roster file once: the
// file is never written with the points paid and the item not yet owned.
TEST_F(TiendaTest, APurchaseReplacesTheRosterFileOnceWithBothChanges) {
  ChooseChild(0, 50);
  Open();
  TapNamed("botonColours");
  int valor = Parametros::ConvertirAInt(PriceLabel("panelColour", 2)->text);
  TapNamed(Item("panelColour", 2));
  ASSERT_TRUE(Obj("siNoComprar")->ActiveSelf());
  WritesDone();  // the saves before the purchase
  int fd = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, dataDir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  TapNamed("botonSi");
  WritesDone();
  int reemplazos = 0;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    for (char* q = buf; q < buf + n; q += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(q)->len) {
      auto* ev = reinterpret_cast<inotify_event*>(q);
      if ((ev->mask & IN_MOVED_TO) && ev->len && std::strcmp(ev->name, "ZorvikData.dat") == 0) ++reemplazos;
    }
  close(fd);
  EXPECT_EQ(reemplazos, 1);
  Boot();
  EXPECT_EQ(P()->roster.vectorScoresMasivo[0], 50 - valor);
  EXPECT_EQ(P()->roster.tiendaColoursMasivo[2][0], 1);
}

// The game killed at any moment of a purchase: the next start finds the points and the item
// both as before, or both as bought.
TEST_F(TiendaTest, AKillDuringAPurchaseNeverLeavesThePointsPaidAndTheItemNotOwned) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> delayUs(0, 3000);
  int antes = 0, despues = 0;
  for (int round = 0; round < 200; ++round) {
    Boot();
    ChooseChild(0, 50);
    P()->roster.tiendaColoursMasivo[2][0] = 0;
    P()->roster.SaveGamePrefs();
    WritesDone();
    Open();
    Label* precio = PriceLabel("panelColour", 2);
    const int valor = Parametros::ConvertirAInt(precio->text);
    int listo[2];
    ASSERT_EQ(pipe(listo), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child buys the colour again and again, from the same roster each time, until killed;
      // it tells the parent once the first purchase is done, however slow the build.
      close(listo[0]);
      for (bool primera = true;; primera = false) {
        P()->SetPuntosJugadorActual(50);
        P()->roster.tiendaColoursMasivo[2][0] = 0;
        P()->roster.SaveGamePrefs();
        WritesDone();
        precio->gameObject()->SetActive(true);
        T()->BotonItemColour(2);
        T()->ConfirmaCompra("si");
        if (primera && write(listo[1], "x", 1) != 1) _exit(1);
      }
    }
    close(listo[1]);
    char byte = 0;
    ASSERT_EQ(read(listo[0], &byte, 1), 1) << "round " << round;
    close(listo[0]);
    usleep(static_cast<useconds_t>(delayUs(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    Boot();
    const int puntos = P()->roster.vectorScoresMasivo[0];
    const int comprado = P()->roster.tiendaColoursMasivo[2][0];
    ASSERT_TRUE((puntos == 50 && comprado == 0) || (puntos == 50 - valor && comprado == 1))
        << "round " << round << ": " << puntos << " points, owned " << comprado;
    (comprado ? despues : antes)++;
  }
  // Kills landed before and after purchases.
  EXPECT_GT(antes, 0);
  EXPECT_GT(despues, 0);
}
