#pragma once
class Engine;

// Registers every scene of the game by name, and the shared state that the state dump shows.
void RegisterScenes(Engine& e);

// One builder per scene.
void BuildStart(Engine& e);
void BuildLogin(Engine& e);
void BuildNewUser(Engine& e);
void BuildTutorial(Engine& e);
void BuildMenu(Engine& e);
void BuildLevel(Engine& e, int nivel);
void BuildShop(Engine& e);
// Shown by a copy that found the game already open on its data folder.
void BuildAbierto(Engine& e);
constexpr const char* kEscenaAbierto = "escena_abierto";
