#pragma once
#include <string>

#include "platform/Math.h"
#include "platform/FieldTable.h"
#include "platform/Scene.h"

// The blue ant's looks and motion: turns the animator's parameters into pictures every frame
// (walk cycles, a fight cloud, a happy bounce), and lights up the slot being run. It is the one
// place that paints the ant: a look with a body colour shows the light-bodied variant of its
// picture, which the colour then paints, and above it the look's features (eyes, face and
// antennae in their own colours, a child picture named after the look plus "_rasgos"), so the
// ant stays itself in every colour and never passes for a red ant.
class AntLook : public Component {
  ZV_COMPONENT(AntLook)
  ZV_FIELDS(AntLook)
 public:
  ObjRef look;         // the normal look (its Image picture changes)
  ObjRef fightCloud;   // shown, shaking, while the ant fights a red ant
  ObjRef glowCodigo;   // frame lit on the code slot being run
  ObjRef glowNumero;   // frame lit on the number or colour slot beside it
  float walkFramesPerSecond = 6;
  float bounceHeight = 0.12f;  // local units of the ant
  float bouncesPerSecond = 2.5f;
  float shake = 0.05f;

  void Start() override;
  void Update(float dt) override;

  // The picture for the animator's parameters at a time (seconds since the look started).
  static std::string PictureFor(bool andando, bool andandoVertical, float time, float framesPerSecond);
  // `picture` as drawn under a sprite colour: its "_light" variant when the colour is not white
  // (alpha aside), the normal picture when it is.
  static std::string Tinted(const std::string& picture, const Colour& colour);
  // The features drawn unpainted over `picture`'s light variant.
  static std::string Features(const std::string& picture);
  // Shows `picture` on a look painted in `colour`: its sprite colour, its light variant and its
  // features child follow.
  static void Paint(SceneObject* look, const std::string& picture, const Colour& colour);
  // Paints the body of every look of this ant (the normal one, and the sad and beaten ones of
  // its controller); white gives the ant its own colour back.
  void PaintBody(const Colour& colour);

 private:
  void Highlight(ObjRef& glow, SceneObject* slot);
  float time_ = 0;
  Vec3 lookHome_;
  Vec3 cloudHome_;
};
