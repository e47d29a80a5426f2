/*
 * On POSIX, stdin is read through a socket notifier and its bytes are cut into lines at '\n'; a
 * line over kMaxLineBytes is dropped up to its end. SIGINT and SIGTERM write a byte into a pipe
 * whose read end is watched on the event loop, which turns each signal into stopRequested. End of
 * input or a read error also ends with stopRequested, after any unterminated last line. The
 * destructor restores the default handling of both signals.
 */
#include "console.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>

namespace bexel {
namespace {

// Written by the signal handler, read on the event loop: the only async-signal-safe way across.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // The write end is non-blocking, so the handler does not wait on a full pipe. errno is
    // restored for the code the signal interrupted.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

struct Console::Platform {
    std::unique_ptr<QSocketNotifier> input;
    std::unique_ptr<QSocketNotifier> stopSignals;
    QByteArray pending;
    bool skipping = false;  // inside an over-long line, up to its end
};

Console::Console(QObject* parent) : QObject(parent), platform_(std::make_unique<Platform>()) {
    // When pipe fails, no handlers are installed, and both signals keep their default action.
    if (::pipe(signalPipe) == 0) {
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        platform_->stopSignals =
            std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        connect(platform_->stopSignals.get(), &QSocketNotifier::activated, this, [this] {
            // Up to 16 pending bytes are drained in one read, so several quick signals give one or
            // a few stopRequested signals.
            std::array<char, 16> drained;
            [[maybe_unused]] const auto read =
                ::read(signalPipe[0], drained.data(), drained.size());
            emit stopRequested();
        });
    }

    platform_->input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(platform_->input.get(), &QSocketNotifier::activated, this, [this] {
        Platform& p = *platform_;
        std::array<char, 4096> chunk;
        const ssize_t count = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        // An interrupted or empty read is left for the notifier's next activation.
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (count <= 0) {
            p.input->setEnabled(false);
            // A last line without '\n' is still delivered, unless it was being skipped.
            if (!p.pending.isEmpty() && !p.skipping) emit lineRead(QString::fromUtf8(p.pending));
            p.pending.clear();
            emit stopRequested();
            return;
        }
        for (const char byte : std::string_view(chunk.data(), static_cast<std::size_t>(count))) {
            if (byte == '\n') {
                // A '\r' before the '\n' stays in the line; parseCommand trims it.
                if (!p.skipping) emit lineRead(QString::fromUtf8(p.pending));
                p.pending.clear();
                p.skipping = false;
            } else if (!p.skipping) {
                p.pending.append(byte);
                // On the 4097th byte with no newline, the buffer is cleared and skipping starts.
                // The next '\n' only ends skipping and emits nothing.
                if (p.pending.size() > kMaxLineBytes) {
                    p.pending.clear();
                    p.skipping = true;
                    emit lineTooLong();
                }
            }
        }
    });
}

Console::~Console() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

}  // namespace bexel
