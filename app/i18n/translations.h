#pragma once

#include <QString>
#include <QStringList>

namespace bexel {

// Installs Bexel's texts in `language` ("ru", "en") on the running application, and Qt's own
// for the standard texts it shows (a text field's context menu) where the language is not
// English, in place of those an earlier call installed. Texts made before the call keep their
// language. False when Bexel's catalog is missing: the texts then show in the source language,
// Russian.
bool installTranslations(const QString& language);

// The languages of Bexel's catalogs, built from translations/*.ts: "en", "ru".
QStringList availableLanguages();

// The same for the user's UI language (chooseLanguage of the system's UI languages); returns it.
QString installUserLanguage();

}  // namespace bexel
