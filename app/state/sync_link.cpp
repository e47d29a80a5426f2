/*
 * Adapts SyncClient to GroupLink through a private class that owns one client and forwards each
 * call to it. The factory makes these links, and syncClientOf recovers the client behind a link
 * for the screens that show its status.
 */
#include "state/sync_link.h"

#include "sync/sync_client.h"

#include <QObject>

namespace bexel {
namespace {

class SyncClientLink final : public GroupLink {
  public:
    // The beat callback goes straight into the client, which hands it accepted beats.
    SyncClientLink(BeatCallback onBeat, ChangeCallback onChange) : client_(std::move(onBeat)) {
        // A direct connection runs onChange inside the emit, synchronously as the factory
        // promises; with the client as context, the connection ends with the client.
        QObject::connect(&client_, &SyncClient::changed, &client_, std::move(onChange),
                         Qt::DirectConnection);
    }

    void configure(std::string_view device, std::string_view endpoint, std::string_view group,
                   const std::optional<Pin>& pin) override {
        client_.configure(device, endpoint, group, pin);
    }
    bool send(const BexelEvent& event) override { return client_.send(event); }
    void dispose() override { client_.dispose(); }

    QString status() const override { return client_.status(); }
    bool joined() const override { return client_.joined(); }
    int peers() const override { return client_.peers(); }

    SyncClient& client() { return client_; }

  private:
    SyncClient client_;
};

}  // namespace

GroupLinkFactory syncClientLinks() {
    return [](GroupLink::BeatCallback onBeat, GroupLink::ChangeCallback onChange) {
        return std::make_unique<SyncClientLink>(std::move(onBeat), std::move(onChange));
    };
}

SyncClient* syncClientOf(GroupLink& link) {
    // Null for any other GroupLink, so callers must check before use.
    auto* real = dynamic_cast<SyncClientLink*>(&link);
    return real ? &real->client() : nullptr;
}

}  // namespace bexel
