#include "common/install_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/text.h"

namespace vlm::install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "vlm-update-journal\nstate ";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kUnreadableSuffix = ".unreadable-";

std::string errno_text() { return std::strerror(errno); }

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    return p.parent_path() / (p.filename().string() + std::string(suffix));
}

bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// An open descriptor, closed when dropped.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// The installation's update lock: one file that is never removed, held
// (flock) by whoever reads or changes the journal, for all of it. Nothing;
// the reason in `why`: busy, or the folder takes no files.
struct Locked {
    Fd fd;
    bool busy = false;
    std::string why;
};
Locked take_lock(const fs::path& install_dir) {
    Locked out;
    const fs::path lock = install_dir / kLockName;
    out.fd = Fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out.fd) {
        // A folder that takes no files still lets an existing lock be held.
        const int made = errno;
        out.fd = Fd(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!out.fd) {
            out.why = fmt::format("{}: {}", lock.string(), std::strerror(errno == ENOENT ? made : errno));
            return out;
        }
    }
    if (::flock(out.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        out.busy = errno == EWOULDBLOCK;
        out.why = out.busy ? std::string("otra actualización está en curso en esta carpeta")
                           : fmt::format("{}: {}", lock.string(), std::strerror(errno));
        out.fd.reset();
    }
    return out;
}

// Whether a file may be taken over: it is there and nobody holds it (an
// apply of an earlier version locked its journal files themselves).
enum class Held { missing, free, held };
Held held_state(const fs::path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return Held::missing;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? Held::free : Held::held;
}

void sync_folder(const fs::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Copies `from` to a new file `to` with `from`'s permission bits, on disk
// before it returns.
Status copy_durable(const fs::path& from, const fs::path& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in) return fail(fmt::format("{}: {}", from.string(), errno_text()));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return fail(fmt::format("{}: {}", from.string(), errno_text()));
    ::unlink(to.c_str());
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777));
    if (!out) return fail(fmt::format("{}: {}", to.string(), errno_text()));
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fmt::format("{}: {}", from.string(), errno_text()));
        if (n == 0) break;
        if (!write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            return fail(fmt::format("{}: {}", to.string(), errno_text()));
    }
    (void)::fchmod(out.get(), st.st_mode & 07777);
    if (::fsync(out.get()) != 0) return fail(fmt::format("{}: {}", to.string(), errno_text()));
    return {};
}

// A new file `to` holding `text`, on disk before it returns.
Status write_durable(const fs::path& to, std::string_view text) {
    ::unlink(to.c_str());
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out) return fail(fmt::format("{}: {}", to.string(), errno_text()));
    if (!write_all(out.get(), text) || ::fsync(out.get()) != 0)
        return fail(fmt::format("{}: {}", to.string(), errno_text()));
    return {};
}

enum class State : char { staging = 'S', applying = 'A', committed = 'C' };

struct Journal {
    State state = State::staging;
    bool record = true;  // the installation's record is kept by the update
    std::vector<fs::path> leftovers;
    std::vector<std::string> dirs;      // made by the update, shallow first
    std::vector<std::string> replaces;  // files that existed
    std::vector<std::string> adds;      // files that did not
};

std::string journal_text(const Journal& j) {
    std::string out(kHeader);
    out += static_cast<char>(j.state);
    out += '\n';
    if (!j.record) out += "record no\n";
    for (const auto& p : j.leftovers) out += "leftover " + p.string() + "\n";
    for (const auto& d : j.dirs) out += "dir " + d + "\n";
    for (const auto& r : j.replaces) out += "replace " + r + "\n";
    for (const auto& a : j.adds) out += "add " + a + "\n";
    out += "end\n";
    return out;
}

std::optional<Journal> parse_journal(std::string_view text) {
    if (!text.starts_with(kHeader) || text.size() < kHeader.size() + 2) return std::nullopt;
    Journal j;
    const char s = text[kHeader.size()];
    if (s != 'S' && s != 'A' && s != 'C') return std::nullopt;
    j.state = static_cast<State>(s);
    text.remove_prefix(kHeader.size() + 2);
    bool ended = false;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        const auto space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        const std::string rest = space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
        if (word == "end") {
            ended = true;
            break;
        }
        if (rest.empty()) return std::nullopt;
        if (word == "record" && rest == "no") j.record = false;
        else if (word == "leftover") j.leftovers.emplace_back(rest);
        else if (word == "dir") j.dirs.push_back(rest);
        else if (word == "replace") j.replaces.push_back(rest);
        else if (word == "add") j.adds.push_back(rest);
        else return std::nullopt;
    }
    if (!ended) return std::nullopt;
    return j;
}

