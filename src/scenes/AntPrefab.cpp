/*
 * Assembles the ant as one parent object with a stack of picture children, of which only the
 * normal body starts visible, plus sounds, glow frames and components. The children are made
 * first, in drawing order, and then handed to the controller, the costume component and the look
 * component, which work through those pointers. A separate path makes a still, painted picture of
 * the ant for display, sharing only the step that adds the features child.
 */
#include "scenes/AntPrefab.h"

#include <string>
#include <vector>

#include "ant/AntLook.h"
#include "ant/ControladorAnt.h"
#include "board/AnthillObject.h"
#include "scenes/Common.h"
#include "shop/Catalogo.h"
#include "shop/DisfracesAnt.h"

namespace {
// Serves as the ant's object name, its tag and the prefix of its parts' names, so changing it
// renames them all.
const std::string kNombre = "blueAnt";
constexpr Vec2 kTamano{0.8f, 0.8f};
constexpr float kMarcador = 0.62f;  // distance of a direction marker from the ant's centre
constexpr Vec2 kTamanoMarcador{0.35f, 0.35f};

SceneObject* Parte(Engine& e, SceneObject* ant, const std::string& name, const std::string& picture, Vec3 pos,
                   Vec2 size, bool shown) {
  SceneObject* o = build::Picture(e, ant, kNombre + "_" + name, picture, pos, size);
  o->SetActive(shown);
  return o;
}
}  // namespace

// Picks the features picture from the one the look holds now, so the Image must already be there;
// without one nothing is added. The child sits at offset zero with the look's own size and space,
// so that it lies exactly over it.
void AddFeatures(Engine& e, SceneObject* look) {
  auto* image = look->GetComponent<Image>();
  if (!image) return;
  SceneObject* r =
      build::Picture(e, look, look->name + "_rasgos", AntLook::Features(image->picture), {0, 0, 0}, look->size, look->space);
  r->SetActive(false);
}

SceneObject* MakePaintedAnt(Engine& e, SceneObject* parent, const std::string& name, const std::string& picture,
                            Vec3 pos, Vec2 size, Space space, const Colour& colour) {
  SceneObject* o = build::Picture(e, parent, name, picture, pos, size, space);
  // Comes before Paint, so that the features child is already in place when the object is painted.
  AddFeatures(e, o);
  AntLook::Paint(o, picture, colour);
  return o;
}

