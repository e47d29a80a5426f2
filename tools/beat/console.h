#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace bexel {

// Lines from standard input and the request to stop (end of input, SIGINT, SIGTERM), delivered on
// the event loop.
class Console : public QObject {
    Q_OBJECT

  public:
    // The longest input line kept; a longer one is reported and skipped.
    static constexpr qsizetype kMaxLineBytes = 4096;

    explicit Console(QObject* parent = nullptr);
    ~Console() override;

  signals:
    void lineRead(const QString& line);
    void lineTooLong();
    void stopRequested();

  private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

}  // namespace bexel