// A relative path of the journal that stays inside the installation.
bool inside(std::string_view rel) {
    if (rel.empty() || rel.front() == '/') return false;
    const fs::path p(rel);
    for (const auto& part : p)
        if (part == ".." || part == ".") return false;
    return true;
}

Status set_state(int fd, State s) {
    const char c = static_cast<char>(s);
    ssize_t n;
    do {
        n = ::pwrite(fd, &c, 1, static_cast<off_t>(kHeader.size()));
    } while (n < 0 && errno == EINTR);
    if (n != 1 || ::fdatasync(fd) != 0) return fail(fmt::format("{}: {}", kJournalName, errno_text()));
    return {};
}

void step(const std::function<void(std::string_view)>& on_step, std::string_view what) {
    if (on_step) on_step(what);
}

void sync_touched(const fs::path& install_dir, const Journal& j) {
    std::set<fs::path> folders{install_dir};
    for (const auto* list : {&j.replaces, &j.adds})
        for (const auto& rel : *list) folders.insert((install_dir / rel).parent_path());
    for (const auto& f : folders) sync_folder(f);
}

// Only the update's own private folders ("velmora-<pid>-…", real folders
// of this user) are ever removed, whatever the journal names.
void drop_leftovers(const Journal& j) {
    for (const auto& p : j.leftovers) {
        struct stat st {};
        if (!p.is_absolute() || !p.filename().string().starts_with("velmora-") || ::lstat(p.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        std::error_code ec;
        fs::remove_all(p, ec);
    }
}

// Puts every old file back and takes every added one away. Each step can
// be made again, so a rollback that is itself stopped is finished by the
// next one.
void roll_back(const fs::path& install_dir, const Journal& j, const std::function<void(std::string_view)>& on_step) {
    std::error_code ec;
    for (auto it = j.replaces.rbegin(); it != j.replaces.rend(); ++it) {
        const fs::path target = install_dir / *it;
        const fs::path old = with_suffix(target, kOldSuffix);
        if (exists_no_follow(old)) {
            step(on_step, "restore");
            fs::rename(old, target, ec);
            // Both names of one file: the rename leaves both.
            if (exists_no_follow(old)) fs::remove(old, ec);
        }
        const fs::path fresh = with_suffix(target, kNewSuffix);
        if (exists_no_follow(fresh)) fs::remove(fresh, ec);
    }
    for (auto it = j.adds.rbegin(); it != j.adds.rend(); ++it) {
        const fs::path target = install_dir / *it;
        const fs::path fresh = with_suffix(target, kNewSuffix);
        if (exists_no_follow(fresh)) {
            step(on_step, "unstage");
            fs::remove(fresh, ec);
        }
        // Only a renamed file can stand at an added name.
        if (j.state != State::staging && exists_no_follow(target)) {
            step(on_step, "unadd");
            fs::remove(target, ec);
        }
    }
    for (auto it = j.dirs.rbegin(); it != j.dirs.rend(); ++it) fs::remove(install_dir / *it, ec);  // empty ones only
    sync_touched(install_dir, j);
}

bool lists(const Journal& j, std::string_view rel) {
    return std::find(j.replaces.begin(), j.replaces.end(), rel) != j.replaces.end() ||
           std::find(j.adds.begin(), j.adds.end(), rel) != j.adds.end();
}

// Drops the old names of a committed update. The record came in with the
// update's files; a journal of an earlier version did not bring it, and
// its record is written here: false when that fails, so that the journal
// stays and the next start tries again.
bool finish(const fs::path& install_dir, const Journal& j, const std::function<void(std::string_view)>& on_step) {
    std::error_code ec;
    for (const auto& rel : j.replaces) {
        const fs::path old = with_suffix(install_dir / rel, kOldSuffix);
        if (exists_no_follow(old)) {
            step(on_step, "drop");
            fs::remove(old, ec);
        }
    }
    for (const auto* list : {&j.replaces, &j.adds})
        for (const auto& rel : *list) fs::remove(with_suffix(install_dir / rel, kNewSuffix), ec);
    if (!j.record || lists(j, kRecordName)) return true;
    std::set<std::string> record = record_or_seed(install_dir);
    record.insert(j.replaces.begin(), j.replaces.end());
    record.insert(j.adds.begin(), j.adds.end());
    step(on_step, "record");
    return static_cast<bool>(write_record(install_dir, record));
}

// The journal's lock and file, removed together: the file goes while the
// lock is still held, so nobody takes up a journal that was just ended.
void end_journal(const fs::path& install_dir, Fd& fd, const std::function<void(std::string_view)>& on_step) {
    step(on_step, "unjournal");
    std::error_code ec;
    fs::remove(install_dir / kJournalName, ec);
    sync_folder(install_dir);
    fd.reset();
}

}  // namespace

bool program_name(std::string_view name) {
    return std::any_of(std::begin(kProgramNames), std::end(kProgramNames),
                       [&](std::string_view p) { return vlm::text::ascii_iequals(p, name); });
}

std::optional<std::set<std::string>> read_record(const fs::path& install_dir) {
    auto text = vlm::read_file(install_dir / kRecordName);
    if (!text) return std::nullopt;
    std::set<std::string> out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && inside(line)) out.emplace(line);
    }
    return out;
}

