#pragma once

#include <QString>

#include <optional>

namespace bexel {

// In the source language; checkGroup returns it translated.
inline constexpr char kGroupError[] =
    QT_TRANSLATE_NOOP("SettingsChecks", "Нужен GUID группы в формате UUID v4");

// The group code as stored: surrounding white space removed, lower case.
QString normalizedGroup(const QString& text);

// Nothing when the group field may be saved; else the message, translated: empty, or a UUID v4 in
// either case.
std::optional<QString> checkGroup(const QString& text);

// Nothing when the server field, trimmed, is an acceptable relay endpoint; else the message,
// translated.
std::optional<QString> checkEndpoint(const QString& text);

}  // namespace bexel
