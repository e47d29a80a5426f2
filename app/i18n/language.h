#pragma once

#include <QString>
#include <QStringList>

namespace bexel {

// The language of the texts when the user reads none that Bexel has.
inline constexpr const char* kFallbackLanguage = "en";

// The language to show: the first of the user's UI languages, in their order of preference (as
// QLocale::uiLanguages() lists them: "ru-RU", "en_GB", "de"), that is one of `available` ("ru",
// "en"); English when none is.
QString chooseLanguage(const QStringList& uiLanguages, const QStringList& available);

}  // namespace bexel
