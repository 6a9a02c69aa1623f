/*
 * Each frame the match phase picks one of two camera framings, and the camera and the listed
 * objects are touched only when that choice changes. Without a match the whole level is shown.
 */
#include "screens/VistaCercana.h"

#include "match/Juego.h"
#include "platform/Engine.h"
#include "platform/Widgets.h"

void VistaCercana::Update(float) { Mirar(Juego::juego && !Juego::juego->fase1Terminada); }

void VistaCercana::Mirar(bool cerca) {
  if (vista_ == (cerca ? 1 : 0)) return;
  SceneObject* cam = Engine::Get().MainCamera();
  auto* camara = cam ? cam->GetComponent<Camera>() : nullptr;
  if (!camara) return;
  // Recorded only once a camera is found, so a frame without one is tried again on the next.
  vista_ = cerca ? 1 : 0;
  camara->fitArea = cerca ? areaCerca : areaLejos;
  const Vec3 centro = cerca ? centroCerca : centroLejos;
  // The camera keeps its own z; only x and y move.
  cam->localPosition = {centro.x, centro.y, cam->localPosition.z};
  for (ObjRef& o : soloLejos)
    if (o) o->SetActive(!cerca);
}

const FieldTable<VistaCercana>& VistaCercana::Table() {
  static const FieldTable<VistaCercana> table{
      {"areaCerca", &VistaCercana::areaCerca},
      {"centroCerca", &VistaCercana::centroCerca},
      {"areaLejos", &VistaCercana::areaLejos},
      {"centroLejos", &VistaCercana::centroLejos},
      {"soloLejos", &VistaCercana::soloLejos},
      {"vista", &VistaCercana::vista_},
      {"cerca", [](const VistaCercana& v) { return v.vista_ == 1; }},
  };
  return table;
}
