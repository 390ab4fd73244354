#include "resources/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

QString& installedLanguage() {
    static QString language = QStringLiteral("en");
    return language;
}

// The translators this module put on the application, removed again by the next install.
QList<QTranslator*>& installedTranslators() {
    static QList<QTranslator*> translators;
    return translators;
}

void removeInstalled() {
    for (QTranslator* translator : installedTranslators()) {
        QCoreApplication::removeTranslator(translator);
        translator->deleteLater();
    }
    installedTranslators().clear();
}

// Qt's own texts (standard buttons of message boxes) in the same language, where installed.
void installQtTranslation(QCoreApplication& app, const QLocale& locale) {
    auto* translator = new QTranslator(&app);
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator)) {
        installedTranslators().append(translator);
    } else {
        delete translator;
    }
}

}  // namespace

QString installTranslations(QCoreApplication& app) { return installTranslations(app, QLocale::system()); }

QString installTranslations(QCoreApplication& app, const QLocale& locale) {
    removeInstalled();
    installedLanguage() = QStringLiteral("en");
    auto* translator = new QTranslator(&app);
    // The translations are built into the program under :/i18n (tarvessa_fr.qm, tarvessa_ja.qm);
    // QTranslator picks the first of the locale's UI languages that has one.
    if (!translator->load(locale, QStringLiteral("tarvessa"), QStringLiteral("_"), QStringLiteral(":/i18n")) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return installedLanguage();
    }
    installedTranslators().append(translator);
    installedLanguage() = translator->language().left(2);
    installQtTranslation(app, locale);
    return installedLanguage();
}

QString translationLanguage() { return installedLanguage(); }
