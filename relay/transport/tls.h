#pragma once

// TLS for the relay's connections: OpenSSL on the non-blocking socket, with no buffers of ours in
// between. OpenSSL holds its record buffers only while a record is in flight
// (SSL_MODE_RELEASE_BUFFERS), so an idle connection keeps its keys and little else.

#include "protocol/model/pin.h"

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bexel::relay::transport {

using TlsContext = std::shared_ptr<SSL_CTX>;

// The server context for a certificate chain and key: TLS 1.2 (ECDHE with AEAD only) and up, no
// renegotiation, no compression. `error` is one line when the files cannot be used.
struct TlsLoad {
    TlsContext context;
    std::string error;
};
TlsLoad loadTls(const std::string& certFile, const std::string& keyFile);

// The pin of the first certificate in a PEM file (the one served): SHA-256 of its
// SubjectPublicKeyInfo. `error` is one line when the file holds no certificate.
struct PinLoad {
    std::optional<Pin> pin;
    std::string error;
};
PinLoad loadPin(const std::string& certFile);

// The server side of one TLS connection on a non-blocking socket the caller owns. The caller
// reads the socket and supplies the bytes; TLS writes go straight to the socket. Calls never
// block: they report what must happen (more bytes, a writable socket) before trying again.
class TlsStream {
  public:
    enum class Result {
        done,
        wantRead,   // every supplied byte is taken: supply more, then call again
        wantWrite,  // wait until the socket is writable, then call again
        closed,     // the peer ended TLS with close_notify
        failed,     // a TLS or socket error, or the peer went away without close_notify
    };

    TlsStream(SSL_CTX* context, int socket);
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    Result handshake();

    // Decrypted bytes into `into`; `got` is how many when done.
    Result read(std::span<char> into, std::size_t& got);

    // Writes all of `data`. After wantWrite, call again with the same bytes (they may lie
    // elsewhere in memory) until done.
    Result write(std::string_view data);

    // Sends close_notify once everything written so far is out.
    Result shutdown();

    // Bytes read from the socket. They must stay put until a call reports wantRead, which it
    // does only once it has taken them all.
    void supply(std::span<const char> bytes) { socket_.supplied = bytes; }

  private:
    // What the socket BIO shares with the stream.
    struct Socket {
        int descriptor = -1;
        std::span<const char> supplied;  // read from the socket, not yet taken by TLS
    };
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    static BIO_METHOD* socketMethod();
    static int bioRead(BIO* bio, char* data, std::size_t size, std::size_t* got);
    static int bioWrite(BIO* bio, const char* data, std::size_t size, std::size_t* written);
    static long bioControl(BIO* bio, int command, long number, void* pointer);
    Result outcome(int returned);

    Socket socket_;  // before ssl_: the BIO points at it until SSL_free
    std::unique_ptr<SSL, SslFree> ssl_;
};

}  // namespace bexel::relay::transport
