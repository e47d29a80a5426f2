#pragma once

// The one HTTP request a connection makes before it becomes a WebSocket (or closes): on the client
// port the upgrade at the WebSocket path, /healthz and error statuses; on the operators' port
// /healthz and /metrics.

#include "relay/metrics.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <string>
#include <string_view>

namespace bexel::relay::transport {

using HttpRequest = boost::beast::http::request<boost::beast::http::empty_body>;

struct HttpReply {
    std::string bytes;     // the whole response as it goes on the wire
    bool upgrade = false;  // 101: the connection goes on as a WebSocket
};

HttpReply answerRequest(const HttpRequest& request, std::string_view websocketPath,
                        const Metrics& metrics);
// The metrics tell how many deliveries a beat made, and so a group's size: for operators only.
HttpReply answerOperatorRequest(const HttpRequest& request, const Metrics& metrics);

}  // namespace bexel::relay::transport
