#pragma once

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QObject>

namespace bexel::testing {

// Holds a call until released, so that tests can send events while a sequence waits: a fake
// awaits `pass()`, which waits for `open()` while the gate is closed.
class Gate : public QObject {
    Q_OBJECT

  public:
    bool closed = false;
    void open() {
        closed = false;
        emit opened();
        QCoreApplication::processEvents();  // the waiting coroutine resumes through a queued call
    }
    QCoro::Task<> pass() {
        if (closed) co_await qCoro(this, &Gate::opened);
    }

  signals:
    void opened();
};

}  // namespace bexel::testing
