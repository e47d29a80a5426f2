// The bexel-beat program: its arguments, its lines in and out, and two copies meeting through the
// real relay.

#include "protocol/model/ids.h"
#include "protocol/model/invite.h"
#include "protocol/model/wire.h"
#include "protocol/websocket/frames.h"
#include "raw_relay.h"
#include "real_relay.h"
#include "sync_test_support.h"

#include <QFileInfo>

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bexel::testing {
namespace {

// SetUp asserts that this path is executable before each test runs.
QString beatProgram() {
    return distDir() + QStringLiteral("/bexel-beat");
}

// A bexel-beat process with its output split into parsed lines.
class Beat {
  public:
    // The process starts at construction; started_ stays false if it did not start within 5000 ms.
    explicit Beat(const QStringList& arguments) {
        process_.start(beatProgram(), arguments);
        started_ = process_.waitForStarted(5000);
    }
    // Kills a copy that is still running so that none outlives its test, and waits up to 5 s
    // before QProcess is destroyed.
    ~Beat() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool started() const { return started_; }
    void write(const char* text) { process_.write(text); }
    void closeInput() { process_.closeWriteChannel(); }
    void terminate() { process_.terminate(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }

    // Whether it ended on its own with `code`.
    bool exitsWith(int code) {
        // A kill by a signal is not a normal exit, so the SIGTERM tests need the program to catch
        // the signal and exit with the code itself.
        return waitUntil([&] { return process_.state() == QProcess::NotRunning; }) &&
               process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == code;
    }

    // Moves only complete stdout lines into lines_ and returns everything gathered so far, so each
    // call sees every line from the start. A line that does not parse fails the expectation and is
    // dropped, so indices count parsed lines only.
    const std::vector<boost::json::object>& lines() {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine();
            auto object = parseObject(line.toStdString());
            // Compact: exactly what serializing the parsed object gives.
            EXPECT_TRUE(object && line.toStdString() == boost::json::serialize(*object) + "\n")
                << line.data();
            if (object) lines_.push_back(std::move(*object));
        }
        return lines_;
    }

    // The first line with "event" `kind` for which `match` holds, waiting for it.
    // Only lines from index `from` on count.
    std::optional<boost::json::object> waitFor(
        std::string_view kind,
        const std::function<bool(const boost::json::object&)>& match = nullptr,
        std::size_t from = 0) {
        std::optional<boost::json::object> found;
        // Each poll reads new output and rescans from `from`, so the earliest match wins, even one
        // that arrived before the call; found stays empty if nothing matched in time.
        waitUntil([&] {
            const auto& all = lines();
            for (std::size_t i = from; i < all.size(); ++i) {
                if (stringMember(all[i], "event") == kind && (!match || match(all[i]))) {
                    found = all[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Each call consumes the stderr bytes it returns, so later calls see only newer text.
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
    // Counts unread stdout bytes; with lines() never called, this is everything the program
    // printed there.
    qint64 outputBytes() { return process_.bytesAvailable(); }

  private:
    QProcess process_;
    bool started_ = false;
    std::vector<boost::json::object> lines_;
};

bool isStatus(const boost::json::object& line, const char* status) {
    return stringMember(line, "status") == status;
}

class BeatToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(QFileInfo(beatProgram()).isExecutable()) << beatProgram().toStdString();
    }
};

TEST_F(BeatToolTest, RejectsBadArgumentsWithExitCode2) {
    const QString endpoint = QStringLiteral("wss://127.0.0.1:1/v1/ws");
    const QString group = QString::fromStdString(newId());
    const std::vector<QStringList> cases = {
        {},
        {"--endpoint", endpoint},
        {"--group", group},
        {"--endpoint", "ws://127.0.0.1:1/v1/ws", "--group", group},
        {"--endpoint", "wss://127.0.0.1:1/v1/ws?x=1", "--group", group},
        {"--endpoint", endpoint, "--group", group.toUpper()},
        {"--endpoint", endpoint, "--group", ""},
        {"--endpoint", endpoint, "--group", group, "--device", "device-1"},
        {"--endpoint", endpoint, "--group", group, "--ca", "/nonexistent/ca.pem"},
        {"--endpoint", endpoint, "--group", group, "--colour", "red"},
        {"--endpoint", endpoint, "--group", group, "extra"},
        {"--invite", "bexel://join?group=" + group.toUpper()},
        {"--invite", "bexel://join?group=" + group + "&relay=ws://127.0.0.1:1/v1/ws"},
        {"--invite", "bexel://join?group=" + group + "&pin=sha256/AAAA"},
        {"--invite", "https://join?group=" + group},
        {"--invite", "bexel://join?group=" + group, "--group", group},
        {"--invite", "bexel://join?group=" + group, "--endpoint", endpoint},
    };
    for (const QStringList& arguments : cases) {
        Beat beat(arguments);
        ASSERT_TRUE(beat.started());
        EXPECT_TRUE(beat.exitsWith(2)) << arguments.join(' ').toStdString();
        EXPECT_FALSE(beat.errors().trimmed().isEmpty()) << arguments.join(' ').toStdString();
        // Errors go to stderr only; stdout must stay empty.
        EXPECT_EQ(beat.outputBytes(), 0);
    }
}

TEST_F(BeatToolTest, ReportsCommandsAndEndsAtEndOfInput) {
    // Port 0 picks a free port, and closing right away leaves it with no listener, so every
    // attempt is refused and the client never joins.
    QTcpServer closed;  // nobody listens: the client keeps failing
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString endpoint = QStringLiteral("wss://127.0.0.1:%1/v1/ws").arg(closed.serverPort());
    closed.close();

    Beat beat({"--endpoint", endpoint, "--group", QString::fromStdString(newId())});
    ASSERT_TRUE(beat.started());
    ASSERT_TRUE(beat.waitFor("status", [](const auto& l) { return isStatus(l, "Подключение…"); }));
    // Of the three lines only the bare beat is sent; the other two must be named on stderr.
    beat.write("beat\nhello\nbeat purple\n");
    const auto sent = beat.waitFor("sent");
    ASSERT_TRUE(sent);
    // Not joined, so the send is reported as failed but still carries an id.
    EXPECT_EQ(sent->at("ok"), false);
    EXPECT_TRUE(isId(*stringMember(*sent, "id")));
    // End of input must end the program with code 0 even though it never joined.
    beat.closeInput();
    EXPECT_TRUE(beat.exitsWith(0));

    const QString errors = beat.errors();
    EXPECT_TRUE(errors.contains("hello")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("purple")) << errors.toStdString();
    int sends = 0;
    for (const auto& line : beat.lines()) sends += stringMember(line, "event") == "sent" ? 1 : 0;
    EXPECT_EQ(sends, 1);
    // The first line is the status waited for above, from before any join.
    const auto status = beat.lines().front();
    EXPECT_EQ(status.at("joined"), false);
    EXPECT_EQ(status.at("peers"), 0);
}

TEST_F(BeatToolTest, SigtermDisposesAndExitsZero) {
    // Port 1 gives an endpoint nothing answers on; SIGTERM after the first status must still end
    // the program normally with 0.
    Beat beat(
        {"--endpoint", "wss://127.0.0.1:1/v1/ws", "--group", QString::fromStdString(newId())});
    ASSERT_TRUE(beat.waitFor("status"));
    beat.terminate();
    EXPECT_TRUE(beat.exitsWith(0));
}

// One way to stop a joined bexel-beat; relayAnswers says whether the relay then closes in turn or
// stays silent.
struct StopCase {
    const char* name;
    std::function<void(Beat&)> stop;
    bool relayAnswers;  // with its own close and the end of TCP
};

// At end of input or on SIGTERM a joined bexel-beat leaves with a close frame without a status
// code, and waits for the relay's close, or gives up on a relay that stays silent.
TEST_F(BeatToolTest, StopsWithACloseFrame) {
    const std::vector<StopCase> cases = {
        {"endOfInput", [](Beat& beat) { beat.closeInput(); }, true},
        {"sigterm", [](Beat& beat) { beat.terminate(); }, true},
        {"sigtermSilentRelay", [](Beat& beat) { beat.terminate(); }, false},
    };
    // One set of certificates serves all cases; each case gets a fresh RawRelay and a fresh group.
    TestCerts certs;
    ASSERT_TRUE(certs.ok());
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawRelay relay(certs);
        Beat beat({"--endpoint", relay.endpoint(), "--group", QString::fromStdString(newId()),
                   "--ca", certs.ca()});
        ASSERT_TRUE(relay.waitForRequest());
        // The relay answers the upgrade by hand with a 101, then answers the join frame with a
        // joined message in a text frame.
        relay.write(relay.switching());
        ASSERT_TRUE(relay.waitForFrames(1));  // the join
        std::string answer;
        websocket::appendFrame(answer, websocket::Opcode::text, encodeJoined(0, 0));
        relay.write(answer);
        ASSERT_TRUE(beat.waitFor("status", [](const auto& l) { return isStatus(l, "В группе"); }));

        c.stop(beat);
        ASSERT_TRUE(relay.waitForFrames(2));
        EXPECT_EQ(relay.frames()[1],
                  (websocket::FrameSeen{websocket::FrameReader::Kind::close, "", 0}));
        // An empty masked close frame is 6 bytes: 0x88 (FIN and close), 0x80 (mask bit, length 0)
        // and a 4-byte key. Its first two bytes therefore sit 6 from the end, which also shows
        // that nothing follows it.
        EXPECT_EQ(relay.received().substr(relay.received().size() - 6, 2), "\x88\x80");
        if (c.relayAnswers) {
            EXPECT_TRUE(beat.running()) << "it did not wait for the relay's close";
            std::string close;
            // The relay's close is unmasked, as a server's must be, and TCP ends after it.
            websocket::appendFrame(close, websocket::Opcode::close, {});
            relay.write(close);
            relay.end();
        }
        // In the silent case the program must give up waiting on its own and still exit 0.
        EXPECT_TRUE(beat.exitsWith(0));
        EXPECT_TRUE(relay.waitForEnd());
        // No frame may follow the client's close.
        EXPECT_EQ(relay.frames().size(), 2u);
    }
}

// A relay on a home server: a self-signed certificate, no CA anywhere. Its owner prints the pin,
// makes the link, and a member joins from the link alone.
TEST_F(BeatToolTest, JoinsFromAnInviteWithThePinTheRelayPrints) {
    ASSERT_FALSE(RealRelay::program().isEmpty()) << "bexel-relay was not built";
    // Unsetting BEXEL_CA_FILE leaves no CA that could vouch for the relay, so only the pin can.
    qunsetenv("BEXEL_CA_FILE");
    QTemporaryDir dir;
    ASSERT_TRUE(makeCert(dir.path(), "home", "/CN=home.invalid", "IP:127.0.0.1"));
    // Same subject and address but separate keys; makeCert also writes each key's .pin file.
    ASSERT_TRUE(makeCert(dir.path(), "other", "/CN=home.invalid", "IP:127.0.0.1"));

    QProcess print;
    print.start(RealRelay::program(), {"--print-pin", "--cert", dir.filePath("home.pem")});
    ASSERT_TRUE(print.waitForFinished(10000));
    EXPECT_EQ(print.exitCode(), 0);
    const QByteArray printed = print.readAllStandardOutput();
    QFile expected(dir.filePath("home.pin"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed, expected.readAll() + "\n");  // as openssl computes it
    const auto pin = parsePin(printed.trimmed().toStdString());
    ASSERT_TRUE(pin);

    // A certificate file that does not exist must give code 2 and nothing on stdout.
    print.start(RealRelay::program(), {"--print-pin", "--cert", dir.filePath("nothing.pem")});
    ASSERT_TRUE(print.waitForFinished(10000));
    EXPECT_EQ(print.exitCode(), 2);
    EXPECT_TRUE(print.readAllStandardOutput().isEmpty());

    RealRelay relay;
    ASSERT_TRUE(relay.start(dir.filePath("home.pem"), dir.filePath("home-key.pem")));
    // Each link gets a fresh group id, the relay's endpoint and the given pin, or none.
    const auto link = [&](std::optional<Pin> withPin) {
        return QString::fromStdString(
            makeInvite({newId(), relay.endpoint().toStdString(), withPin}));
    };
    Beat member({"--invite", link(pin)});
    EXPECT_TRUE(member.waitFor("status", [](const auto& l) { return isStatus(l, "В группе"); }));

    QFile otherPin(dir.filePath("other.pin"));
    ASSERT_TRUE(otherPin.open(QIODevice::ReadOnly));
    // Both links must fail: one has no pin, and one is pinned to the other certificate's key.
    for (const QString& refused :
         {link(std::nullopt), link(parsePin(otherPin.readAll().toStdString()))}) {
        Beat stranger({"--invite", refused});
        QString said;
        // stderr arrives in pieces and each read consumes it, so the text is gathered until
        // "connection:" appears.
        EXPECT_TRUE(waitUntil([&] {
            said += stranger.errors();
            return said.contains("connection:");
        }));
        for (const auto& line : stranger.lines()) EXPECT_EQ(line.at("joined"), false);
    }
}

TEST_F(BeatToolTest, TwoCopiesExchangeBeatsThroughTheRelay) {
    ASSERT_FALSE(RealRelay::program().isEmpty()) << "bexel-relay was not built";
    TestCerts certs;
    ASSERT_TRUE(certs.ok());
    RealRelay relay;
    ASSERT_TRUE(relay.start(certs));
    const QString group = QString::fromStdString(newId());
    const QStringList arguments = {"--endpoint", relay.endpoint(), "--group",
                                   group,        "--ca",           certs.ca()};

    Beat first(arguments);
    ASSERT_TRUE(first.waitFor("status", [](const auto& l) { return isStatus(l, "В группе"); }));
    // The second copy starts only after the first has joined, so it must see one peer at once.
    Beat second(arguments);
    ASSERT_TRUE(second.waitFor("status", [](const auto& l) {
        return isStatus(l, "В группе") && l.at("peers") == 1 && l.at("joined") == true;
    }));
    ASSERT_TRUE(first.waitFor("status", [](const auto& l) { return l.at("peers") == 1; }));

    first.write("beat gold\n");
    const auto sent = first.waitFor("sent");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->at("ok"), true);
    const auto beat = second.waitFor("beat");
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->at("id"), sent->at("id"));
    EXPECT_EQ(beat->at("theme"), "gold");
    // The seed must be a present integer from 0 to 2147483646.
    const auto seed = intMember(*beat, "seed");
    EXPECT_EQ(seed.state, Member::present);
    EXPECT_GE(seed.value, 0);
    EXPECT_LE(seed.value, 2147483646);

    // Waiting from this index skips the first copy's earlier zero-peer status from before the
    // second joined.
    const std::size_t before = first.lines().size();
    second.closeInput();
    EXPECT_TRUE(second.exitsWith(0));
    EXPECT_TRUE(first.waitFor(
        "status", [](const auto& l) { return isStatus(l, "В группе") && l.at("peers") == 0; },
        before));
    first.terminate();
    EXPECT_TRUE(first.exitsWith(0));
}

}  // namespace
}  // namespace bexel::testing
