/*
 * Exercises MethodChannel over a Messenger whose deliveries wait in a deque until the test calls
 * runAll, so each test controls when a call reaches its handler and when the reply comes back. The
 * fixture's call helper sends one method call, drains the queue and returns the replies it
 * collected, so a test can count replies as well as read them. The tests cover delayed delivery,
 * one reply per call when a handler answers twice, throws or never answers, channels without
 * handlers, handler release, undecodable call bytes, two linked messengers calling each other on
 * one name, and channels or queued deliveries that outlive their messenger.
 */
#include <gtest/gtest.h>

#include <deque>

#include "core/method_channel.h"

namespace bexel {
namespace {

// A messenger whose deliveries wait in a queue until the test runs them, like an event loop.
class QueuedMessenger : public ::testing::Test {
  protected:
    // Drains until the deque is empty, not over a snapshot, so tasks queued while earlier ones
    // run, such as the reply a handler sends back, also run before it returns.
    void runAll() {
        while (!queue.empty()) {
            auto task = std::move(queue.front());
            queue.pop_front();
            task();
        }
    }

    // Returns an empty vector if no reply arrived and more than one if the channel answered twice,
    // which is why the tests assert the size before reading a reply.
    std::vector<MethodReply> call(MethodChannel& channel, std::string method, Value argument) {
        std::vector<MethodReply> replies;
        channel.invokeMethod(std::move(method), std::move(argument),
                             [&](MethodReply r) { replies.push_back(std::move(r)); });
        runAll();
        return replies;
    }

    std::deque<Messenger::Task> queue;
    // Declared after queue, so it is destroyed before the deque its scheduler appends to; the
    // scheduler only appends, which keeps delivery out of the sender's call stack.
    Messenger messenger{[this](Messenger::Task t) { queue.push_back(std::move(t)); }};
};

TEST_F(QueuedMessenger, DeliversLaterNotInsideTheSender) {
    MethodChannel host(messenger, "c");
    bool handled = false;
    host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
        handled = true;
        result.success(Value(call.method == "ping"));
    });
    MethodChannel app(messenger, "c");
    std::vector<MethodReply> replies;
    app.invokeMethod("ping", {}, [&](MethodReply r) { replies.push_back(r); });
    // invokeMethod has only queued the delivery at this point; the handler runs inside runAll.
    EXPECT_FALSE(handled);
    runAll();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::get<MethodSuccess>(replies[0]).value, Value(true));
}

TEST_F(QueuedMessenger, AnswersEveryCallExactlyOnce) {
    MethodChannel host(messenger, "c");
    host.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "twice") {
            result.success(Value(1));
            // The second answer on the same result must not produce a second reply, which the size
            // check of 1 confirms.
            result.error("late", "ignored");
        } else if (call.method == "throw") {
            throw std::runtime_error("boom");
        }
        // "drop": the result goes unanswered
    });
    MethodChannel app(messenger, "c");

    auto twice = call(app, "twice", {});
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(std::get<MethodSuccess>(twice[0]).value, Value(1));

    // A handler that returns without answering still yields exactly one reply, an error with code
    // unanswered.
    auto dropped = call(app, "drop", {});
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(std::get<MethodError>(dropped[0]).code, "unanswered");

    // An exception escaping the handler becomes one error reply coded exception, carrying the
    // exception's text, here boom, as its message.
    auto thrown = call(app, "throw", {});
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_EQ(std::get<MethodError>(thrown[0]).code, "exception");
    EXPECT_EQ(std::get<MethodError>(thrown[0]).message, "boom");
}

TEST_F(QueuedMessenger, ChannelWithoutHandlerIsNotImplemented) {
    // No handler was ever set on this name, so the reply is MethodNotImplemented rather than an
    // error.
    MethodChannel app(messenger, "nobody");
    auto replies = call(app, "mode", {});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(replies[0]));
}

