/*
 * Serves the operator port. Each accepted socket becomes an Exchange, which reads one request with
 * no body and writes the answer from answerOperatorRequest. It then shuts down its sending side.
 * The pending handlers capture shared_from_this, which keeps an Exchange alive. Once the last
 * handler returns, the destructor closes the stream and lowers the shared open count. Because that
 * count is held by shared_ptr, an Exchange that outlives the listener still decrements valid
 * memory.
 */
#include "relay/transport/operator_listener.h"

#include "relay/transport/acceptor.h"
#include "relay/transport/http_reply.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>

#include <chrono>

namespace bexel::relay::transport {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxOpen = 16;
// expires_after is set once in start and never reset. The read and the write therefore share these
// five seconds.
constexpr auto kDeadline = 5s;  // for the whole request and answer
constexpr std::size_t kMaxHeader = 8192;

}  // namespace

class OperatorListener::Exchange : public std::enable_shared_from_this<Exchange> {
  public:
    Exchange(tcp::socket socket, const Metrics& metrics, std::shared_ptr<std::size_t> open)
        : stream_(std::move(socket)), metrics_(metrics), open_(std::move(open)) {
        ++*open_;
        parser_.header_limit(kMaxHeader);
        // A request that carries a body fails the parse, so it gets no answer and the connection
        // just closes.
        parser_.body_limit(0);
    }
    ~Exchange() { --*open_; }

    void start() {
        stream_.expires_after(kDeadline);
        http::async_read(stream_, buffer_, parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             // On any error (the deadline, a header over 8192 bytes, a body),
                             // nothing holds the Exchange afterwards. It is destroyed and its
                             // socket closes.
                             if (!error) self->answer();
                         });
    }

  private:
    void answer() {
        // The reply is kept in a member so its bytes stay valid until async_write completes.
        reply_ = answerOperatorRequest(parser_.get(), metrics_).bytes;
        net::async_write(stream_, net::buffer(reply_),
                         [self = shared_from_this()](beast::error_code, std::size_t) {
                             beast::error_code ignored;
                             // The error is ignored. The half-close marks the end of the answer,
                             // and the socket closes fully when this last handler releases the
                             // Exchange.
                             self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                         });
    }

    beast::tcp_stream stream_;
    const Metrics& metrics_;
    std::shared_ptr<std::size_t> open_;
    beast::flat_buffer buffer_;
    http::request_parser<http::empty_body> parser_;
    std::string reply_;
};

OperatorListener::OperatorListener(net::io_context& io, const Metrics& metrics)
    : metrics_(metrics), acceptor_(io), retryTimer_(io), open_(std::make_shared<std::size_t>(0)) {}

OperatorListener::~OperatorListener() = default;

std::optional<std::string> OperatorListener::open(const tcp::endpoint& endpoint) {
    return openAcceptor(acceptor_, endpoint);
}

tcp::endpoint OperatorListener::localEndpoint() const {
    boost::system::error_code ignored;
    return acceptor_.local_endpoint(ignored);
}

void OperatorListener::start() {
    // If open failed, the acceptor is not open and nothing is accepted.
    if (acceptor_.is_open()) accept();
}

void OperatorListener::close() {
    closed_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retryTimer_.cancel();
}

void OperatorListener::accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        if (closed_) return;
        if (error) {
            // Typically out of descriptors: pause rather than spin.
            retryTimer_.expires_after(100ms);
            retryTimer_.async_wait([this](const boost::system::error_code& e) {
                if (!e && !closed_) accept();
            });
            return;
        }
        // Over the limit the socket just closes.
        if (*open_ < kMaxOpen)
            std::make_shared<Exchange>(std::move(socket), metrics_, open_)->start();
        accept();
    });
}

}  // namespace bexel::relay::transport