SceneObject* MakeBlueAnt(Engine& e, SceneObject* parent, Vec3 localPos, float speed) {
  SceneObject* ant = e.CreateObject(kNombre, parent);
  ant->tag = kNombre;
  ant->localPosition = localPos;
  ant->size = kTamano;

  // Child order is drawing order: the body first, what it wears above it.
  SceneObject* normal = Parte(e, ant, "acc_BA", "ant_side_1", {0, 0, 0}, kTamano, true);
  SceneObject* triste = Parte(e, ant, "acc_sad", "ant_sad", {0, 0, 0}, kTamano, false);
  SceneObject* vencida = Parte(e, ant, "acc_die", "ant_die", {0, 0, 0}, kTamano, false);
  // The features hang from each body look rather than from the ant, so they are hidden and shown
  // together with it.
  for (SceneObject* look : {normal, triste, vencida}) AddFeatures(e, look);
  // One object per accessory of the shop's catalogue, at its id.
  std::vector<ObjRef> accesorios(static_cast<size_t>(catalogo::Cuantos(TipoArticulo::accesorio)));
  // The id is used directly as the index, so the ids must run from 0 to the count minus one: with
  // 4 accessories, an id of 4 would write past the end. DisfracesAnt receives the same vector in
  // this order.
  for (const Articulo* a : catalogo::DelTipo(TipoArticulo::accesorio))
    accesorios[static_cast<size_t>(a->id)] = Parte(e, ant, "acc_" + a->nombre, a->dibujo, {0, 0, 0}, kTamano, false);
  // Made after the accessories, so the carried leaf is drawn over whatever the ant wears; the
  // fight cloud comes last of the looks and covers them.
  SceneObject* hojaLlevada = Parte(e, ant, "acc_hoja", "acc_leaf", {-0.08f, 0.22f, 0}, {0.45f, 0.45f}, false);
  SceneObject* roja = Parte(e, ant, "acc_red", "red_ant", {0.22f, 0.12f, 0}, {0.6f, 0.6f}, false);
  SceneObject* nube = Parte(e, ant, "fight", "fight", {0, 0, 0}, {1.0f, 1.0f}, false);

  // The markers live in the ant's own frame, which walking left or down mirrors: the left and
  // down markers sit on the mirrored side, and mirror themselves back so that they read true.
  SceneObject* dcha = Parte(e, ant, "refDcha", "marker_arrow", {kMarcador, 0, 0}, kTamanoMarcador, false);
  SceneObject* izda = Parte(e, ant, "refIzda", "marker_left", {kMarcador, 0, 0}, kTamanoMarcador, false);
  // When the ant is mirrored in x, the marker's 0.62 lands at -0.62 and the two flips cancel: -1
  // times -1 is 1.
  izda->localScale = {-1, 1, 1};
  SceneObject* arriba = Parte(e, ant, "refArriba", "marker_up", {0, kMarcador, 0}, kTamanoMarcador, false);
  SceneObject* abajo = Parte(e, ant, "refAbajo", "marker_down", {0, kMarcador, 0}, kTamanoMarcador, false);
  // The same in y: the mirrored ant puts this marker below its centre, and its own flip turns the
  // picture upright again.
  abajo->localScale = {1, -1, 1};

  // Each sound has an object of its own under the ant, because the controller is given objects
  // rather than sound sources.
  SoundSource* chipBien = build::Sound(e, ant, kNombre + "_schipBien", "fanfare");
  SoundSource* sHoja = build::Sound(e, ant, kNombre + "_shoja", "chime");
  SoundSource* sMonton = build::Sound(e, ant, kNombre + "_shojaMonton", "jump");
  SoundSource* sRoja = build::Sound(e, ant, kNombre + "_sroja", "fight");
  SoundSource* sTriste = build::Sound(e, ant, kNombre + "_striste", "sad");

  // Frames that light up the slots being run; they move to those slots during the run.
  auto glow = [&](const std::string& name) {
    SceneObject* o = e.CreateObject(kNombre + "_" + name, ant);
    // The partly transparent colour lets the block in the slot show through the frame.
    o->AddComponent<Panel>(Colour{1.0f, 0.85f, 0.2f, 0.55f}, 10);
    o->SetActive(false);
    return o;
  };
  SceneObject* glowCodigo = glow("glowCodigo");
  SceneObject* glowNumero = glow("glowNumero");

  ant->AddComponent<AnthillObject>()->tipoObjeto = TipoDeObjeto::blueAnt;
  // The fields are filled in after the component is added. This relies on components waking only
  // when the scene builder is done; an earlier Awake would find them null.
  auto* c = ant->AddComponent<ControladorAnt>();
  c->acc_hoja = hojaLlevada;
  c->acc_BA = normal;
  c->acc_sad = triste;
  c->acc_die = vencida;
  c->acc_red = roja;
  c->speed = speed;
  c->refAbajo = abajo;
  c->refArriba = arriba;
  c->refDcha = dcha;
  c->refIzda = izda;
  c->schipBien = chipBien->gameObject();
  c->shoja = sHoja->gameObject();
  c->shojaMonton = sMonton->gameObject();
  c->sroja = sRoja->gameObject();
  c->striste = sTriste->gameObject();
  ant->AddComponent<DisfracesAnt>()->vectorAccesorios = accesorios;
  ant->AddComponent<Animator>();
  auto* look = ant->AddComponent<AntLook>();
  // Starts on the normal body, the one look created visible above; the two must agree.
  look->look = normal;
  look->fightCloud = nube;
  look->glowCodigo = glowCodigo;
  look->glowNumero = glowNumero;
  // An eighth of the ant's 0.8 width, so pictures that merely overlap at the edges do not count as
  // contact.
  ant->AddComponent<TriggerArea>()->size = {0.1f, 0.1f};
  return ant;
}
