#pragma once

#include <string>

namespace bexel {

// One running copy per user and session: an exclusive lock on the file `name` in the session's
// runtime folder ($XDG_RUNTIME_DIR). The kernel drops the lock when the process ends, however it
// ends, so a crashed copy never blocks the next start.
class SingleInstance {
  public:
    enum class State { Acquired, HeldElsewhere, Unavailable };

    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    State state() const { return state_; }
    // Why the guard could not be created, when Unavailable.
    const std::string& problem() const { return problem_; }

  private:
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::string problem_;
};

}  // namespace bexel
