#include "settings/settings_checks.h"

#include "protocol/model/endpoint.h"
#include "protocol/model/ids.h"

#include <QCoreApplication>

namespace bexel {

QString normalizedGroup(const QString& text) {
    return text.trimmed().toLower();
}

std::optional<QString> checkGroup(const QString& text) {
    const QString group = normalizedGroup(text);
    if (group.isEmpty() || isId(group.toStdString())) return std::nullopt;
    return QCoreApplication::translate("SettingsChecks", kGroupError);
}

std::optional<QString> checkEndpoint(const QString& text) {
    if (!validateEndpoint(text.trimmed().toStdString())) return std::nullopt;
    // The protocol library's one message, the same words, here where they can be translated.
    return QCoreApplication::translate("SettingsChecks",
                                       "Нужен адрес wss:// без пароля, параметров и фрагмента");
}

}  // namespace bexel
