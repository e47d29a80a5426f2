#include "termination_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace bexel {
namespace {

// [0] written by the handler, [1] read by the event loop. Both ends never block: a burst of
// signals that fills the pair loses nothing, since one byte already asks for the quit.
int signalPair[2] = {-1, -1};

void onTerminate(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPair[0], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalPair) != 0) {
        problem_ = std::strerror(errno);
        return;
    }
    notifier_ = new QSocketNotifier(signalPair[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignal::readSignals);

    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) problem_ = std::strerror(errno);
}

TerminationSignal::~TerminationSignal() {
    if (notifier_) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        delete notifier_;
        ::close(signalPair[0]);
        ::close(signalPair[1]);
        signalPair[0] = signalPair[1] = -1;
    }
}

void TerminationSignal::readSignals() {
    char bytes[64];
    while (::read(signalPair[1], bytes, sizeof bytes) > 0) {
    }
    // A request, sent to the application object as QEvent::Quit: the app quits in its own order
    // (preferences, the relay's close) and its window's end ends the loop. Asked again during
    // that quit, it changes nothing.
    QCoreApplication::quit();
}

}  // namespace bexel
