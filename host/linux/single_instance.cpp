/*
 * Takes a non-blocking exclusive flock on a file in the runtime folder and records one of three
 * states. The descriptor stays open for the object's life, because closing it releases the lock.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace bexel {

namespace {

// The session's runtime folder; without one, a private folder of this user under /tmp.
bool runtimeFolder(std::string& folder, std::string& problem) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        folder = runtime;
        return true;
    }
    folder = "/tmp/bexel-runtime-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // lstat does not follow links, so a link, a folder owned by another user, or one that group or
    // others can reach at this fixed path is refused.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        problem = folder + " is not a private folder of this user";
        return false;
    }
    return true;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name) {
    std::string folder;
    if (!runtimeFolder(folder, problem_)) return;
    const std::string path = folder + "/" + name;
    // O_NOFOLLOW refuses a link at the lock path; the file is created when missing.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        problem_ = path + ": " + std::strerror(errno);
        return;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Acquired;
    } else if (errno == EWOULDBLOCK) {
        state_ = State::HeldElsewhere;
    } else {
        problem_ = path + ": " + std::strerror(errno);
    }
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace bexel
