#pragma once
// The parameters and programs of the instance in one slot of the engine, through the engine's
// calls for that slot: an emptied slot answers nothing, whatever a window still holds on to.

#include "instrument/ParameterModel.h"

class Application;

ParameterModel parameterModelOf(Application& engine, int slot);
