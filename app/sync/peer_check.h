#pragma once

#include "protocol/model/pin.h"

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <optional>

namespace bexel {

// The pin of a certificate's key; nothing when its DER holds no key field.
std::optional<Pin> pinOf(const QSslCertificate& certificate);

// Whether a failed verification is one a matching pin may overrule: every error says only that
// the chain does not lead to a trusted root or that the name does not match. An expired
// certificate, a revoked one or a bad signature are never overruled.
bool onlyChainOrNameErrors(const QList<QSslError>& errors);

// Whether the certificate is for `host` (a URL's host: a name, or an IP address without
// brackets). An IP address matches only the certificate's IP SANs; a name matches its DNS SANs,
// where "*" may stand for the whole left-most label only (RFC 6125, section 6.4.3). When the
// certificate has SANs of either kind, its common name is never looked at (section 6.4.4);
// without any, a name may match the common name by the same rules.
bool certificateNamesHost(const QSslCertificate& certificate, const QString& host);

}  // namespace bexel
