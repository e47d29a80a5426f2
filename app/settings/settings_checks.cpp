#include "settings/settings_checks.h"

#include "protocol/model/endpoint.h"
#include "protocol/model/ids.h"

namespace bexel {

QString normalizedGroup(const QString& text) {
    return text.trimmed().toLower();
}

std::optional<QString> checkGroup(const QString& text) {
    const QString group = normalizedGroup(text);
    if (group.isEmpty() || isId(group.toStdString())) return std::nullopt;
    return QString::fromUtf8(kGroupError);
}

std::optional<QString> checkEndpoint(const QString& text) {
    const auto error = validateEndpoint(text.trimmed().toStdString());
    if (!error) return std::nullopt;
    return QString::fromStdString(*error);
}

}  // namespace bexel
