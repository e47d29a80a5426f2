// The client's own checks of a relay's certificate: its name by the SANs, and the pin of its key.

#include "sync/peer_check.h"

#include "sync_test_support.h"

#include <QFile>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bexel::testing {
namespace {

// A file that cannot be opened gives a null certificate, which the caller's non-null assertion
// then catches.
QSslCertificate load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QSslCertificate();
    return QSslCertificate(&file, QSsl::Pem);
}

TEST(PeerCheck, NamesAreTakenFromTheSansAndTheCommonNameOnlyWithoutThem) {
    ensureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each row gives the subject and SANs for makeCert, the host asked about, and whether the
    // certificate must name it.
    struct Row {
        const char* subject;
        const char* san;
        const char* host;
        bool matches;
    };
    const Row rows[] = {
        // common name only: names by RFC 6125's fallback, never an IP address (RFC 2818)
        {"/CN=relay.example.org", "", "relay.example.org", true},
        {"/CN=relay.example.org", "", "Relay.Example.Org.", true},
        {"/CN=relay.example.org", "", "other.example.org", false},
        {"/CN=127.0.0.1", "", "127.0.0.1", false},
        // DNS SANs
        {"/CN=x", "DNS:relay.example.org,DNS:b.example.org", "b.example.org", true},
        {"/CN=x", "DNS:relay.example.org", "RELAY.example.org", true},
        {"/CN=x", "DNS:relay.example.org", "example.org", false},
        {"/CN=x", "DNS:127.0.0.1", "127.0.0.1", false},  // an address is no name
        // IP SANs
        {"/CN=x", "IP:127.0.0.1,IP:::1", "127.0.0.1", true},
        {"/CN=x", "IP:127.0.0.1,IP:::1", "::1", true},
        {"/CN=x", "IP:127.0.0.1", "127.0.0.2", false},
        {"/CN=x", "IP:127.0.0.1", "localhost", false},
        {"/CN=x", "IP:::ffff:127.0.0.1", "127.0.0.1", false},
        // the wildcard: the whole left-most label, one label, and not over a public suffix
        {"/CN=x", "DNS:*.example.org", "a.example.org", true},
        {"/CN=x", "DNS:*.example.org", "a.b.example.org", false},
        {"/CN=x", "DNS:*.example.org", "example.org", false},
        {"/CN=x", "DNS:*.org", "example.org", false},
        {"/CN=x", "DNS:a*.example.org", "ab.example.org", false},
        {"/CN=x", "DNS:*.*.example.org", "a.b.example.org", false},
        {"/CN=*.example.org", "", "a.example.org", true},
        // a common name and SANs that differ: the SANs alone count
        {"/CN=127.0.0.1", "DNS:other.invalid", "127.0.0.1", false},
        {"/CN=relay.example.org", "DNS:other.example.org", "relay.example.org", false},
        {"/CN=relay.example.org", "DNS:other.example.org", "other.example.org", true},
        {"/CN=relay.example.org", "IP:127.0.0.1", "relay.example.org", false},
    };
    int index = 0;
    for (const Row& row : rows) {
        // Each row gets its own files, named c0, c1 and so on.
        const QString name = QStringLiteral("c%1").arg(index++);
        ASSERT_TRUE(makeCert(dir.path(), name, row.subject, row.san));
        const QSslCertificate certificate = load(dir.filePath(name + ".pem"));
        ASSERT_FALSE(certificate.isNull());
        // On a failure the row's subject, SANs and host are printed.
        EXPECT_EQ(certificateNamesHost(certificate, QString::fromUtf8(row.host)), row.matches)
            << row.subject << " " << row.san << " for " << row.host;
    }
}

TEST(PeerCheck, PinIsTheHashOfTheKeyAsOpensslComputesIt) {
    ensureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(makeCert(dir.path(), "first", "/CN=a", "IP:127.0.0.1"));
    // The renewed certificate reuses first-key.pem under a new subject and SAN, so its pin must
    // equal the first one's.
    ASSERT_TRUE(makeCert(dir.path(), "renewed", "/CN=b", "DNS:b.example", {},
                         dir.filePath("first-key.pem")));
    // Same subject and address as first but a new key, so the pin must differ.
    ASSERT_TRUE(makeCert(dir.path(), "other", "/CN=a", "IP:127.0.0.1"));
    const auto pinFile = [&](const char* name) {
        QFile file(dir.filePath(QString::fromUtf8(name) + ".pin"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };
    const auto first = pinOf(load(dir.filePath("first.pem")));
    ASSERT_TRUE(first);
    // The text form must equal the .pin file written by makeCert, byte for byte.
    EXPECT_EQ(pinText(*first), pinFile("first"));
    EXPECT_EQ(pinOf(load(dir.filePath("renewed.pem"))), first);  // the same key, renewed
    EXPECT_NE(pinOf(load(dir.filePath("other.pem"))), first);
    // A null certificate yields no pin.
    EXPECT_FALSE(pinOf(QSslCertificate()));
}

TEST(PeerCheck, OnlyChainAndNameErrorsMayBeOverruled) {
    using E = QSslError;
    // True only when every error is a chain or name error.
    EXPECT_TRUE(onlyChainOrNameErrors({E(E::SelfSignedCertificate), E(E::HostNameMismatch)}));
    EXPECT_TRUE(onlyChainOrNameErrors(
        {E(E::UnableToGetLocalIssuerCertificate), E(E::UnableToVerifyFirstCertificate)}));
    // An empty list gives false: there is nothing to overrule.
    EXPECT_FALSE(onlyChainOrNameErrors({}));
    // One error of another kind, here expiry, makes the whole list fail even beside a chain error.
    EXPECT_FALSE(onlyChainOrNameErrors({E(E::SelfSignedCertificate), E(E::CertificateExpired)}));
    for (const auto error :
         {E::CertificateNotYetValid, E::CertificateRevoked, E::CertificateSignatureFailed,
          E::InvalidPurpose, E::CertificateRejected, E::CertificateBlacklisted}) {
        // Each of these errors alone must fail; its enum value is printed on a failure.
        EXPECT_FALSE(onlyChainOrNameErrors({E(error)})) << error;
    }
}

}  // namespace
}  // namespace bexel::testing
