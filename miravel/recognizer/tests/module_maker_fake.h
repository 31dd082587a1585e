// The chain manager's modules in a test program that links module_maker_fake.cpp in place of the
// engine's own eseMakeModule: a maker set here is asked first for every kind, and the engine's own
// module is made for the kinds it leaves (and for every kind while none is set).
#pragma once

#include <cstdint>

#include "engine/engine.h"

// Makes and initialises a module of kind 1..4 as eseMakeModule does, or answers kEseBuiltInModule
// for a kind it leaves to the engine's own (eseMakeBuiltInModule).
using EseModuleMaker = std::int32_t (*)(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                        const EseBlockFinder& finder, EseModule** out);
constexpr std::int32_t kEseBuiltInModule = 1;

// Process-wide; kept across open and close; null: none.
void setModuleMaker(EseModuleMaker maker);

// A test maker's last step: the module it made (null when it could not) is initialised from its
// block and handed out through `out`, or deleted. 0, ESE_NO_MEMORY, or the module's own code.
std::int32_t initMadeModule(EseModule* made, const EseBlock& block, EseModule** out);
