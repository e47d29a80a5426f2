// bexel-beat --endpoint URL --group CODE [--device ID] [--ca FILE]
//
// Joins a group through SyncClient. Prints one JSON object per line: status changes, received
// beats and the outcome of every send. Reads commands from standard input: "beat" or
// "beat THEME". Ends at end of input, SIGINT or SIGTERM.

#include "beat_command.h"
#include "console.h"

#include "model/endpoint.h"
#include "model/ids.h"
#include "sync/sync_client.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using namespace bexel;

constexpr int kUsageError = 2;

void printLine(const boost::json::object& line) {
    const std::string text = boost::json::serialize(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printError(const std::string& message) {
    std::fprintf(stderr, "bexel-beat: %s\n", message.c_str());
    std::fflush(stderr);
}

struct Options {
    std::string endpoint;
    std::string group;
    std::string device;
    QString caFile;
};

// The options, or nothing after an error line on stderr.
std::optional<Options> parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption endpoint("endpoint", "Relay URL (wss).", "URL");
    const QCommandLineOption group("group", "Group code.", "CODE");
    const QCommandLineOption device("device", "Device id; a new one when left out.", "ID");
    const QCommandLineOption ca("ca", "Extra trusted certificates (PEM).", "FILE");
    parser.addOptions({endpoint, group, device, ca});
    const std::string usage =
        "usage: bexel-beat --endpoint URL --group CODE [--device ID] [--ca FILE]";
    if (!parser.parse(arguments)) {
        printError(parser.errorText().toStdString() + "\n" + usage);
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError("unexpected argument \"" + parser.positionalArguments().first().toStdString() +
                   "\"\n" + usage);
        return std::nullopt;
    }
    if (!parser.isSet(endpoint) || !parser.isSet(group)) {
        printError("--endpoint and --group are required\n" + usage);
        return std::nullopt;
    }

    Options options;
    options.endpoint = parser.value(endpoint).toStdString();
    options.group = parser.value(group).toStdString();
    options.device = parser.isSet(device) ? parser.value(device).toStdString() : newId();
    options.caFile = parser.value(ca);
    if (const auto error = validateEndpoint(options.endpoint)) {
        printError(*error);
        return std::nullopt;
    }
    // The code itself is a secret: the message does not repeat it.
    if (!isId(options.group)) {
        printError("--group must be a lower-case UUID v4");
        return std::nullopt;
    }
    if (!isId(options.device)) {
        printError("--device must be a lower-case UUID v4");
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parseOptions(app.arguments());
    if (!options) return kUsageError;

    SocketFactory makeSocket = relaySocketFactoryFromEnvironment();
    if (!options->caFile.isEmpty()) {
        auto withCa = relaySocketFactory(options->caFile);
        if (!withCa) {
            printError("--ca: no PEM certificate could be read from " +
                       options->caFile.toStdString());
            return kUsageError;
        }
        makeSocket = std::move(*withCa);
    }

    SyncClient client(
        [](const BexelEvent& event) {
            printLine({{"event", "beat"},
                       {"id", event.id},
                       {"theme", event.theme},
                       {"seed", event.seed}});
        },
        systemSyncClock(), std::move(makeSocket));

    QString reportedFailure;
    QObject::connect(&client, &SyncClient::changed, [&] {
        printLine({{"event", "status"},
                   {"status", client.status().toStdString()},
                   {"joined", client.joined()},
                   {"peers", client.peers()}});
        // Why the connection is down, for the operator; stdout keeps its fixed shape.
        if (!client.joined() && client.lastFailure() != reportedFailure) {
            reportedFailure = client.lastFailure();
            if (!reportedFailure.isEmpty())
                printError("connection: " + reportedFailure.toStdString());
        }
    });

    Console console;
    QObject::connect(&console, &Console::lineRead, [&](const QString& line) {
        const auto command = parseCommand(line.toStdString());
        if (const auto* error = std::get_if<CommandError>(&command)) {
            printError(error->message);
            return;
        }
        const BexelEvent event{newId(), std::get<BeatRequest>(command).theme,
                               static_cast<std::int64_t>(secureRandom(kMaxSeed - 1))};
        const bool sent = client.send(event);
        printLine({{"event", "sent"}, {"ok", sent}, {"id", event.id}});
    });
    QObject::connect(&console, &Console::lineTooLong,
                     [] { printError("input line too long; skipped"); });
    QObject::connect(&console, &Console::stopRequested, [&] {
        client.dispose();
        app.quit();
    });

    client.configure(options->device, options->endpoint, options->group);
    return app.exec();
}
