#pragma once
#include <string>

#include "platform/Engine.h"

// Builds the blue ant of a level scene (or the shop's display ant): its looks, accessories,
// direction markers, sounds and components, under `parent` at `localPos`. `speed` is the
// approach to a tile centre in world units a second. Call it from a scene builder, so that the
// components wake once the whole ant is built.
SceneObject* MakeBlueAnt(Engine& e, SceneObject* parent, Vec3 localPos, float speed);

// Gives a look of the ant (a picture object) its features child, which keeps the eyes, face and
// antennae in their own colours while the look is painted.
void AddFeatures(Engine& e, SceneObject* look);

// A picture of the ant painted in `colour`, with its features: the shop's colour thumbnails.
SceneObject* MakePaintedAnt(Engine& e, SceneObject* parent, const std::string& name, const std::string& picture,
                            Vec3 pos, Vec2 size, Space space, const Colour& colour);
