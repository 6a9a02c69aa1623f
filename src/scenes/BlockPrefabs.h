#pragma once
#include "platform/Engine.h"
#include "data/Tipos.h"

// The draggable blocks and the slots of the program panel, as the level scenes place them.
// Every object gets a name of its own (arrows and colours by their value, slots by their id), so a
// scene must not make two blocks of the same value or two slots of the same id. A size of 0 is the
// usual one (blocks 0.95, slots 0.8 world units); small screens ask for bigger ones.
SceneObject* MakeArrowBlock(Engine& e, SceneObject* parent, TipoDePieza tipo, Vec3 localPos, float size = 0);
SceneObject* MakeCodeSlot(Engine& e, SceneObject* parent, int id, Vec3 localPos, float size = 0);
SceneObject* MakeNumberBlock(Engine& e, SceneObject* parent, int numero, Vec3 localPos, float size = 0);
SceneObject* MakeColourBlock(Engine& e, SceneObject* parent, TipoDeColor color, Vec3 localPos, float size = 0);
SceneObject* MakeNumberSlot(Engine& e, SceneObject* parent, int id, Vec3 localPos, bool colourSlot, float size = 0);