TEST_F(QueuedMessenger, ReleasedChannelStopsHandling) {
    auto host = std::make_unique<MethodChannel>(messenger, "c");
    host->setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(); });
    EXPECT_TRUE(messenger.hasHandler("c"));
    // Destroying the channel removes its handler from the messenger, as hasHandler shows right
    // after.
    host.reset();
    EXPECT_FALSE(messenger.hasHandler("c"));
}

TEST_F(QueuedMessenger, MalformedCallBytesGetACodecError) {
    MethodChannel host(messenger, "c");
    bool handled = false;
    host.setMethodCallHandler([&](const MethodCall&, MethodResult r) {
        handled = true;
        r.success();
    });
    std::vector<Bytes> replies;
    // Bypasses MethodChannel and sends raw bytes that do not decode as a call, so the handler
    // stays untouched and the reply bytes hold an encoded error coded codec.
    messenger.send("c", Bytes{7, 9, 'x'}, [&](Bytes b) { replies.push_back(b); });
    runAll();
    EXPECT_FALSE(handled);
    ASSERT_EQ(replies.size(), 1u);
    auto reply = method_codec::decodeReply(replies[0]);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::get<MethodError>(*reply).code, "codec");
}

// The host and the app each answer calls on the same channel name through their own end.
TEST_F(QueuedMessenger, LinkedEndsCallEachOtherOnOneChannelName) {
    // A second messenger on the same queue; once linked, each end's sends reach the handlers
    // registered on the other end.
    Messenger appEnd{[this](Messenger::Task t) { queue.push_back(std::move(t)); }};
    Messenger::link(appEnd, messenger);
    MethodChannel host(messenger, "c");
    MethodChannel app(appEnd, "c");
    host.setMethodCallHandler(
        [](const MethodCall& call, MethodResult r) { r.success(Value("host " + call.method)); });
    app.setMethodCallHandler(
        [](const MethodCall& call, MethodResult r) { r.success(Value("app " + call.method)); });

    auto fromApp = call(app, "mode", {});
    ASSERT_EQ(fromApp.size(), 1u);
    EXPECT_EQ(std::get<MethodSuccess>(fromApp[0]).value, Value("host mode"));
    auto fromHost = call(host, "news", {});
    ASSERT_EQ(fromHost.size(), 1u);
    EXPECT_EQ(std::get<MethodSuccess>(fromHost[0]).value, Value("app news"));

    // With the app's end gone, the host's calls are answered empty: not implemented.
    app.setMethodCallHandler({});
    {
        // After the host end is linked to this short-lived messenger and it is destroyed, the
        // host's next call no longer reaches the app channel's handler.
        Messenger gone;
        Messenger::link(gone, messenger);
    }
    auto unanswered = call(host, "news", {});
    ASSERT_EQ(unanswered.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(unanswered[0]));
}

TEST(MethodChannel, OutlivingItsMessengerIsHarmless) {
    auto messenger = std::make_unique<Messenger>();
    MethodChannel channel(*messenger, "c");
    channel.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(); });
    // The channel is still alive when its messenger is destroyed; the following invokeMethod
    // passes no reply callback and is only expected to return.
    messenger.reset();
    channel.invokeMethod("ping");
    // The channel's destructor must not touch the messenger (address sanitizer builds check).
}

TEST_F(QueuedMessenger, NothingIsDeliveredAfterTheMessengerIsGone) {
    // A messenger owned by the test whose scheduler still appends to the fixture's queue, so its
    // task can outlive it.
    auto own = std::make_unique<Messenger>([this](Messenger::Task t) { queue.push_back(t); });
    bool handled = false;
    own->setHandler("c", [&](const Bytes&, Messenger::Reply) { handled = true; });
    // The send only queues a task; destroying the messenger before runAll must leave that task
    // unable to reach the handler.
    own->send("c", Bytes{0});
    own.reset();
    runAll();
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace bexel
