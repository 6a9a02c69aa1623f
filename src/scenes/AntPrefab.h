#pragma once
#include "platform/Engine.h"

// Builds the blue ant of a level scene (or the shop's display ant): its looks, accessories,
// direction markers, sounds and components, under `parent` at `localPos`. `speed` is the
// approach to a tile centre in world units a second. Call it from a scene builder, so that the
// components wake once the whole ant is built.
SceneObject* MakeBlueAnt(Engine& e, SceneObject* parent, Vec3 localPos, float speed);
