#pragma once
// One running copy per user and program. The first copy holds an advisory
// lock on "<name>.lock" in the user's runtime folder and listens on the
// local socket "<name>.sock" beside it; a later start finds the lock taken,
// asks the first copy over the socket to restore and raise its window, and
// exits. Only a lock held by another copy means "another copy runs": every
// other failure is an error that the caller logs before going on alone.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/thread.h"

namespace vlm::platform {

enum class InstanceClaim { First, AnotherRunning };

class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    // Claims the program's name. First: this process holds it until the
    // guard is destroyed (or the process ends). AnotherRunning: the running
    // copy has been asked to raise its window (when it could be reached).
    virtual Result<InstanceClaim> claim() = 0;
    // First copy only: true when a later start has asked for the window
    // since the previous call. Never blocks; call it once per frame.
    virtual bool take_raise_request() = 0;
};

// The user's runtime folder: $XDG_RUNTIME_DIR when it names a folder,
// otherwise the private fallback under the temporary folder.
Result<std::filesystem::path> user_runtime_folder();

// "<base>/vlm-<uid>", created with mode 0700 when missing. An existing entry
// that is not a folder owned by the user, or that others may enter, is an
// error (it could be someone else's trap).
Result<std::filesystem::path> private_runtime_folder(const std::filesystem::path& base);

// Lock file and socket in a folder. `name` may hold letters, digits and
// "_.-" only. Without a folder the user's runtime folder is used.
class LocalInstanceGuard : public InstanceGuard {
public:
    explicit LocalInstanceGuard(std::string name, std::optional<std::filesystem::path> folder = std::nullopt);
    ~LocalInstanceGuard() override;
    LocalInstanceGuard(const LocalInstanceGuard&) = delete;
    LocalInstanceGuard& operator=(const LocalInstanceGuard&) = delete;

    Result<InstanceClaim> claim() override;
    bool take_raise_request() override;
    // First copy only, once: a thread of the guard's own takes the later
    // starts' requests as they come and calls `wake` (from that thread), so
    // that a window waiting for its next event can take them at once. Until
    // then, and without a socket, requests wait for take_raise_request.
    Status wake_on_request(std::function<void()> wake);
    // First copy only: why later starts cannot reach this copy (the local
    // socket could not be opened), for the caller's log once it exists.
    const std::optional<std::string>& socket_error() const { return socket_error_; }

private:
    std::string name_;
    std::optional<std::filesystem::path> folder_;
    std::filesystem::path socket_path_;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::optional<std::string> socket_error_;
    int stop_fd_ = -1;  // tells the request thread to end
    std::atomic<bool> pending_{false};
    Thread watcher_;
};

// One holder per folder, across users and login sessions: an advisory lock
// on "<name>.lock" in `folder`, held while the object lives (or until the
// process ends). The file is readable by everyone, so that another user's
// copy can test the lock too (a lock needs no write access); it stays in
// the folder after the holder ends. First: this process holds the lock.
// AnotherRunning: another process holds it. An error (no such folder, a
// folder that cannot be read or written): the caller logs it and goes on.
class FolderLock {
public:
    FolderLock(std::filesystem::path folder, std::string name);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    Result<InstanceClaim> claim();

private:
    std::filesystem::path file_;
    std::string name_;
    int fd_ = -1;
};

}  // namespace vlm::platform
