#pragma once
// What the editor asks of the instrument it belongs to. The editor runs on the host's user-
// interface thread only; the instrument passes what it hears on to the audio thread without locks.

#include "plugins/tarvessa/state/Parameters.h"
#include "plugins/tarvessa/state/Programs.h"

#include <array>
#include <cstdint>

namespace tarvessa {

class EditorHost {
public:
    virtual ~EditorHost() = default;

    virtual ParameterArray parameterValues() const = 0;
    // A gesture on one parameter: begin, any number of changes, end. Changes reach the host too.
    virtual void beginEdit(int parameter) = 0;
    virtual void editParameter(int parameter, float value) = 0;
    virtual void endEdit(int parameter) = 0;

    virtual int currentProgram() const = 0;
    virtual Program program(int index) const = 0;
    virtual void selectProgram(int index) = 0;

    // A velocity of 0 ends the note.
    virtual void playNote(int note, int velocity) = 0;
    virtual std::array<std::uint64_t, 2> heldNotes() const = 0;
    virtual int computerKeyboardLowestNote() const = 0;

    virtual int knobMode() const = 0;
    // The editor changed its size; the host is asked to fit its window around it.
    virtual void editorResized(int width, int height) = 0;
};

}  // namespace tarvessa
