#include "i18n/translations.h"

#include "i18n/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <vector>

namespace bexel {
namespace {

// The translators installed last, replaced by the next installTranslations.
std::vector<QTranslator*>& installed() {
    static std::vector<QTranslator*> translators;
    return translators;
}

// Loads `file` from the first folder that has it and installs it; the translator lives with the
// application.
bool install(const QString& file, const QStringList& folders) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : folders) {
        if (translator->load(file, folder) && QCoreApplication::installTranslator(translator)) {
            installed().push_back(translator);
            return true;
        }
    }
    delete translator;
    return false;
}

}  // namespace

bool installTranslations(const QString& language) {
    for (QTranslator* translator : installed()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    installed().clear();
    // Qt's standard texts are English in the source; other languages come from Qt's own
    // translations folder, or one beside the program where Qt has none (the Windows build).
    if (language != QLatin1String("en")) {
        install(QStringLiteral("qtbase_") + language,
                {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/translations")});
    }
    return install(QStringLiteral("bexel_") + language, {QStringLiteral(":/i18n")});
}

QStringList availableLanguages() {
    QStringList languages;
    const QStringList catalogs =
        QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("bexel_*.qm")}, QDir::Files);
    for (const QString& catalog : catalogs) languages << catalog.mid(6).chopped(3);
    return languages;
}

QString installUserLanguage() {
    const QString language = chooseLanguage(QLocale::system().uiLanguages(), availableLanguages());
    if (!installTranslations(language))
        std::fprintf(stderr, "bexel: no texts for the language \"%s\"\n", qPrintable(language));
    return language;
}

}  // namespace bexel
