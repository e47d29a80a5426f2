#include "i18n/language.h"

#include <QRegularExpression>

namespace bexel {

QString chooseLanguage(const QStringList& uiLanguages, const QStringList& available) {
    static const QRegularExpression subtags(QStringLiteral("[-_.@]"));
    for (const QString& tag : uiLanguages) {
        // Only the language counts: any script, region or variant after it reads the same texts.
        const QString language = tag.section(subtags, 0, 0).toLower();
        if (!language.isEmpty() && available.contains(language)) return language;
    }
    return QLatin1String(kFallbackLanguage);
}

}  // namespace bexel