std::set<std::string> record_or_seed(const fs::path& install_dir, const std::vector<std::string>& also) {
    if (auto record = read_record(install_dir)) return *record;
    std::set<std::string> out;
    for (std::string_view name : kProgramNames) {
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(install_dir / name, ec))) out.emplace(name);
    }
    for (const auto& rel : also) {
        std::error_code ec;
        if (inside(rel) && fs::is_regular_file(fs::symlink_status(install_dir / rel, ec))) out.insert(rel);
    }
    return out;
}

Status write_record(const fs::path& install_dir, const std::set<std::string>& files) {
    std::string text;
    for (const auto& f : files) text += f + "\n";
    if (auto ok = vlm::write_file_atomic(install_dir / kRecordName, text); !ok) return fail(ok.error());
    return {};
}

bool bookkeeping_name(std::string_view relative) {
    const std::string name = vlm::text::ascii_lower(fs::path(relative).filename().string());
    if (name.ends_with(kNewSuffix) || name.ends_with(kOldSuffix)) return true;
    if (relative.find('/') != std::string_view::npos) return false;
    return name == kRecordName || name.starts_with(std::string(kJournalName));
}

Status apply_journaled(const ApplyPlan& plan) {
    const fs::path& dir = plan.install_dir;
    Journal j;
    j.leftovers = plan.leftovers;
    j.record = plan.record;
    std::set<std::string> made;
    for (const auto& rel : plan.files) {
        if (!inside(rel) || rel.find('\n') != std::string::npos || bookkeeping_name(rel))
            return fail(fmt::format("nombre de archivo no válido en el paquete: {}", vlm::text::debug_quote(rel)));
        std::error_code ec;
        const auto st = fs::symlink_status(dir / rel, ec);
        if (fs::exists(st)) {
            if (!fs::is_regular_file(st))
                return fail(fmt::format("{} no es un archivo en la instalación: no se copia nada", rel));
            j.replaces.push_back(rel);
        } else {
            j.adds.push_back(rel);
        }
        // The folders on the way that do not exist yet, shallow first.
        fs::path walk;
        for (const auto& part : fs::path(rel).parent_path()) {
            walk /= part;
            const std::string w = walk.generic_string();
            if (made.contains(w)) continue;
            if (!exists_no_follow(dir / walk)) {
                made.insert(w);
                j.dirs.push_back(w);
            }
        }
    }
    // Held until this apply has ended, rolled back or not: no other apply
    // or start reads or changes any journal file meanwhile.
    Locked lock = take_lock(dir);
    if (!lock.fd) {
        if (lock.busy) return fail(std::string("otra actualización está en curso en esta instalación: no se copia nada"));
        return fail(fmt::format("la instalación no acepta cambios ({}): no se copia nada", lock.why));
    }
    if (exists_no_follow(dir / kJournalName))
        return fail(std::string("otra actualización está a medias en esta instalación: no se copia nada"));

    // The record that lists the update's files comes in with them, so that
    // it cannot be missing once they are in place.
    std::string record_text;
    std::vector<std::string> staged = plan.files;
    if (plan.record) {
        std::set<std::string> record = record_or_seed(dir);
        record.insert(plan.files.begin(), plan.files.end());
        for (const auto& f : record) record_text += f + "\n";
        std::error_code ec;
        const auto st = fs::symlink_status(dir / kRecordName, ec);
        if (fs::exists(st) && !fs::is_regular_file(st))
            return fail(fmt::format("{} no es un archivo en la instalación: no se copia nada", kRecordName));
        (fs::exists(st) ? j.replaces : j.adds).emplace_back(kRecordName);
        staged.emplace_back(kRecordName);
    }

    // The journal is complete and locked before it takes its name. A
    // temporary one left behind is a dead apply's (ours hold the lock; an
    // earlier version's held the file itself).
    const fs::path journal_path = dir / kJournalName;
    const fs::path journal_temp = with_suffix(journal_path, kTempSuffix);
    switch (held_state(journal_temp)) {
        case Held::held: return fail(std::string("otra actualización está en curso en esta instalación: no se copia nada"));
        case Held::free: ::unlink(journal_temp.c_str()); break;
        case Held::missing: break;
    }
    Fd fd(::open(journal_temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return fail(fmt::format("{}: {}", journal_temp.string(), errno_text()));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !write_all(fd.get(), journal_text(j)) || ::fsync(fd.get()) != 0) {
        const std::string why = errno_text();
        ::unlink(journal_temp.c_str());
        return fail(fmt::format("{}: {}", journal_temp.string(), why));
    }
    step(plan.on_step, "journal");
    if (::rename(journal_temp.c_str(), journal_path.c_str()) != 0) {
        const std::string why = errno_text();
        ::unlink(journal_temp.c_str());
        return fail(fmt::format("{}: {}", journal_path.string(), why));
    }
    sync_folder(dir);

    auto undo = [&](std::string message) -> Status {
        roll_back(dir, j, {});
        drop_leftovers(j);
        end_journal(dir, fd, {});
        return fail(message + "; se restauró la instalación anterior");
    };

    std::error_code ec;
    for (const auto& d : j.dirs) {
        step(plan.on_step, "folder");
        if (!fs::create_directory(dir / d, ec) && ec)
            return undo(fmt::format("no se pudo crear {}: {}", d, ec.message()));
    }
    for (const auto& rel : plan.files) {
        step(plan.on_step, "stage");
        if (auto ok = copy_durable(plan.source / rel, with_suffix(dir / rel, kNewSuffix)); !ok)
            return undo(fmt::format("no se pudo preparar {}: {}", rel, ok.error().message()));
    }
    if (plan.record) {
        step(plan.on_step, "stage record");
        if (auto ok = write_durable(with_suffix(dir / kRecordName, kNewSuffix), record_text); !ok)
            return undo(fmt::format("no se pudo escribir la lista de archivos instalados {}: {}", kRecordName,
                                    ok.error().message()));
    }
    for (const auto& rel : j.replaces) {
        step(plan.on_step, "keep");
        const fs::path target = dir / rel;
        const fs::path old = with_suffix(target, kOldSuffix);
        ::unlink(old.c_str());
        if (::link(target.c_str(), old.c_str()) != 0) {
            // A file system without second names keeps a copy instead.
            if (auto ok = copy_durable(target, old); !ok)
                return undo(fmt::format("no se pudo guardar {}: {}", rel, ok.error().message()));
        }
    }
    sync_touched(dir, j);
    step(plan.on_step, "applying");
    if (auto ok = set_state(fd.get(), State::applying); !ok) return undo(ok.error().message());
    j.state = State::applying;
    for (const auto& rel : staged) {
        step(plan.on_step, "rename");
        const fs::path target = dir / rel;
        fs::rename(with_suffix(target, kNewSuffix), target, ec);
        if (ec) return undo(fmt::format("no se pudo reemplazar {}: {}", rel, ec.message()));
    }
    if (plan.verify) {
        if (auto ok = plan.verify(); !ok) return undo(ok.error().message());
    }
    sync_touched(dir, j);
    step(plan.on_step, "commit");
    if (auto ok = set_state(fd.get(), State::committed); !ok) return undo(ok.error().message());
    j.state = State::committed;
    (void)finish(dir, j, plan.on_step);  // the record came in with the files
    drop_leftovers(j);
    end_journal(dir, fd, plan.on_step);
    return {};
}

namespace {

// The names an unreadable journal still lists ("replace X", "add X") that
// stay inside the installation.
std::vector<std::string> listed_names(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        for (std::string_view word : {"replace ", "add "})
            if (line.starts_with(word) && inside(line.substr(word.size())))
                out.emplace_back(line.substr(word.size()));
    }
    return out;
}

// An unreadable journal is kept under a name of its own, once no file it
// lists has a staged or kept name left that only it could explain.
RecoveryOutcome set_aside(const fs::path& install_dir, std::string_view text, const std::string& why) {
    const fs::path journal_path = install_dir / kJournalName;
    for (const auto& rel : listed_names(text))
        for (std::string_view suffix : {kNewSuffix, kOldSuffix})
            if (const fs::path side = with_suffix(install_dir / rel, suffix); exists_no_follow(side))
                return {Recovery::failed,
                        fmt::format("[actualización] {} ({}) no se puede leer y {} depende de él: la actualización "
                                    "interrumpida no se puede terminar ni deshacer",
                                    journal_path.string(), why, side.string()),
                        side.lexically_relative(install_dir).generic_string()};
    for (int n = 1; n < 1000; ++n) {
        const fs::path kept = with_suffix(journal_path, std::string(kUnreadableSuffix) + std::to_string(n));
        if (exists_no_follow(kept)) continue;
        if (::rename(journal_path.c_str(), kept.c_str()) != 0) break;
        sync_folder(install_dir);
        return {Recovery::set_aside,
                fmt::format("[actualización] {} ({}) no se podía leer y ningún archivo dependía de él: se guardó "
                            "como {}",
                            journal_path.string(), why, kept.string()),
                kept.filename().string()};
    }
    return {Recovery::failed,
            fmt::format("[actualización] {} ({}) no se puede leer ni apartar: {}", journal_path.string(), why,
                        errno_text()),
            std::string(kJournalName)};
}

}  // namespace

