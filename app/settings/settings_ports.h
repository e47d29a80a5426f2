#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace bexel {

// The relay client's readable values, for the status line.
class SyncStatus {
  public:
    virtual ~SyncStatus() = default;

    virtual std::string status() const = 0;
    virtual bool joined() const = 0;
    virtual int peers() const = 0;
};

// Launch at sign-in, kept by the host.
class AutoStartControl {
  public:
    virtual ~AutoStartControl() = default;

    // Nothing when the host could not answer.
    virtual QCoro::Task<std::optional<bool>> autoStart() = 0;
    // False when the host could not change it.
    virtual QCoro::Task<bool> setAutoStart(bool enabled) = 0;
};

}  // namespace bexel
