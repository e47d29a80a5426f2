// bexel-beat --endpoint URL --group CODE [--device ID] [--ca FILE], or --invite LINK in place of
// --endpoint and --group; --help lists the options.
//
// Joins a group through SyncClient. Prints one JSON object per line: status changes, received
// beats and the outcome of every send. Reads commands from standard input: "beat" or
// "beat THEME". Ends at end of input, SIGINT or SIGTERM, once the connection has left.

#include "beat_command.h"
#include "console.h"

#include "protocol/model/endpoint.h"
#include "protocol/model/ids.h"
#include "protocol/model/invite.h"
#include "sync/sync_client.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <variant>

namespace {

using namespace bexel;

// The exit code for bad arguments or an unreadable --ca file; --help exits with 0.
constexpr int kUsageError = 2;

// The object and its newline go out in one write and are flushed at once, so a program reading a
// pipe sees each line as soon as it is printed.
void printLine(const boost::json::object& line) {
    const std::string text = boost::json::serialize(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Diagnostics go to stderr with a fixed prefix, apart from the JSON lines on stdout.
void printError(const std::string& message) {
    std::fprintf(stderr, "bexel-beat: %s\n", message.c_str());
    std::fflush(stderr);
}

// pin is set only from an invite link; with --endpoint and --group it stays empty.
struct Options {
    std::string endpoint;
    std::string group;
    std::string device;
    QString caFile;
    std::optional<Pin> pin;
};

const char kUsage[] =
    "Usage: bexel-beat --endpoint URL --group CODE [--device ID] [--ca FILE]\n"
    "       bexel-beat --invite LINK [--device ID] [--ca FILE]";

// Says what is wrong with a link without repeating it: it holds the group code.
std::string inviteError(InviteError error) {
    // The messages name the broken part of the link but never quote the link.
    switch (error) {
        case InviteError::tooLong:
            return "--invite: the link is longer than 2048 bytes";
        case InviteError::notALink:
            return "--invite: not a link of the form bexel://join?group=CODE";
        case InviteError::badGroup:
            return "--invite: the link's group is missing or not a lower-case UUID v4";
        case InviteError::badRelay:
            return "--invite: the link's relay is not a wss:// address without user, query "
                   "or fragment";
        case InviteError::badPin:
            return "--invite: the link's pin is not sha256/ with the base64 of 32 bytes";
    }
    // Reached only for a value outside the listed enumerators.
    return "--invite: not a valid link";
}

// The parser and the help text both take their options from all(), so they list the same options
// in the same order.
struct Flags {
    QCommandLineOption endpoint{"endpoint", "relay URL (wss://HOST/PATH), required", "URL"};
    QCommandLineOption group{"group", "group code, a lower-case UUID v4, required", "CODE"};
    QCommandLineOption invite{"invite",
                              "an invite link (bexel://join?group=...&relay=...&pin=...) in "
                              "place of --endpoint and --group; its pin trusts the relay's key",
                              "LINK"};
    QCommandLineOption device{"device", "device id, a lower-case UUID v4 (default: a new one)",
                              "ID"};
    QCommandLineOption ca{"ca",
                          "extra trusted certificate authorities (PEM), for a relay with a "
                          "certificate of its own authority; default: $BEXEL_CA_FILE",
                          "FILE"};
    QCommandLineOption help{QStringList{"h", "help"}, "show this help and exit"};
    QList<QCommandLineOption> all() const { return {endpoint, group, invite, device, ca, help}; }
};

std::string helpText(const Flags& flags) {
    // The usage and a fixed description come first; then comes one line per option, with its
    // names, its value name and its description.
    std::string text = std::string(kUsage) + R"(
Joins a group through its relay as a headless member. Prints one JSON object per line: status
changes, received beats and the outcome of every send. Reads commands from standard input:
"beat" or "beat THEME" (ruby, rose or gold) sends a beat. Ends at end of input, SIGINT or SIGTERM,
once the connection has left with a close frame (at most 5 s later).

)";
    for (const QCommandLineOption& option : flags.all()) {
        QStringList names;
        for (const QString& name : option.names()) names << (name.size() == 1 ? "-" : "--") + name;
        std::string left = "  " + names.join(", ").toStdString();
        if (!option.valueName().isEmpty()) left += " " + option.valueName().toStdString();
        // The left column is padded to 20 characters, or to two spaces past its end when it is
        // longer: "  --endpoint URL" is 16 long and gets 4 spaces.
        left.resize(std::max<std::size_t>(left.size() + 2, 20), ' ');
        text += left + option.description().toStdString() + "\n";
    }
    return text;
}

struct HelpShown {};
struct UsageError {};  // said on stderr

// The order of checks matters. A parse error comes first. Then --help wins over everything else.
// Then stray positional arguments are refused, then the choice between the invite and --endpoint
// with --group, and last the checks of the endpoint, the group and the device. Each failure prints
// its own message before UsageError is returned.
std::variant<Options, HelpShown, UsageError> parseOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    const Flags flags;
    parser.addOptions(flags.all());
    if (!parser.parse(arguments)) {
        printError(parser.errorText().toStdString() + "\n" + kUsage);
        return UsageError{};
    }
    if (parser.isSet(flags.help)) {
        std::fputs(helpText(flags).c_str(), stdout);
        return HelpShown{};
    }
    if (!parser.positionalArguments().isEmpty()) {
        printError("unexpected argument \"" + parser.positionalArguments().first().toStdString() +
                   "\"\n" + kUsage);
        return UsageError{};
    }
    Options options;
    // An invite supplies the relay, the group and the pin together, so it may not be mixed with
    // --endpoint or --group.
    if (parser.isSet(flags.invite)) {
        if (parser.isSet(flags.endpoint) || parser.isSet(flags.group)) {
            printError(std::string("--invite replaces --endpoint and --group\n") + kUsage);
            return UsageError{};
        }
        const auto invite = parseInvite(parser.value(flags.invite).toStdString());
        if (const auto* error = std::get_if<InviteError>(&invite)) {
            printError(inviteError(*error));
            return UsageError{};
        }
        options.endpoint = std::get<Invite>(invite).relay;
        options.group = std::get<Invite>(invite).group;
        options.pin = std::get<Invite>(invite).pin;
    } else if (!parser.isSet(flags.endpoint) || !parser.isSet(flags.group)) {
        printError(std::string("--endpoint and --group (or --invite) are required\n") + kUsage);
        return UsageError{};
    } else {
        options.endpoint = parser.value(flags.endpoint).toStdString();
        options.group = parser.value(flags.group).toStdString();
    }
    // Without --device, a fresh id is made on each run.
    options.device =
        parser.isSet(flags.device) ? parser.value(flags.device).toStdString() : newId();
    // An empty string when --ca is not given; main then keeps the socket factory from the
    // environment.
    options.caFile = parser.value(flags.ca);
    // This check runs on both paths, so a relay taken from an invite is validated as well.
    if (const auto error = validateEndpoint(options.endpoint)) {
        printError(*error);
        return UsageError{};
    }
    // The code itself is a secret: the message does not repeat it.
    if (!isId(options.group)) {
        printError("--group must be a lower-case UUID v4");
        return UsageError{};
    }
    if (!isId(options.device)) {
        printError("--device must be a lower-case UUID v4");
        return UsageError{};
    }
    return options;
}

}  // namespace

