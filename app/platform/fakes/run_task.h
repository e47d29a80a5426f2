#pragma once

#include <qcoro/qcorotask.h>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

namespace bexel {

// Runs a task on a local event loop until it ends, for tests: returns its value or rethrows its
// failure; throws when it does not end within `deadlineMs`.
template <class T>
T runToEnd(QCoro::Task<T> task, int deadlineMs = 5000) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    auto finish = [&] {
        done = true;
        loop.quit();
    };
    if constexpr (std::is_void_v<T>) {
        auto chained = task.then([&] { finish(); },
                                 [&](const std::exception&) {
                                     failure = std::current_exception();
                                     finish();
                                 });
        QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
        if (!done) loop.exec();
    } else {
        auto chained = task.then(
            [&](T result) {
                value = std::move(result);
                finish();
            },
            [&](const std::exception&) {
                failure = std::current_exception();
                finish();
            });
        QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
        if (!done) loop.exec();
    }
    if (failure) std::rethrow_exception(failure);
    if (!done) throw std::runtime_error("the task did not end in time");
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace bexel
