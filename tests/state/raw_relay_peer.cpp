// A relay for one client, written by hand, for the GUI tests: it prints the CA file and the
// endpoint, answers the upgrade and the join, then prints the client's next frame ("close CODE"
// for a close frame, the frame's kind otherwise) and, after a close, answers it and prints "ended"
// once TCP has ended. A connection that ends without a close frame prints "cut".
#include "protocol/model/wire.h"
#include "raw_relay.h"
#include "sync_test_support.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bexel;
    QCoreApplication app(argc, argv);
    testing::TestCerts certs;
    if (!certs.ok()) return 1;
    testing::RawRelay relay(certs);
    say("ca " + certs.ca().toStdString());
    say("endpoint " + relay.endpoint().toStdString());

    while (!relay.waitForRequest()) {
    }
    relay.write(relay.switching());
    while (!relay.waitForFrames(1)) {  // the join
    }
    std::string answer;
    websocket::appendFrame(answer, websocket::Opcode::text, encodeJoined(0, 0));
    relay.write(answer);
    say("joined");

    while (!relay.waitForFrames(2) && !relay.ended()) {
    }
    if (relay.frames().size() < 2) {
        say("cut");
        return 0;
    }
    const websocket::FrameSeen frame = relay.frames()[1];
    if (frame.kind != websocket::FrameReader::Kind::close) {
        say("frame " + std::to_string(static_cast<int>(frame.kind)));
        return 0;
    }
    say("close " + std::to_string(frame.code));
    std::string close;
    websocket::appendFrame(close, websocket::Opcode::close, {});
    relay.write(close);
    relay.end();
    if (relay.waitForEnd()) say("ended");
    return 0;
}