RecoveryOutcome finish_interrupted_update(const fs::path& install_dir,
                                          const std::function<void(std::string_view)>& on_step) {
    const fs::path journal_path = install_dir / kJournalName;
    const fs::path journal_temp = with_suffix(journal_path, kTempSuffix);
    if (!exists_no_follow(journal_path) && !exists_no_follow(journal_temp)) return {};
    // Nothing is read or removed without the lock, held to the end.
    Locked lock = take_lock(install_dir);
    if (!lock.fd) {
        if (lock.busy) return {Recovery::busy, "[actualización] otra actualización está en curso en esta carpeta"};
        return {Recovery::failed,
                fmt::format("[actualización] la actualización interrumpida no se puede terminar: {}", lock.why)};
    }
    // A journal that never took its name: nothing had changed yet. One an
    // apply of an earlier version still holds is its own.
    switch (held_state(journal_temp)) {
        case Held::held: return {Recovery::busy, "[actualización] otra actualización está en curso en esta carpeta"};
        case Held::free: ::unlink(journal_temp.c_str()); break;
        case Held::missing: break;
    }
    Fd fd(::open(journal_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return {};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return {Recovery::busy, "[actualización] otra actualización está en curso en esta carpeta"};
    // An apply of an earlier version may have ended it meanwhile.
    struct stat held {}, named {};
    if (::fstat(fd.get(), &held) != 0 || ::stat(journal_path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev)
        return {};
    std::string text;
    std::vector<char> buffer(1 << 16);
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    auto journal = parse_journal(text);
    if (!journal) return set_aside(install_dir, text, "ilegible");
    for (const auto* list : {&journal->dirs, &journal->replaces, &journal->adds})
        for (const auto& rel : *list)
            if (!inside(rel))
                return set_aside(install_dir, text,
                                 fmt::format("nombra {}, fuera de la instalación", vlm::text::debug_quote(rel)));
    RecoveryOutcome out;
    if (journal->state == State::committed) {
        if (!finish(install_dir, *journal, on_step))
            return {Recovery::failed,
                    fmt::format("[actualización] la lista de archivos instalados {} no se pudo escribir: se "
                                "intentará de nuevo en el próximo inicio",
                                (install_dir / kRecordName).string())};
        out = {Recovery::finished,
               fmt::format("[actualización] se terminó una actualización interrumpida ({} archivos)",
                           journal->replaces.size() + journal->adds.size() - (lists(*journal, kRecordName) ? 1 : 0))};
    } else {
        roll_back(install_dir, *journal, on_step);
        out = {Recovery::rolled_back,
               "[actualización] una actualización interrumpida se deshizo: la instalación anterior quedó entera"};
    }
    drop_leftovers(*journal);
    end_journal(install_dir, fd, on_step);
    return out;
}

}  // namespace vlm::install
