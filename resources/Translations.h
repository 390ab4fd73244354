#pragma once
// The program's languages: English (the source texts), French and Japanese. The translation is
// chosen from the user's locale (LC_ALL, LC_MESSAGES, LANG, LANGUAGE) when the program starts.

#include <QLocale>
#include <QString>

class QCoreApplication;

// Installs the translation that fits the user's locale on `app` (call it once, before any window
// is made). English needs none. Returns the language in use: "en", "fr" or "ja".
QString installTranslations(QCoreApplication& app);
// The same for a given locale (tests and tools).
QString installTranslations(QCoreApplication& app, const QLocale& locale);

// The language installed last: "en" (also before any install), "fr" or "ja".
QString translationLanguage();
