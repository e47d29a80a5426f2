#pragma once

#include <QObject>

#include <string>

class QSocketNotifier;

namespace bexel {

// SIGTERM, as a session's end or a service manager sends it, becomes the application's quit
// request (QCoreApplication::quit), which the app answers with its orderly quit. The handler only
// writes a byte to a socket pair; the event loop reads it. One at a time per process.
class TerminationSignal : public QObject {
  public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

    // Why SIGTERM keeps its default action (the process ends at once), or empty.
    const std::string& problem() const { return problem_; }

  private:
    void readSignals();

    QSocketNotifier* notifier_ = nullptr;
    std::string problem_;
};

}  // namespace bexel
