// The three languages: the translation chosen from the locale, every text translated, Japanese
// texts drawn with real glyphs, and the French dialog's wider Control Panel button.
#include "resources/DriverReasons.h"
#include "resources/StringTable.h"
#include "resources/Translations.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CPrefsDialog.h"
#include "ui/CStandAloneToolBar.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Switches the running program between English, French and Japanese and checks the texts that
// result, from the string table and Qt's own buttons to driver messages, dialog and tooltips. Two
// sources are read: the compiled .qm resources, which the program uses, and the .ts files, which
// also record whether a translation is finished. Most tests install a language first and only then
// build the widget or load the text they check. The installed language belongs to the whole
// application, so it outlives a test unless it is put back.
class TranslationTest : public ::testing::Test {
protected:
    // Puts US English back after each test, even a failed one, so that the order in which the
    // tests run does not matter.
    void TearDown() override { installTranslations(*qApp, QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(TranslationTest, LocaleChoosesTheLanguage) {
    struct Case {
        QLocale locale;
        const char* language;
        const char* title;
        const char* latency;
    };
    // Only the language part of the locale counts: Canada gets the same French as France. German
    // has no translation and falls back to English, right after Japanese, so the case also shows
    // that the earlier language is removed.
    const Case cases[] = {
        {QLocale(QLocale::French, QLocale::France), "fr", "Configuration", "Latence audio : %d ms"},
        {QLocale(QLocale::French, QLocale::Canada), "fr", "Configuration", "Latence audio : %d ms"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "ja", "設定", "オーディオ レイテンシー：%d ms"},
        {QLocale(QLocale::German, QLocale::Germany), "en", "Configuration", "Audio latency: %d ms"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en", "Configuration", "Audio latency: %d ms"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(installTranslations(*qApp, c.locale), c.language) << c.locale.name().toStdString();
        EXPECT_EQ(translationLanguage(), c.language);
        EXPECT_EQ(strings::load(strings::PrefsTitle), QString::fromUtf8(c.title));
        // The title is "Configuration" in French and in English alike; the latency text is what
        // tells these two apart.
        EXPECT_EQ(strings::load(strings::PrefsLatencyFormat), QString::fromUtf8(c.latency));
        // The English text stays available whatever the language.
        EXPECT_EQ(strings::english(strings::PrefsLatencyFormat), "Audio latency: %d ms");
    }
}

TEST_F(TranslationTest, EveryStringTableEntryIsTranslatedAndToolbarLabelsKeepTheirWording) {
    for (const char* language : {"fr", "ja"}) {
        // This translator is loaded but not installed, so it answers for one language only. For a
        // text it does not know it returns an empty string, where an installed one would let the
        // English show through.
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/i18n/tarvessa_%1.qm").arg(language)));
        int entries = 0;
        // Goes through every 16-bit id, so a new entry is covered without being listed here; an id
        // without text gives an empty string and is skipped.
        for (int id = 0; id <= 0xFFFF; ++id) {
            const QString english = strings::english(id);
            if (english.isEmpty()) continue;
            ++entries;
            const QString translated = translator.translate("StringTable", english.toUtf8().constData());
            EXPECT_FALSE(translated.isEmpty()) << language << " " << id;
            // The toolbar's labels must come out the same in each language; the comparison relies
            // on their ids lying together between these two.
            if (id >= strings::ToolbarMidiIn && id <= strings::ToolbarOut) {
                EXPECT_EQ(translated, english) << id;
            }
            // The placeholder has to survive translation, or the number would have no place in the
            // text.
            if (english.contains(QStringLiteral("%d"))) {
                EXPECT_TRUE(translated.contains(QStringLiteral("%d"))) << id;
            }
        }
        // Guards against a loop that finds almost nothing and so passes without checking.
        EXPECT_GE(entries, 22);
    }
}

// One entry of a .ts file, with the context it stands under.
struct Message {
    QString context;
    QString source;
    QString translation;
    bool unfinished;
};

// Reads a .ts file in one forward pass and relies on the order of its elements: the context's
// name, then each source followed by its translation. A message is stored when its translation is
// reached. Failures are reported with EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<Message> readTs(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<Message> messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"source") {
            // Starts a fresh message, so nothing of the previous one can remain in it.
            current = {context, xml.readElementText(), {}, false};
        } else if (xml.name() == u"translation") {
            // The attribute must be read before the text: readElementText moves the reader on to
            // the end tag, where the attributes are gone.
            current.unfinished = xml.attributes().value(QStringLiteral("type")) == QStringLiteral("unfinished");
            current.translation = xml.readElementText();
            messages.push_back(current);
        }
    }
    // The loop also ends on malformed XML, because atEnd is true after an error. Without this
    // check a broken file would look like a short one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

const QString kTranslations = QStringLiteral(TARVESSA_TRANSLATIONS_DIR);

TEST_F(TranslationTest, EveryTextOfEveryContextHasAFinishedTranslation) {
    for (const char* language : {"fr", "ja"}) {
        const auto messages = readTs(kTranslations + QStringLiteral("/tarvessa_%1.ts").arg(language));
        // Without a minimum, an empty list would pass the loop below.
        EXPECT_GE(messages.size(), 22u);
        for (const Message& m : messages) {
            EXPECT_FALSE(m.unfinished) << language << " " << m.context.toStdString() << ": " << m.source.toStdString();
            EXPECT_FALSE(m.translation.isEmpty()) << language << " " << m.source.toStdString();
        }
    }
}

TEST_F(TranslationTest, JapaneseAndFrenchTextsHaveGlyphsInTheInstalledFonts) {
    for (const char* language : {"fr", "ja"}) {
        installTranslations(*qApp, QLocale(QString::fromLatin1(language)));
        for (const Message& m : readTs(kTranslations + QStringLiteral("/tarvessa_%1.ts").arg(language))) {
            QString missing;
            // Each translation is tested whole, as Qt may pick several fonts for one text; on
            // failure the message names a font that lacked a glyph.
            EXPECT_TRUE(uitest::drawsEveryGlyph(m.translation, QApplication::font(), &missing))
                << language << ": " << m.translation.toStdString() << " (" << missing.toStdString() << ")";
        }
    }
}

// Qt's own texts (the message boxes' standard buttons, the file dialogs) come from Qt's
// translations (Debian's qt6-translations-l10n, which the set-up installs): they follow the
// program's language.
TEST_F(TranslationTest, QtsOwnButtonsFollowTheLanguage) {
    struct Case {
        const char* language;
        const char* yes;
        const char* no;
    };
    // English comes last, after Japanese, so the way back from a translation is checked too.
    for (const Case& c :
         {Case{"fr", "&Oui", "&Non"}, Case{"ja", "はい(&Y)", "いいえ(&N)"}, Case{"en", "&Yes", "&No"}}) {
        installTranslations(*qApp, QLocale(QString::fromLatin1(c.language)));
        // Built after the language is installed and never shown: the button texts can be read
        // without it.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tarvessa"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes)) << c.language;
        EXPECT_EQ(box.button(QMessageBox::No)->text(), QString::fromUtf8(c.no)) << c.language;
    }
}

// Each reason a driver does not play has its words in each language (a source text that the
// translations do not know, after a change in the code, stays English and fails here).
TEST_F(TranslationTest, EveryDriverReasonIsSaidInEachLanguage) {
    using driverreasons::Reason;
    // English is left out, since its text would equal the English one and fail the comparison.
    for (const char* language : {"fr", "ja"}) {
        installTranslations(*qApp, QLocale(QString::fromLatin1(language)));
        for (const Reason reason :
             {Reason::NoJackServer, Reason::JackServerLost, Reason::DeviceLost, Reason::DeviceUnavailable}) {
            // An empty text would also differ from the English, so it needs its own check.
            EXPECT_FALSE(driverreasons::windowText(reason).isEmpty()) << language;
            EXPECT_NE(driverreasons::windowText(reason), driverreasons::englishWindowText(reason)) << language;
        }
        EXPECT_NE(driverreasons::noOutputText(), driverreasons::englishNoOutputText()) << language;
        EXPECT_NE(driverreasons::waitingForJackText(), driverreasons::englishWaitingForJackText()) << language;
    }
}

TEST_F(TranslationTest, FrenchControlPanelButtonSpansTheListColumn) {
    uitest::UiTestEngine engine;
    int englishWidth = 0;
    // English must come first: its button width is what the French one is compared with.
    for (const char* language : {"en", "fr"}) {
        installTranslations(*qApp, QLocale(QString::fromLatin1(language)));
        CPrefsDialog dialog(engine.engine());
        dialog.show();
        // The widths are read only once the dialog is on screen, when its layout has been applied.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QPushButton* button = dialog.controlPanelButton();
        if (QString::fromLatin1(language) == "fr") {
            EXPECT_EQ(button->text(), QString::fromUtf8("Panneau de configuration"));
            EXPECT_EQ(button->width(), dialog.protocolList()->width());
            EXPECT_GT(button->width(), englishWidth);
        } else {
            EXPECT_EQ(button->text(), "Control Panel");
            EXPECT_LT(button->width(), dialog.protocolList()->width());
            englishWidth = button->width();
        }
    }
}

TEST_F(TranslationTest, ToolbarTooltipsSpeakTheWindowsLanguage) {
    uitest::UiTestEngine engine;
    struct Case {
        const char* language;
        const char* midiIn;
        const char* panicStart;
    };
    const Case cases[] = {
        {"en", "The MIDI input this instrument listens to", "Panic: silence every note ("},
        {"fr", "L'entrée MIDI qu'écoute cet instrument", "Panique : coupe toutes les notes ("},
        {"ja", "このインストゥルメントが受ける MIDI 入力", "パニック: すべての音を止める ("},
    };
    for (const Case& c : cases) {
        installTranslations(*qApp, QLocale(QString::fromLatin1(c.language)));
        // A new toolbar for each language, created after the language is installed, so its
        // tooltips are made in that language.
        CStandAloneToolBar toolBar;
        ASSERT_TRUE(toolBar.createControls(engine.engine()));
        EXPECT_EQ(toolBar.midiInList()->toolTip(), QString::fromUtf8(c.midiIn)) << c.language;
        // Only the start is compared, because the tooltip ends with the name of the shortcut's key
        // in brackets.
        EXPECT_TRUE(toolBar.panicButton()->toolTip().startsWith(QString::fromUtf8(c.panicStart)))
            << c.language << ": " << toolBar.panicButton()->toolTip().toStdString();
    }
}

}  // namespace
