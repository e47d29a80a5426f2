/*
 * Performs the certificate checks for the relay connection. It takes the SHA-256 pin of a
 * certificate's key field, decides whether verification errors are only about the chain or the
 * name, and matches a host against a certificate's SANs or common name. Patterns and hosts both
 * pass through canonicalName before nameMatches compares them.
 */
#include "sync/peer_check.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <span>

namespace bexel {
namespace {

QString canonicalName(QString name) {
    if (name.endsWith(u'.')) name.chop(1);  // an absolute name is the same host
    // DNS names compare without regard to case.
    return name.toLower();
}

// One DNS identifier against a name host: a whole-label wildcard stands for one non-empty label
// and needs at least two labels after it, so "*.org" or "*.*.example" match nothing.
bool nameMatches(const QString& pattern, const QString& host) {
    const QString wanted = canonicalName(pattern);
    if (wanted.isEmpty() || host.isEmpty()) return false;
    if (!wanted.startsWith(QStringLiteral("*."))) {
        return !wanted.contains(u'*') && wanted == host;
    }
    const QString suffix = wanted.mid(1);  // ".example.org"
    // "*.example.org" leaves ".example.org", which has two dots and passes; "*.org" leaves ".org",
    // which has one dot and fails.
    if (suffix.contains(u'*') || suffix.count(u'.') < 2) return false;
    if (!host.endsWith(suffix)) return false;
    // "a.example.org" leaves "a", which matches; "a.b.example.org" leaves "a.b", which fails on
    // its dot; "example.org" already failed the suffix test.
    const QString first = host.left(host.size() - suffix.size());
    return !first.isEmpty() && !first.contains(u'.');
}

}  // namespace

std::optional<Pin> pinOf(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto spki = certificateSpki(
        std::span(reinterpret_cast<const std::uint8_t*>(der.constData()), der.size()));
    if (!spki) return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(spki->data()), std::ssize(*spki)),
        QCryptographicHash::Sha256);
    Pin pin;
    // Guards the copy so it never runs past the pin's fixed array.
    if (static_cast<std::size_t>(digest.size()) != pin.sha256.size()) return std::nullopt;
    std::memcpy(pin.sha256.data(), digest.constData(), pin.sha256.size());
    return pin;
}

bool onlyChainOrNameErrors(const QList<QSslError>& errors) {
    // An empty list is rejected explicitly, because all_of over no errors would be true.
    return !errors.isEmpty() && std::ranges::all_of(errors, [](const QSslError& error) {
        switch (error.error()) {
            case QSslError::SelfSignedCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::UnableToGetIssuerCertificate:
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::CertificateUntrusted:
            case QSslError::HostNameMismatch:
                return true;
            default:
                return false;
        }
    });
}

bool certificateNamesHost(const QSslCertificate& certificate, const QString& host) {
    const auto names = certificate.subjectAlternativeNames();
    const QList<QString> dns = names.values(QSsl::DnsEntry);
    const QList<QString> ips = names.values(QSsl::IpAddressEntry);

    const QHostAddress address(host);
    // A null address means the host is not an IP literal, so it is treated as a name.
    if (!address.isNull()) {
        return std::ranges::any_of(ips, [&](const QString& ip) {
            // Strict conversion keeps an IPv4 address unequal to its IPv4-mapped IPv6 form.
            return QHostAddress(ip).isEqual(address, QHostAddress::StrictConversion);
        });
    }
    const QString name = canonicalName(host);
    // A certificate with only IP SANs therefore never matches a name.
    if (!dns.isEmpty() || !ips.isEmpty()) {
        return std::ranges::any_of(dns,
                                   [&](const QString& entry) { return nameMatches(entry, name); });
    }
    // Reached only when the certificate has no SANs at all; common names follow the same wildcard
    // rules.
    const QStringList common = certificate.subjectInfo(QSslCertificate::CommonName);
    return std::ranges::any_of(common,
                               [&](const QString& entry) { return nameMatches(entry, name); });
}

}  // namespace bexel
