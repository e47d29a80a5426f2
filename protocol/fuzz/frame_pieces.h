#pragma once

// Feeds a FrameReader one side's bytes in pieces, as the socket may deliver them, and collects
// what it hands out. Shared by the frame tests and the frame fuzz target, which differ only in
// how they complain.

#include "protocol/websocket/frames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bexel::websocket {

struct FrameSeen {
    FrameReader::Kind kind;
    std::string payload;
    std::uint16_t code = 0;
    bool operator==(const FrameSeen&) const = default;
};

struct FramesRead {
    std::vector<FrameSeen> events;
    // The reader stopped with input left while it could still go on (after neither a close nor
    // a failure): a piece of the stream would be lost.
    bool leftInput = false;
};

// `piece` 0 feeds everything at once.
inline FramesRead readInPieces(std::string bytes, std::size_t piece, Sender sender,
                               std::size_t maxMessage) {
    FrameReader reader(sender, maxMessage);
    FramesRead read;
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t n = piece ? std::min(piece, bytes.size() - offset) : bytes.size();
        std::span<char> input(bytes.data() + offset, n);
        offset += n;
        for (;;) {
            const FrameReader::Event event = reader.next(input);
            if (event.kind == FrameReader::Kind::needMore) break;
            read.events.push_back({event.kind, std::string(event.payload), event.code});
        }
        const bool ended =
            !read.events.empty() && (read.events.back().kind == FrameReader::Kind::close ||
                                     read.events.back().kind == FrameReader::Kind::fail);
        if (!input.empty() && !ended) read.leftInput = true;
    }
    return read;
}

}  // namespace bexel::websocket
