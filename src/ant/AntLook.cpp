#include "ant/AntLook.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "ant/ControladorAnt.h"
#include "board/CasillaPiezaNumero.h"
#include "match/Juego.h"
#include "platform/Widgets.h"

namespace {
constexpr float kPi = 3.14159265f;
constexpr float kGlowMargin = 1.15f;  // the frame stands out a little around its slot
constexpr std::string_view kLight = "_light";  // light-bodied variant, for a body colour
constexpr std::string_view kFeatures = "_rasgos";  // the features over it, never painted

std::string WithoutLight(const std::string& picture) {
  std::string base = picture;
  if (base.ends_with(kLight)) base.resize(base.size() - kLight.size());
  return base;
}

SceneObject* FeaturesChild(SceneObject* look) {
  const std::string name = look->name + std::string(kFeatures);
  for (const auto& hijo : look->Children())
    if (hijo->name == name) return hijo.get();
  return nullptr;
}
}  // namespace

std::string AntLook::PictureFor(bool andando, bool andandoVertical, float time, float framesPerSecond) {
  // At 6 frames a second, 0.1 s gives floor(0.6) = 0 and the first picture, 0.2 s gives floor(1.2)
  // = 1 and the second.
  bool second = static_cast<long long>(std::floor(time * framesPerSecond)) % 2 == 1;
  if (andandoVertical) return second ? "ant_up_2" : "ant_up_1";
  if (andando) return second ? "ant_side_2" : "ant_side_1";
  return "ant_side_1";
}

std::string AntLook::Tinted(const std::string& picture, const Colour& colour) {
  std::string base = WithoutLight(picture);
  bool white = colour.r == 1 && colour.g == 1 && colour.b == 1;
  return white ? base : base + std::string(kLight);
}

std::string AntLook::Features(const std::string& picture) { return WithoutLight(picture) + std::string(kFeatures); }

void AntLook::Paint(SceneObject* look, const std::string& picture, const Colour& colour) {
  auto* image = look ? look->GetComponent<Image>() : nullptr;
  if (!image) return;
  image->colour = colour;
  image->picture = Tinted(picture, colour);
  if (SceneObject* rasgos = FeaturesChild(look)) {
    // The unpainted picture has its features already; a painted one gets them on top.
    rasgos->SetActive(image->picture.ends_with(kLight));
    if (auto* r = rasgos->GetComponent<Image>()) {
      r->picture = Features(picture);
      r->colour = {1, 1, 1, colour.a};
    }
  }
}

void AntLook::PaintBody(const Colour& colour) {
  auto* ant = gameObject()->GetComponent<ControladorAnt>();
  std::vector<SceneObject*> looks;
  if (look) looks.push_back(look.get());
  if (ant)
    for (const ObjRef* part : {&ant->acc_BA, &ant->acc_sad, &ant->acc_die})
      if (*part && std::find(looks.begin(), looks.end(), part->get()) == looks.end()) looks.push_back(part->get());
  for (SceneObject* o : looks)
    if (auto* image = o->GetComponent<Image>()) Paint(o, image->picture, colour);
}

void AntLook::Start() {
  if (look) lookHome_ = look->localPosition;
  if (fightCloud) cloudHome_ = fightCloud->localPosition;
}

void AntLook::Update(float dt) {
  time_ += dt;
  auto* anim = gameObject()->GetComponent<Animator>();
  bool andando = anim && anim->GetBool("andando");
  bool vertical = anim && anim->GetBool("andandoVertical");
  bool lucha = anim && anim->GetBool("lucha");
  bool saltar = anim && anim->GetBool("saltar");
  auto* ant = gameObject()->GetComponent<ControladorAnt>();

  // Every look follows its colour, whichever one is shown.
  if (ant)
    for (const ObjRef* part : {&ant->acc_sad, &ant->acc_die})
      if (auto* image = *part && *part != look ? (*part)->GetComponent<Image>() : nullptr)
        Paint(part->get(), image->picture, image->colour);
  if (look) {
    if (auto* image = look->GetComponent<Image>())
      Paint(look.get(), PictureFor(andando, vertical, time_, walkFramesPerSecond), image->colour);
    Vec3 p = lookHome_;
    if (saltar) p.y += bounceHeight * std::fabs(std::sin(time_ * kPi * bouncesPerSecond));
    look->localPosition = p;
  }
  if (fightCloud) {
    fightCloud->SetActive(lucha);
    Vec3 p = cloudHome_;
    if (lucha) {
      p.x += shake * std::sin(time_ * 47.0f);
      p.y += shake * std::cos(time_ * 31.0f);
    }
    fightCloud->localPosition = p;
  }

  // The slot being run glows while the run goes on.
  SceneObject* codigo = nullptr;
  SceneObject* numero = nullptr;
  bool enCarrera = ant && !ant->fin && Juego::juego && Juego::juego->faseEjecucion;
  const NivelLayout* fila = ant ? ant->ElNivel() : nullptr;
  if (enCarrera && fila && fila->tipo != TipoDeNivel::colores) {
    codigo = ant->bloqueCodigoEnEjecucion.get();
    if (fila->tipo != TipoDeNivel::flechas) numero = ant->bloqueNumerosEnEjecucion.get();
  } else if (enCarrera && fila) {
    // Colour levels: the colour slot of the tile the ant stands on, and the arrow beside it.
    for (size_t i = 0; i < ant->listaBloquesNumeros.size(); ++i) {
      SceneObject* s = ant->listaBloquesNumeros[i].get();
      auto* slot = s ? s->GetComponent<CasillaPiezaNumero>() : nullptr;
      if (!slot || slot->color == TipoDeColor::VACIO || slot->color != ant->colorActual) continue;
      numero = s;
      if (i < ant->listaBloquesCodigo.size()) codigo = ant->listaBloquesCodigo[i].get();
      break;
    }
  }
  Highlight(glowCodigo, codigo);
  Highlight(glowNumero, numero);
}

void AntLook::Highlight(ObjRef& glow, SceneObject* slot) {
  if (!glow) return;
  if (!slot) {
    glow->SetActive(false);
    return;
  }
  if (glow->Parent() != slot) {
    // Beneath the slot's block, above the slot's own picture.
    glow->SetParent(slot, false);
    glow->SetAsFirstSibling();
    glow->space = slot->space;
    glow->localPosition = {0, 0, 0};
    glow->localScale = {1, 1, 1};
    glow->size = {slot->size.x * kGlowMargin, slot->size.y * kGlowMargin};
  }
  glow->SetActive(true);
}

const FieldTable<AntLook>& AntLook::Table() {
  static const FieldTable<AntLook> table{
      {"look", &AntLook::look},
      {"fightCloud", &AntLook::fightCloud},
      {"glowCodigo", &AntLook::glowCodigo},
      {"glowNumero", &AntLook::glowNumero},
      {"walkFramesPerSecond", &AntLook::walkFramesPerSecond},
      {"bounceHeight", &AntLook::bounceHeight},
      {"bouncesPerSecond", &AntLook::bouncesPerSecond},
      {"shake", &AntLook::shake},
      {"time", &AntLook::time_},
      {"lookHome", &AntLook::lookHome_},
      {"cloudHome", &AntLook::cloudHome_},
  };
  return table;
}
