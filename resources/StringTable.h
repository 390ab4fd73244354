#pragma once
// The program's string table: texts by their resource number, in the user's language. The
// English texts are the source; French and Japanese come from the Qt translations loaded at start
// (context "StringTable").

#include <QString>

namespace strings {

enum Id : int {
    Standalone = 100,  // window title
    KnobCircular = 102,
    KnobCircularRelative = 103,
    KnobLinear = 104,
    FileNotFound = 105,
    InstrumentNotFound = 106,
    ProtocolInitError = 109,
    DriverInitError = 110,
    PrefsTitle = 111,
    PrefsProtocolLabel = 112,
    PrefsDriverLabel = 113,
    PrefsSampleRateLabel = 114,
    PrefsKnobModeLabel = 115,
    PrefsLatencyFormat = 116,
    ToolbarMidiIn = 117,
    ToolbarChannel = 118,
    ToolbarRange = 119,
    ToolbarOctave = 120,
    ToolbarOut = 121,
    UnsavedChanges = 131,
    LatencyError = 134,
    SaveFailed = 135,          // %1: the document's path
    RecoveryOffer = 136,       // %1: the documents, one a line; %2: where No puts them
    RecoveryUntitled = 137,    // %1: the instrument of a document never saved
    DocumentUnreadable = 138,  // %1: the document's path; %2: one of the reasons below
    ReasonFolder = 139,
    ReasonNotRegularFile = 140,
    ReasonEmpty = 141,
    ReasonNotADocument = 142,
    InstrumentUnusable = 143,
    AppName = 57344,  // the caption of every message box
};

// The text of string `id` in the current language; an empty text for a number the table lacks.
QString load(int id);

// The English text, whatever the language (for tests and for texts stored in files).
QString english(int id);

}  // namespace strings
