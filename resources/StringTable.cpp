/*
 * Hands out the program's texts by number, either in the installed language or in the English they
 * are written in. Both public functions go through the same search of one compile-time table, so a
 * number names the same text in either, and both turn a number without a row into a null QString.
 * The English text is also the key that the Qt translators look up, so rewording a row cuts it off
 * from its existing translations until those are updated too.
 */
#include "resources/StringTable.h"

#include <QCoreApplication>

#include <array>

namespace strings {
namespace {

// One row of the table. The text points at a string literal, so a row owns nothing and its pointer
// stays valid for the whole run.
struct Entry {
    int id;
    const char* text;
};

// QT_TRANSLATE_NOOP marks the texts for lupdate under the context "StringTable".
constexpr std::array kEntries{
    Entry{Standalone, QT_TRANSLATE_NOOP("StringTable", "Standalone")},
    Entry{KnobCircular, QT_TRANSLATE_NOOP("StringTable", "Circular")},
    Entry{KnobCircularRelative, QT_TRANSLATE_NOOP("StringTable", "Circular relative")},
    Entry{KnobLinear, QT_TRANSLATE_NOOP("StringTable", "Linear")},
    Entry{FileNotFound, QT_TRANSLATE_NOOP("StringTable", "File not found.")},
    Entry{InstrumentNotFound,
          QT_TRANSLATE_NOOP("StringTable", "Instrument DLL not found.\nPlease try to reinstall the software.")},
    Entry{ProtocolInitError, QT_TRANSLATE_NOOP("StringTable", "Error while initializing protocol")},
    Entry{DriverInitError, QT_TRANSLATE_NOOP("StringTable", "Error while initializing driver")},
    Entry{PrefsTitle, QT_TRANSLATE_NOOP("StringTable", "Configuration")},
    Entry{PrefsProtocolLabel, QT_TRANSLATE_NOOP("StringTable", "Audio protocol:")},
    Entry{PrefsDriverLabel, QT_TRANSLATE_NOOP("StringTable", "Audio driver: ")},
    Entry{PrefsSampleRateLabel, QT_TRANSLATE_NOOP("StringTable", "Sample rate: ")},
    Entry{PrefsKnobModeLabel, QT_TRANSLATE_NOOP("StringTable", "Knob control type: ")},
    Entry{PrefsLatencyFormat, QT_TRANSLATE_NOOP("StringTable", "Audio latency: %d ms")},
    Entry{ToolbarMidiIn, QT_TRANSLATE_NOOP("StringTable", "Midi in: ")},
    Entry{ToolbarChannel, QT_TRANSLATE_NOOP("StringTable", "Chan: ")},
    Entry{ToolbarRange, QT_TRANSLATE_NOOP("StringTable", "Range: ")},
    Entry{ToolbarOctave, QT_TRANSLATE_NOOP("StringTable", "Octave: ")},
    Entry{ToolbarOut, QT_TRANSLATE_NOOP("StringTable", "Out: ")},
    Entry{UnsavedChanges, QT_TRANSLATE_NOOP("StringTable", "This windows has some unsaved changes\nClose it anyway?")},
    Entry{LatencyError, QT_TRANSLATE_NOOP("StringTable", "Error setting latency")},
    Entry{SaveFailed, QT_TRANSLATE_NOOP("StringTable", "The document could not be saved:\n%1")},
    Entry{RecoveryOffer, QT_TRANSLATE_NOOP("StringTable",
                                           "Tarvessa ended without saving the work of these windows:\n%1\n"
                                           "Reopen them?\n\nIf you answer No, the work is kept in:\n%2")},
    Entry{RecoveryUntitled, QT_TRANSLATE_NOOP("StringTable", "Untitled (%1)")},
    Entry{DocumentUnreadable, QT_TRANSLATE_NOOP("StringTable", "The document cannot be opened:\n%1\n%2")},
    Entry{ReasonFolder, QT_TRANSLATE_NOOP("StringTable", "It is a folder, not a document.")},
    Entry{ReasonNotRegularFile,
          QT_TRANSLATE_NOOP("StringTable", "It is not a regular file (a pipe or a device), so it is not read.")},
    Entry{ReasonEmpty, QT_TRANSLATE_NOOP("StringTable", "It is empty.")},
    Entry{ReasonNotADocument, QT_TRANSLATE_NOOP("StringTable", "It is not a Tarvessa document, or it is damaged.")},
    Entry{InstrumentUnusable,
          QT_TRANSLATE_NOOP("StringTable",
                            "The instrument's library loaded, but it gave no instrument that can be "
                            "played (its entry point gave none, or one with impossible values).")},
    Entry{AppName, QT_TRANSLATE_NOOP("StringTable", "Tarvessa")},
};

// Scans the rows in order and stops at the first match, so a second row with the same number would
// never be reached. A number without a row gives nullptr, for example 101, which the enum skips
// between Standalone (100) and KnobCircular (102).
const char* findText(int id) {
    for (const Entry& entry : kEntries)
        if (entry.id == id) return entry.text;
    return nullptr;
}

}  // namespace

// Translates at the time of the call, so a QString fetched before another installTranslations()
// keeps its old language. Without a matching translation, translate() gives the English text back.
// The context here must equal the one in the table's macros, or no text would be found.
// Placeholders such as %1 and %d come back unfilled.
QString load(int id) {
    const char* text = findText(id);
    return text != nullptr ? QCoreApplication::translate("StringTable", text) : QString();
}

// Goes past the translators, so the result stays the same whatever language is installed.
QString english(int id) {
    const char* text = findText(id);
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

}  // namespace strings
