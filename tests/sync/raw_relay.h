#pragma once

#include "protocol/fuzz/frame_pieces.h"

#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QUrl>

#include <map>
#include <string>
#include <vector>

namespace bexel::testing {

class TestCerts;

// A relay the test writes byte by byte: a TLS server on 127.0.0.1 that reads the upgrade request
// and answers whatever the case asks, well-formed or not, and records every byte the client
// sends and when TCP ends. One connection at a time; a new one replaces the last.
class RawRelay {
  public:
    explicit RawRelay(const TestCerts& certs);

    QUrl url() const;
    QString endpoint() const { return url().toString(); }

    // Waits for the whole upgrade request; its request line and headers by lower-case name.
    bool waitForRequest();

    std::string accept() const;
    // A 101 answer that accepts the request.
    std::string switching() const;

    // Writes the bytes in pieces of `piece` bytes, each its own TLS record, with a turn of the
    // event loop between them so that they tend to arrive in separate reads.
    void write(const std::string& bytes, std::size_t piece = 0);

    // The client's bytes after the upgrade request.
    const std::string& received() const { return received_; }
    // The client's frames read so far, read as a client's: unmasked ones fail.
    std::vector<websocket::FrameSeen> frames() const;
    bool hasRequest() const { return received_.find("\r\n\r\n") != std::string::npos; }
    bool waitForFrames(std::size_t count);

    // Reading stops: what the client sends piles up in the system's buffers.
    void stopReading();
    void resumeReading();
    // Bytes of ours not yet handed to the system.
    qint64 unsent() const;

    void end() { peer_->disconnectFromHost(); }
    bool ended() const { return ended_; }
    bool waitForEnd();
    bool connected() const { return peer_ != nullptr; }

    std::string requestLine;
    std::map<std::string, std::string> headers;

  private:
    void readAll();

    QSslServer server_;
    QPointer<QSslSocket> peer_;
    std::string received_;
    bool reading_ = true;
    bool ended_ = false;
};

}  // namespace bexel::testing
