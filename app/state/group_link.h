#pragma once

#include "protocol/model/event.h"
#include "protocol/model/pin.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace bexel {

// What the main state needs of the group sync client: settings, sending, the end, and the three
// values the tray and the settings screen show.
class GroupLink {
  public:
    using BeatCallback = std::function<void(const BexelEvent&)>;
    using ChangeCallback = std::function<void()>;

    virtual ~GroupLink() = default;

    // A relay whose chain does not verify is trusted when its key matches `pin`.
    virtual void configure(std::string_view device, std::string_view endpoint,
                           std::string_view group, const std::optional<Pin>& pin) = 0;
    // Whether the beat went out; beats are never queued.
    virtual bool send(const BexelEvent& event) = 0;
    virtual void dispose() = 0;

    virtual QString status() const = 0;
    virtual bool joined() const = 0;
    virtual int peers() const = 0;
};

// Makes the one link, which hands accepted beats to `onBeat` and reports every change of its
// readable values to `onChange`, both synchronously.
using GroupLinkFactory = std::function<std::unique_ptr<GroupLink>(
    GroupLink::BeatCallback onBeat, GroupLink::ChangeCallback onChange)>;

}  // namespace bexel
