/*
 * Feeds one client connection's bytes first to the upgrade-response reader, then to the frame
 * reader, and maps the results to ClientReader events. Two flags make opened and refused each come
 * out once; frames are read only after opened has been returned.
 */
#include "protocol/websocket/client_reader.h"

namespace bexel::websocket {

ClientReader::Event ClientReader::next(std::span<char>& input) {
    using State = UpgradeResponseReader::State;
    switch (response_.feed(input)) {
        case State::needMore:
            return {};
        case State::refused:
            // Calls after the refusal has been reported give needMore.
            if (refusalGiven_) return {};
            refusalGiven_ = true;
            return {Kind::refused, response_.refusal()};
        case State::accepted:
            break;
    }
    if (!openedGiven_) {
        openedGiven_ = true;
        // Returned before any frame is read, so bytes after the response head stay in `input` for
        // the next call.
        return {Kind::opened, {}, 0};
    }
    const FrameReader::Event event = frames_.next(input);
    switch (event.kind) {
        case FrameReader::Kind::needMore:
            return {};
        case FrameReader::Kind::text:
            return {Kind::text, event.payload};
        case FrameReader::Kind::binary:
            return {Kind::binary, event.payload};
        case FrameReader::Kind::ping:
            return {Kind::ping, event.payload};
        case FrameReader::Kind::pong:
            return {Kind::pong, event.payload};
        case FrameReader::Kind::close:
            return {Kind::close, event.payload, event.code};
        case FrameReader::Kind::fail:
            break;
    }
    // A frame failure passes its close code through.
    return {Kind::fail, {}, event.code};
}

}  // namespace bexel::websocket
