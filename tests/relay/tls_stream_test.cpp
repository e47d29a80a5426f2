/*
 * Checks that TlsStream judges each call by its own outcome, not by errors other code left on the
 * thread's OpenSSL error queue. A TlsStream on one end of a Unix socket pair completes a handshake
 * with a plain OpenSSL client on the other end. After that the test pushes a fake SSL error before
 * each read, write and shutdown, and expects the normal result from every one of them.
 */
#include "relay/transport/tls.h"
#include "relay_process.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <filesystem>

namespace bexel::relay::transport {
namespace {

// Many connections share an I/O thread and so its OpenSSL error queue: what one leaves there must
// not be read as another's failure.
TEST(TlsStreamTest, AnErrorLeftOnTheThreadDoesNotFailAnotherConnection) {
    const testing::TestCerts certs = testing::TestCerts::make();
    const TlsLoad server = loadTls(certs.cert, certs.key);
    ASSERT_TRUE(server.context) << server.error;
    int sockets[2];
    // Non-blocking sockets let the client's SSL_do_handshake and the recv below return at once
    // instead of stalling the single test thread.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sockets), 0);
    // The stream gets inbound bytes only through supply, which the loop feeds from recv on the
    // same descriptor.
    TlsStream stream(server.context.get(), sockets[0]);
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> clientContext(
        SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const std::unique_ptr<SSL, decltype(&SSL_free)> client(SSL_new(clientContext.get()), SSL_free);
    SSL_set_fd(client.get(), sockets[1]);
    SSL_set_connect_state(client.get());

    std::array<char, 16 * 1024> inbound{};
    TlsStream::Result result = stream.handshake();
    // Each turn lets the client advance one step and then hands the stream whatever arrived; a
    // recv with nothing waiting returns -1 and supplies an empty span. At most 100 turns are
    // tried.
    for (int turn = 0; turn < 100 && result != TlsStream::Result::done; ++turn) {
        SSL_do_handshake(client.get());
        const ssize_t n = ::recv(sockets[0], inbound.data(), inbound.size(), 0);
        stream.supply({inbound.data(), n > 0 ? static_cast<std::size_t>(n) : 0});
        result = stream.handshake();
    }
    ASSERT_EQ(result, TlsStream::Result::done);
    // Clears whatever the handshake left, so only the errors injected below are on the queue.
    ERR_clear_error();

    // Pushes an error onto the queue as a failed OpenSSL call would, without any real failure.
    const auto leaveError = [] { ERR_raise(ERR_LIB_SSL, SSL_R_BAD_PACKET_LENGTH); };
    std::array<char, 64> into{};
    std::size_t got = 0;
    leaveError();
    // No application data was sent, so the read must ask for more input and not report the
    // injected error.
    stream.supply({});
    EXPECT_EQ(stream.read(into, got), TlsStream::Result::wantRead) << "nothing to read yet";
    leaveError();
    EXPECT_EQ(stream.write("after"), TlsStream::Result::done);
    leaveError();
    EXPECT_EQ(stream.shutdown(), TlsStream::Result::done);
    ERR_clear_error();

    ::close(sockets[0]);
    ::close(sockets[1]);
    // Deletes the temporary folder holding the certificates and keys.
    std::filesystem::remove_all(certs.dir);
}

}  // namespace
}  // namespace bexel::relay::transport
