#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class QLocalSocket;

namespace bexel {

// What a later start of the program asks of the copy that runs: take a link, or, without one,
// show itself.
struct Handover {
    std::optional<std::string> link;

    friend bool operator==(const Handover&, const Handover&) = default;
};

// The name of the running copy's local socket: one per user and session, private to the user.
QString handoverName();

// The invite link among the program's arguments (the first that starts with "bexel:"), as the
// desktop passes a clicked link.
std::optional<std::string> inviteArgument(const std::vector<std::string>& arguments);

// One request on the wire: "show\n", or "open " and the link and "\n"; nothing for anything else
// (a line without its end, another word, a link with a line break, one over the size limit).
QByteArray encodeHandover(const Handover& handover);
std::optional<Handover> decodeHandover(const QByteArray& line);

// The running copy's side: takes one request per connection and answers "ok\n". A connection
// that sends more than one request's worth, or nothing for `kReadLimit`, is dropped.
class HandoverServer : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kReadLimit{2'000};
    static constexpr int kMaxConnections = 8;

    explicit HandoverServer(QObject* parent = nullptr);
    ~HandoverServer() override;

    // Listens on `name`, taking over a socket file a crashed copy left behind. False, with the
    // reason in `error`, when it cannot.
    bool listen(const QString& name);
    QString error() const { return server_.errorString(); }

  signals:
    void received(const Handover& handover);

  private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer server_;
    int connections_ = 0;
};

// The later start's side: hands the request to the copy that runs and waits at most `limit` for
// its answer. False when no copy took it.
bool sendHandover(const QString& name, const Handover& handover,
                  std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace bexel
