#pragma once
#include "platform/Engine.h"
#include "state/Tipos.h"

// The draggable blocks and the slots of the program panel, as the level scenes place them.
// Every object gets a name of its own (arrows and colours by their value, slots by their id), so a
// scene must not make two blocks of the same value or two slots of the same id.
SceneObject* MakeArrowBlock(Engine& e, SceneObject* parent, TipoDePieza tipo, Vec3 localPos);
SceneObject* MakeCodeSlot(Engine& e, SceneObject* parent, int id, Vec3 localPos);
SceneObject* MakeNumberBlock(Engine& e, SceneObject* parent, int numero, Vec3 localPos);
SceneObject* MakeColourBlock(Engine& e, SceneObject* parent, TipoDeColor color, Vec3 localPos);
SceneObject* MakeNumberSlot(Engine& e, SceneObject* parent, int id, Vec3 localPos, bool colourSlot);
