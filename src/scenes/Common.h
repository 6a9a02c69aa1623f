#pragma once
#include <functional>
#include <string>

#include "data/GameSettings.h"
#include "platform/Engine.h"
#include "platform/Widgets.h"

// Small builders shared by every scene.
namespace build {
// What a child's finger needs: a target at least 9 mm across and 2 mm from the next, here in the
// units of the main camera's world or of the interface canvas (both must exist).
struct Dedo {
  float tamano;
  float hueco;
};
Dedo DedoEnMundo(Engine& e);
Dedo DedoEnInterfaz(Engine& e);
// A size of the interface that a finger can hit: at least the finger's, with a little to spare.
float Tocable(Engine& e, float tamano);
// The objects that live across scenes; later copies destroy themselves.
void Singletons(Engine& e);
// The main camera, fitting a world area into the screen.
SceneObject* MainCamera(Engine& e, Vec2 fitArea);
// The interface canvas with its scaler.
CanvasScaler* Canvas(Engine& e, Vec2 reference, float matchWeight);
// A picture object.
SceneObject* Picture(Engine& e, SceneObject* parent, const std::string& name, const std::string& picture, Vec3 pos,
                     Vec2 size, Space space = Space::World);
// A background picture (proportions 1.6 : 1) that covers the whole screen the main camera shows,
// whatever its shape, and is at least `minAncho` world units wide.
SceneObject* Fondo(Engine& e, const std::string& picture, float minAncho = 0);
// The interface's match weight: narrow screens follow the width, wide ones the height.
float AjusteCanvas(Engine& e);
// A text label.
Label* Text(Engine& e, SceneObject* parent, const std::string& name, const std::string& text, Vec3 pos, Vec2 size,
            Colour color = {0.17f, 0.15f, 0.25f, 1});
// An interface button with a picture, bound to one operation.
Button* UiButton(Engine& e, SceneObject* parent, const std::string& name, const std::string& picture, Vec3 pos, Vec2 size,
                 const std::string& binding, std::function<void()> action, Vec2 anchor = {0, 0});
// The adult's notice that research records cannot be saved on the device (shown only then),
// small, hanging from a corner of the screen (`esquina`, as an anchor) clear of the children's
// targets.
SceneObject* AvisoSinDisco(Engine& e, Vec2 esquina);
// A sound source on its own object.
SoundSource* Sound(Engine& e, SceneObject* parent, const std::string& name, const std::string& clip, float volume = 0.7f);
}  // namespace build
