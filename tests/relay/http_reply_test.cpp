/*
 * Checks the HTTP layer's answers to single requests: answerRequest for the public port, given the
 * WebSocket path, and answerOperatorRequest for the operators' port, both reading a Metrics block.
 * Each request starts as a GET with a Host header, and some are extended into a WebSocket upgrade.
 * Each reply is judged by its raw bytes (status line, a fragment of headers or body) and by its
 * upgrade flag. Table-driven cases cover routing by path in origin and absolute form, method and
 * handshake-header checks, the close every plain reply announces, and the degraded health body.
 */
#include "relay/transport/http_reply.h"

#include <boost/beast/http/field.hpp>

#include <gtest/gtest.h>

namespace bexel::relay::transport {
namespace {

namespace http = boost::beast::http;

// Builds an HTTP/1.1 GET (version 11 in Beast's numbering) with a Host header, the base of every
// request here; callers change the method or add headers afterwards.
HttpRequest get(const std::string& target) {
    HttpRequest request(http::verb::get, target, 11);
    request.set(http::field::host, "relay.example");
    return request;
}

// Adds the four headers of a WebSocket client handshake to a GET, with a fixed key so that the
// expected Sec-WebSocket-Accept value is a constant; the faulty handshakes below each start from
// this and erase or overwrite one header.
HttpRequest upgradeRequest(const std::string& target = "/v1/ws") {
    HttpRequest request = get(target);
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    request.set(http::field::sec_websocket_version, "13");
    return request;
}

std::string statusLine(const HttpReply& reply) {
    // Everything before the first CRLF, e.g. "HTTP/1.1 200 OK"; if the reply held no CRLF, find
    // returns npos and the whole reply comes back, which then fails the comparison.
    return reply.bytes.substr(0, reply.bytes.find("\r\n"));
}

// A request that gets a plain reply: its status line and a part of the reply.
struct ReplyCase {
    // Labels failure output, since every case of a table runs through one loop.
    const char* name;
    HttpRequest request;
    const char* status;
    // A fragment that must appear somewhere in the reply bytes, in the headers or the body.
    const char* contains;
};

void expectPlainReply(const HttpReply& reply, const ReplyCase& c) {
    // Every tabled case is a refusal or a plain answer, so none may set the upgrade flag.
    EXPECT_FALSE(reply.upgrade) << c.name;
    EXPECT_EQ(statusLine(reply), c.status) << c.name;
    EXPECT_NE(reply.bytes.find(c.contains), std::string::npos) << c.name << "\n" << reply.bytes;
}

TEST(HttpReplyTest, TheUpgradeAtTheWebSocketPathSwitchesProtocols) {
    Metrics metrics;
    // The origin form, and the absolute form a server must take as well.
    for (const char* target :
         {"/v1/ws?x=1", "https://relay.example:443/v1/ws", "wss://relay.example/v1/ws?x=1"}) {
        // The second argument names the WebSocket path; each target above reaches it once scheme,
        // authority and query are set aside.
        const HttpReply reply = answerRequest(upgradeRequest(target), "/v1/ws", metrics);
        EXPECT_TRUE(reply.upgrade) << target;
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 101 Switching Protocols") << target;
        // The WebSocket handshake derives this accept value from the fixed key set in
        // upgradeRequest, so changing that key breaks this expectation.
        EXPECT_NE(reply.bytes.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                  std::string::npos)
            << reply.bytes;
        EXPECT_NE(reply.bytes.find("Server: bexel-relay\r\n"), std::string::npos);
        EXPECT_EQ(reply.bytes.find("Sec-WebSocket-Extensions"), std::string::npos)
            << "no compression is offered";
    }
}

TEST(HttpReplyTest, EveryOtherRequestGetsAStatusAndNoUpgrade) {
    Metrics metrics;
    // A POST to a path that exists, so its 405 cannot come from an unknown path.
    HttpRequest post = get("/healthz");
    post.method(http::verb::post);
    // These requests each start from a valid upgrade and break exactly one handshake header.
    HttpRequest noKey = upgradeRequest();
    noKey.erase(http::field::sec_websocket_key);
    HttpRequest oldVersion = upgradeRequest();
    oldVersion.set(http::field::sec_websocket_version, "8");
    HttpRequest noHost = upgradeRequest();
    noHost.erase(http::field::host);
    const auto withKey = [](const char* key) {
        HttpRequest request = upgradeRequest();
        request.set(http::field::sec_websocket_key, key);
        return request;
    };
    HttpRequest twoKeys = upgradeRequest();
    // insert, unlike set, adds a second Sec-WebSocket-Key field beside the first, so the request
    // carries two keys.
    twoKeys.insert(http::field::sec_websocket_key, "AAAAAAAAAAAAAAAAAAAAAA==");
    // The key cases rest on base64 length: 20 characters without padding carry 15 bytes, and 24
    // characters ending in one '=' carry 17, while a valid key has 24 characters ending in '=='
    // for exactly 16. An upgrade at another path gets 404 rather than 400, and /metrics is unknown
    // on this port.
    const ReplyCase cases[] = {
        {"health", get("/healthz"), "HTTP/1.1 200 OK", "\r\n\r\nok\n"},
        {"metrics are for operators only", get("/metrics"), "HTTP/1.1 404 Not Found", "not found"},
        {"plain GET of the WebSocket path", get("/v1/ws"), "HTTP/1.1 426 Upgrade Required",
         "WebSocket only"},
        {"upgrade off the path", upgradeRequest("/other"), "HTTP/1.1 404 Not Found", "not found"},
        {"unknown path", get("/"), "HTTP/1.1 404 Not Found", "not found"},
        {"not a GET", post, "HTTP/1.1 405 Method Not Allowed", "method not allowed"},
        {"upgrade without a key", noKey, "HTTP/1.1 400 Bad Request", "Sec-WebSocket-Key"},
        {"upgrade without a host", noHost, "HTTP/1.1 400 Bad Request", "Host"},
        {"another WebSocket version", oldVersion, "HTTP/1.1 426 Upgrade Required",
         "Sec-WebSocket-Version: 13\r\n"},
        {"key of 15 bytes", withKey("AAAAAAAAAAAAAAAAAAAA"), "HTTP/1.1 400 Bad Request",
         "Sec-WebSocket-Key"},
        {"key of 17 bytes", withKey("AAAAAAAAAAAAAAAAAAAAAAA="), "HTTP/1.1 400 Bad Request",
         "Sec-WebSocket-Key"},
        {"key that is not base64", withKey("dGhlIHNhbXBsZSBub25j*Q=="), "HTTP/1.1 400 Bad Request",
         "Sec-WebSocket-Key"},
        {"key with bits past its 16 bytes", withKey("dGhlIHNhbXBsZSBub25jZR=="),
         "HTTP/1.1 400 Bad Request", "Sec-WebSocket-Key"},
        {"two keys", twoKeys, "HTTP/1.1 400 Bad Request", "Sec-WebSocket-Key"},
        {"absolute-form health", get("https://relay.example:443/healthz?x"), "HTTP/1.1 200 OK",
         "\r\n\r\nok\n"},
        {"absolute-form root", get("https://relay.example"), "HTTP/1.1 404 Not Found", "not found"},
        {"absolute-form elsewhere", upgradeRequest("https://relay.example/v1/ws/x"),
         "HTTP/1.1 404 Not Found", "not found"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = answerRequest(c.request, "/v1/ws", metrics);
        expectPlainReply(reply, c);
        // Keeps the header block up to and including the CRLF of its last field, so a match on
        // "close\r\n" cannot come from the body.
        const std::string head = reply.bytes.substr(0, reply.bytes.find("\r\n\r\n") + 2);
        // Each plain reply on this port must announce that the connection will close.
        EXPECT_NE(head.find("close\r\n"), std::string::npos) << c.name << "\n" << head;
        // A 426 names the protocol it asks for.
        if (statusLine(reply).find(" 426 ") != std::string::npos) {
            EXPECT_NE(head.find("\r\nUpgrade: websocket\r\n"), std::string::npos) << c.name;
            // Connection lists both the upgrade it asks for and the close.
            EXPECT_NE(head.find("\r\nConnection: upgrade, close\r\n"), std::string::npos)
                << c.name << "\n"
                << head;
        }
    }
}

TEST(HttpReplyTest, TheOperatorsPortAnswersHealthAndMetricsOnly) {
    Metrics metrics;
    // Set so that the metrics body shows a known non-zero gauge.
    metrics.members = 3;
    HttpRequest post = get("/metrics");
    post.method(http::verb::post);
    const ReplyCase cases[] = {
        {"health", get("/healthz"), "HTTP/1.1 200 OK", "\r\n\r\nok\n"},
        {"metrics", get("/metrics?full"), "HTTP/1.1 200 OK", "bexel_relay_members 3\n"},
        {"metrics type", get("/metrics"), "HTTP/1.1 200 OK", "text/plain; version=0.0.4"},
        {"no WebSocket here", upgradeRequest("/v1/ws"), "HTTP/1.1 404 Not Found", "not found"},
        {"not a GET", post, "HTTP/1.1 405 Method Not Allowed", "method not allowed"},
    };
    // Same checks as the public port's table, with the operators' entry point.
    for (const auto& c : cases) expectPlainReply(answerOperatorRequest(c.request, metrics), c);
}

TEST(HttpReplyTest, HealthOnBothPortsSaysWhenTheClusterIsOutOfReach) {
    Metrics metrics;
    // clustered plus a non-zero clusterDegraded turns the health body into a degraded notice,
    // while the status stays 200.
    metrics.clustered = true;
    metrics.clusterDegraded = 1;
    // Both ports' health answers must pass the same two expectations.
    for (const HttpReply& reply : {answerRequest(get("/healthz"), "/v1/ws", metrics),
                                   answerOperatorRequest(get("/healthz"), metrics)}) {
        EXPECT_EQ(statusLine(reply), "HTTP/1.1 200 OK");
        EXPECT_NE(reply.bytes.find("\r\n\r\ndegraded: redis unavailable"), std::string::npos)
            << reply.bytes;
    }
}

}  // namespace
}  // namespace bexel::relay::transport
