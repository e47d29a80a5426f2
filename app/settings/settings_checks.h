#pragma once

#include <QString>

#include <optional>

namespace bexel {

inline constexpr char kGroupError[] = "Нужен GUID группы в формате UUID v4";

// The group code as stored: surrounding white space removed, lower case.
QString normalizedGroup(const QString& text);

// Nothing when the group field may be saved: empty, or a UUID v4 in either case.
std::optional<QString> checkGroup(const QString& text);

// Nothing when the server field, trimmed, is an acceptable relay endpoint.
std::optional<QString> checkEndpoint(const QString& text);

}  // namespace bexel
