/*
 * Chooses the close or the whole view each frame from the match's first phase, and touches the
 * camera only when that choice changes; no match means the whole view.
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
  // Recorded only once a camera is found, so a frame without one is retried on the next.
  vista_ = cerca ? 1 : 0;
  camara->fitArea = cerca ? areaCerca : areaLejos;
  const Vec3 centro = cerca ? centroCerca : centroLejos;
  cam->localPosition = {centro.x, centro.y, cam->localPosition.z};
  for (ObjRef& o : soloLejos)
    if (o) o->SetActive(!cerca);
}

void VistaCercana::Describe(Fields& f) const {
  f.Add("areaCerca", Vec3{areaCerca.x, areaCerca.y, 0});
  f.Add("centroCerca", centroCerca);
  f.Add("areaLejos", Vec3{areaLejos.x, areaLejos.y, 0});
  f.Add("centroLejos", centroLejos);
  f.Add("cerca", vista_ == 1);
}
