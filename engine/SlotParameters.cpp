/*
 * Builds a parameter model whose calls all go back through the engine with a fixed slot number.
 */
#include "engine/SlotParameters.h"

#include "engine/Application.h"

#include <utility>

// The closures hold the engine by reference, so it must outlive the model. They keep the slot
// number and no instance pointer, so each call concerns whatever the slot holds at that moment.
ParameterModel parameterModelOf(Application& engine, int slot) {
    ParameterModel::Calls calls;
    calls.dispatch = [&engine, slot](std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                     float opt) {
        // The engine's one pass-through to the plug-in's dispatcher.
        return engine.sendEditorEvent(slot, opcode, index, static_cast<std::int32_t>(value), ptr, opt);
    };
    calls.parameterCount = [&engine, slot] { return engine.getParameterCount(slot); };
    calls.programCount = [&engine, slot] { return engine.getProgramCount(slot); };
    calls.getParameter = [&engine, slot](int index) { return engine.getParameter(slot, index); };
    calls.setParameter = [&engine, slot](int index, float value) { engine.setParameter(slot, index, value); };
    return ParameterModel(std::move(calls));
}