// Parses the options, builds the socket factory and the SyncClient, and wires the client's and the
// console's signals to printing and to shutdown. It then configures the client and runs the event
// loop until quit.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto parsed = parseOptions(app.arguments());
    if (std::holds_alternative<HelpShown>(parsed)) return 0;
    const Options* options = std::get_if<Options>(&parsed);
    // The only other outcome is UsageError, whose message was already printed.
    if (!options) return kUsageError;

    // A readable --ca file replaces the factory taken from the environment; an unreadable one ends
    // the run with the usage exit code.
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

    // Each received beat is printed as one "beat" object with its id, theme and seed.
    SyncClient client(
        [](const BexelEvent& event) {
            printLine({{"event", "beat"},
                       {"id", event.id},
                       {"theme", event.theme},
                       {"seed", event.seed}});
        },
        systemSyncClock(), std::move(makeSocket));

    // This holds the failure last reported, so repeated changed signals with the same failure
    // print it only once. An empty failure is stored but not printed.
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
        // Each send gets a new id and a seed from secureRandom bounded by kMaxSeed - 1.
        const BexelEvent event{newId(), std::get<BeatRequest>(command).theme,
                               static_cast<std::int64_t>(secureRandom(kMaxSeed - 1))};
        const bool sent = client.send(event);
        // The "sent" line reports whether send accepted the event, under the event's id.
        printLine({{"event", "sent"}, {"ok", sent}, {"id", event.id}});
    });
    QObject::connect(&console, &Console::lineTooLong,
                     [] { printError("input line too long; skipped"); });
    // The close frame leaves and the relay's close is awaited, within the close limit, before the
    // event loop ends.
    QObject::connect(&client, &SyncClient::left, &app, &QCoreApplication::quit);
    // After dispose, the loop is quit at once only when the client is not leaving; otherwise the
    // left signal quits it.
    QObject::connect(&console, &Console::stopRequested, [&] {
        client.dispose();
        if (!client.leaving()) app.quit();
    });

    // This runs after every connection is made, so the first status change is printed too.
    client.configure(options->device, options->endpoint, options->group, options->pin);
    return app.exec();
}
