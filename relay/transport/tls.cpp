#include "relay/transport/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bexel::relay::transport {
namespace {

std::string lastError() {
    const unsigned long code = ERR_peek_last_error();
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : text;
}

constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20";

// An I/O thread's connections share its OpenSSL error queue, and SSL_get_error reads it: each call
// starts from an empty one, so that nothing another connection left can fail this one. Looking
// costs a fifth of emptying, and the queue is nearly always empty.
void startClean() {
    if (ERR_peek_error() != 0) ERR_clear_error();
}

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

}  // namespace

TlsLoad loadTls(const std::string& certFile, const std::string& keyFile) {
    TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    if (!context) return {nullptr, "cannot make a TLS context: " + lastError()};
    SSL_CTX* native = context.get();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_ALL | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION |
                                    SSL_OP_CIPHER_SERVER_PREFERENCE);
    // TLS 1.2 with forward secrecy and AEAD only (no CBC, no static RSA); TLS 1.3 keeps
    // OpenSSL's suites, which are all of that kind.
    if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1) {
        return {nullptr, "cannot set the TLS 1.2 ciphers: " + lastError()};
    }
    // Idle connections give their record buffers back; most of a relay's connections are idle.
    // A write that must wait is retried from the connection's own copy of the bytes.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Take every supplied byte at once rather than a record header at a time.
    SSL_CTX_set_read_ahead(native, 1);
    if (SSL_CTX_use_certificate_chain_file(native, certFile.c_str()) != 1) {
        return {nullptr, "cannot load certificate " + certFile + ": " + lastError()};
    }
    if (SSL_CTX_use_PrivateKey_file(native, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        return {nullptr, "cannot load key " + keyFile + ": " + lastError()};
    }
    if (SSL_CTX_check_private_key(native) != 1) {
        ERR_clear_error();
        return {nullptr, "key " + keyFile + " does not match certificate " + certFile};
    }
    return {std::move(context), {}};
}

PinLoad loadPin(const std::string& certFile) {
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(certFile.c_str(), "r"), BIO_free);
    if (!file) return {std::nullopt, "cannot read certificate " + certFile + ": " + lastError()};
    std::unique_ptr<X509, decltype(&X509_free)> leaf(
        PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
    if (!leaf) return {std::nullopt, "cannot load certificate " + certFile + ": " + lastError()};
    unsigned char* spki = nullptr;
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(leaf.get()), &spki);
    if (size <= 0) return {std::nullopt, "cannot read the key of " + certFile + ": " + lastError()};
    Pin pin;
    SHA256(spki, static_cast<std::size_t>(size), pin.sha256.data());
    OPENSSL_free(spki);
    return {pin, {}};
}

BIO_METHOD* TlsStream::socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "relay socket");
        BIO_meth_set_read_ex(m, &TlsStream::bioRead);
        BIO_meth_set_write_ex(m, &TlsStream::bioWrite);
        BIO_meth_set_ctrl(m, &TlsStream::bioControl);
        return m;
    }();
    return method;
}

int TlsStream::bioRead(BIO* bio, char* data, std::size_t size, std::size_t* got) {
    auto* socket = static_cast<Socket*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const std::size_t n = std::min(size, socket->supplied.size());
    if (n == 0) {
        BIO_set_retry_read(bio);
        return 0;
    }
    std::memcpy(data, socket->supplied.data(), n);
    socket->supplied = socket->supplied.subspan(n);
    *got = n;
    return 1;
}

int TlsStream::bioWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written) {
    auto* socket = static_cast<Socket*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(socket->descriptor, data, size, MSG_NOSIGNAL);
    if (n >= 0) {
        *written = static_cast<std::size_t>(n);
        return 1;
    }
    if (wouldBlock()) BIO_set_retry_write(bio);
    return 0;
}

long TlsStream::bioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;  // writes go straight to the socket
}

TlsStream::TlsStream(SSL_CTX* context, int socket) : socket_{socket, {}}, ssl_(SSL_new(context)) {
    if (!ssl_) return;
    BIO* bio = BIO_new(socketMethod());
    if (!bio) {
        ssl_.reset();
        return;
    }
    BIO_set_data(bio, &socket_);
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl_.get(), bio, bio);
    SSL_set_accept_state(ssl_.get());
}

TlsStream::Result TlsStream::outcome(int returned) {
    switch (SSL_get_error(ssl_.get(), returned)) {
        case SSL_ERROR_WANT_READ:
            return Result::wantRead;
        case SSL_ERROR_WANT_WRITE:
            return Result::wantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return Result::closed;
        default:
            // Leave the thread's error queue empty for the next connection's calls.
            ERR_clear_error();
            return Result::failed;
    }
}

TlsStream::Result TlsStream::handshake() {
    if (!ssl_) return Result::failed;
    startClean();
    const int returned = SSL_do_handshake(ssl_.get());
    return returned == 1 ? Result::done : outcome(returned);
}

TlsStream::Result TlsStream::read(std::span<char> into, std::size_t& got) {
    if (!ssl_) return Result::failed;
    startClean();
    const int returned = SSL_read_ex(ssl_.get(), into.data(), into.size(), &got);
    return returned == 1 ? Result::done : outcome(returned);
}

TlsStream::Result TlsStream::write(std::string_view data) {
    if (!ssl_) return Result::failed;
    std::size_t written = 0;
    startClean();
    const int returned = SSL_write_ex(ssl_.get(), data.data(), data.size(), &written);
    return returned == 1 ? Result::done : outcome(returned);
}

TlsStream::Result TlsStream::shutdown() {
    if (!ssl_) return Result::failed;
    startClean();
    const int returned = SSL_shutdown(ssl_.get());
    return returned >= 0 ? Result::done : outcome(returned);
}

}  // namespace bexel::relay::transport
