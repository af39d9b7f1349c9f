/*
 * Downloads an update package, checks it and hands it to a separate program that replaces the
 * installation once this one has ended. A detached thread fetches the zip from the primary or the
 * fallback address, compares its digest, unpacks it into a private folder, runs the checks and
 * starts a copy of the apply program, reporting over one channel. The other half, apply_update,
 * waits for the old process to end, repeats the path checks against the installation, copies
 * through the journal and starts the new executable.
 */
#include "desktop/src/updater/self_update.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/http.h"
#include "common/install_journal.h"
#include "common/log.h"
#include "common/process.h"
#include <sys/statvfs.h>
#include "common/text.h"
#include "common/thread.h"
#include "desktop/src/updater/download.h"
#include "desktop/src/updater/install.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::updater {

namespace fs = std::filesystem;
using ui::fill_placeholders;

namespace {

constexpr std::string_view kTarget = "vlm_desktop::updater";
// Bytes below which check_executable refuses a file as too small to be one of the programs.
constexpr std::uint64_t kMinExecutable = 1'000'000;
// How long a package's program may take to tell its version: far beyond
// what a loaded machine needs to start one, well short of a hung program.
constexpr std::chrono::seconds kProgramAnswerLimit{15};

std::string underscored(std::string_view v) {
    std::string out(v);
    std::replace(out.begin(), out.end(), '.', '_');
    return out;
}

// Digits and dots only. The version becomes part of a URL, a package name and a folder name, so a
// slash or a line end must not get through.
bool valid_version(std::string_view v) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string_view source_name(UpdateSource s) { return s == UpdateSource::Primary ? "Primary" : "Fallback"; }

// "velmora-<pid>-<what>-": the private folders of this process are named
// so, and the next start removes them if this process is killed.
std::string own_prefix(std::string_view what) { return fmt::format("velmora-{}-{}-", ::getpid(), what); }

// A private folder "<prefix>XXXXXX" under `root` (or $TMPDIR, /tmp).
std::expected<fs::path, std::string> private_folder(const fs::path& root, std::string_view prefix) {
    fs::path base = root;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    }
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes the chosen characters over the six X's in place, so afterwards the pattern
    // itself is the path of the new folder.
    if (!::mkdtemp(pattern.data())) return std::unexpected(std::string(std::strerror(errno)));
    return fs::path(pattern);
}

// Doubles as a marker: run_job compares error texts with it to tell a cancelled download, which
// ends the job, from a failed one, which tries the fallback address. Code that reports a cancel
// must return exactly this text.
constexpr std::string_view kCancelled = "actualización cancelada";

// The installation's volume short of room for `need` bytes: the refusal.
std::string install_no_room_text(const SelfUpdateSettings& s, std::uint64_t need, std::uint64_t free_bytes,
                                 const ui::UiTexts& t) {
    // Amounts are shown in MiB. The need is rounded up and the other two down, so the message does
    // not understate what is missing: 1048577 needed bytes read as 2.
    return fill_placeholders(t.update_no_room, {{"folder", s.current_exe.parent_path().string()},
                                                {"need", std::to_string((need + (1u << 20) - 1) >> 20)},
                                                {"free", std::to_string(free_bytes >> 20)},
                                                {"keep", std::to_string(s.keep_free_bytes >> 20)}});
}

// The installation folder takes a new file (one is made and removed), as
// the apply step must to stage the package beside the old files.
std::expected<void, std::string> check_takes_changes(const fs::path& install_dir, const ui::UiTexts& t) {
    std::string probe = (install_dir / ".vlm_write_check_XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return std::unexpected(
            fill_placeholders(t.update_read_only, {{"folder", install_dir.string()}, {"why", std::strerror(errno)}}));
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// Room on the installation's volume for a copy of every file of the
// unpacked package (in whole blocks), above the free space kept.
std::expected<void, std::string> check_room_for(const fs::path& staging, const SelfUpdateSettings& s,
                                                const ui::UiTexts& t) {
    const fs::path install_dir = s.current_exe.parent_path();
    struct statvfs vfs {};
    // When the volume cannot be asked, 4096 bytes stand in as block size, which also keeps the
    // division below away from zero.
    const std::uint64_t block = ::statvfs(install_dir.c_str(), &vfs) == 0 && vfs.f_frsize > 0 ? vfs.f_frsize : 4096;
    std::uint64_t need = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        const auto size = it->file_size(fec);
        // Each file is rounded up to whole blocks and charged one block more. With 4096-byte
        // blocks a file of 5000 bytes counts 8192 + 4096 = 12288. A file whose size cannot be read
        // counts one block.
        need += (fec ? 0 : (size + block - 1) / block * block) + block;
    }
    vlm::platform::RoomGuard room(s.env.disk_space(), install_dir, s.keep_free_bytes);
    if (room.too_little_room(need)) return std::unexpected(install_no_room_text(s, need, *room.short_free(), t));
    return {};
}

// Streams the body into `staged`, reporting progress without waiting;
// stops at once when nobody receives the progress any more.
std::expected<void, std::string> download_package(const SelfUpdateSettings& s, const std::string& url,
                                                  UpdateSource source, const vlm::Sender<UpdateProgress>& progress,
                                                  StagedBody& staged, const ui::UiTexts& t) {
    vlm::http::Client client(s.env.client_options(s.total_timeout, true));
    // Stays 0 when the server sends no length; the limits are then enforced piece by piece in
    // on_data.
    std::uint64_t announced = 0;
    const std::string too_large(t.update_too_large_sent);
    vlm::platform::RoomGuard room(s.env.disk_space(), staged.folder(), s.keep_free_bytes);
    // The unpacked files take at least the package's length on the
    // installation's volume too: a package that cannot fit there is refused
    // before it is fetched.
    vlm::platform::RoomGuard install_room(s.env.disk_space(), s.current_exe.parent_path(), s.keep_free_bytes);
    // on_head can only answer yes or no, so the reason for a no is left here for the code after
    // the stream.
    std::optional<std::string> refusal;
    vlm::http::StreamHandler handler;
    // Runs before any body byte is stored. The size limit comes first, then room for the download
    // itself, then room on the installation's volume, and the first that fails gives the reason.
    handler.on_head = [&](const vlm::http::Head& head) {
        announced = head.content_length.value_or(0);
        if (announced > s.max_package) {
            refusal = fill_placeholders(t.update_too_large, {{"bytes", std::to_string(announced)}});
        } else if (!room.reserve(announced)) {
            refusal = no_room_text(*room.short_free(), s.keep_free_bytes, head.content_length, t);
        } else if (install_room.too_little_room(announced)) {
            refusal = install_no_room_text(s, announced, *install_room.short_free(), t);
        }
        return !refusal;
    };
    handler.on_data = [&](std::string_view piece) -> vlm::Status {
        // The announced length may be absent or wrong, so the limit is tested again on what has
        // really arrived, before the piece is written.
        if (staged.size() + piece.size() > s.max_package) return vlm::fail(too_large);
        if (room.piece_refused(staged.size(), piece.size()))
            return vlm::fail(no_room_text(*room.short_free(), s.keep_free_bytes, std::nullopt, t));
        if (auto ok = staged.append(piece); !ok) return vlm::fail(ok.error());
        return {};
    };
    // A report that try_send cannot deliver is dropped, so a slow receiver does not hold up the
    // download; a later report carries the newer totals anyway.
    handler.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
        if (progress.is_disconnected()) return false;
        (void)progress.try_send(UpdateProgress{
            UpdateDownloading{progress_fraction(received, announced), received, announced, source}});
        return true;
    };
    auto result = client.stream(vlm::http::Request::get(url), handler);
    // Looked at before the result, so the user gets the reason chosen in on_head and not whatever
    // error the stream gives for having been stopped.
    if (refusal) return std::unexpected(*refusal);
    if (!result) {
        if (result.error().kind == vlm::http::ErrorKind::Cancelled) return std::unexpected(std::string(kCancelled));
        return std::unexpected(fill_placeholders(
            t.update_network_error, {{"address", vlm::http::redact_url(url)}, {"why", result.error().text}}));
    }
    return {};
}

// The first bytes of a file (fewer when it is shorter).
std::string file_prefix(const fs::path& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string out(n, '\0');
    in.read(out.data(), static_cast<std::streamsize>(n));
    // A read past the end fails but still stores what there was; gcount tells how much, and the
    // zero padding behind it is cut off.
    out.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return out;
}

// Removes a folder with all it holds when dropped, unless released.
class FolderGuard {
public:
    explicit FolderGuard(fs::path p) : path_(std::move(p)) {}
    // Two guards holding the same path would each remove the folder, so copies are ruled out.
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    ~FolderGuard() {
        // An empty path is the released state; remove_all must not be reached with it.
        if (path_.empty()) return;
        // The error_code form keeps remove_all from reporting a failure by exception, which would
        // end the program if it left a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    void release() { path_.clear(); }

private:
    fs::path path_;
};

// Makes the same choice as private_folder, so the download and the unpacked files end up under the
// same base folder.
fs::path temp_base(const fs::path& root) {
    if (!root.empty()) return root;
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

// The digest published beside the package at the primary address: the
// first word of "<package>.sha256".
std::expected<std::string, std::string> published_digest(const SelfUpdateSettings& s, const std::string& url) {
    vlm::http::Client client(s.env.client_options(std::chrono::seconds(30), true));
    auto got = client.fetch(vlm::http::Request::get(url + ".sha256"), 4096);
    if (!got) return std::unexpected(got.error().text);
    // A view into the answer's body, valid only while got lives; the digest is copied out of it
    // before returning.
    std::string_view text = got->body;
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return std::unexpected(std::string("vacío"));
    text = text.substr(start);
    // The word ends at the first blank or line end, so "<digest>  name.zip" yields the digest
    // alone. Without either, npos makes substr take the rest.
    std::string digest(text.substr(0, text.find_first_of(" \t\r\n")));
    // A SHA-256 sum is 32 bytes, hence 64 hex digits. An error page served in place of the digest
    // fails here and not as a mismatch. Both letter cases pass, because run_job compares ignoring
    // case.
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::unexpected(std::string("no es una suma SHA-256"));
    return digest;
}

// Waits until the message is taken, for the reports that must not get lost. run_job ignores the
// result and asks check_cancelled afterwards.
bool send_blocking(const vlm::Sender<UpdateProgress>& tx, UpdateProgress p) {
    return tx.send(std::move(p)) == vlm::SendStatus::sent;
}

// Finds out whether the receiver is gone by trying to send a blank progress report. Only a
// disconnected channel counts as cancelled; a full one does not.
std::expected<void, std::string> check_cancelled(const vlm::Sender<UpdateProgress>& tx) {
    if (tx.try_send(UpdateProgress{UpdateDownloading{}}) == vlm::SendStatus::disconnected)
        return std::unexpected(std::string(kCancelled));
    return {};
}

// Cheap tests on the file alone, without starting it: a readable size, the minimum length and the
// four ELF magic bytes. Whether it suits this machine is left to check_program_runs.
std::expected<void, std::string> check_executable(const fs::path& file, const std::string& name,
                                                  const ui::UiTexts& t) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) return std::unexpected(fill_placeholders(t.update_program_unreadable, {{"name", name}, {"why", ec.message()}}));
    if (size < kMinExecutable)
        return std::unexpected(
            fill_placeholders(t.update_program_small, {{"name", name}, {"bytes", std::to_string(size)}}));
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    if (!in.read(magic, 4))
        return std::unexpected(
            fill_placeholders(t.update_program_unreadable, {{"name", name}, {"why", std::strerror(errno)}}));
    // The literal is split because a hex escape takes every hex digit that follows: in "\x7FELF"
    // the E would become part of the number.
    if (std::string_view(magic, 4) != "\x7F" "ELF")
        return std::unexpected(fill_placeholders(t.update_program_not_elf, {{"name", name}}));
    return {};
}

// The ELF header's class, byte order and processor (bytes 4, 5, 18 and
// 19) and whether its type is a program (2, or 3 for a position-independent
// one); empty when the file is shorter than a header.
std::string elf_identity(const fs::path& file) {
    // 20 bytes reach just to the end of the processor field at 18 and 19, the last one needed.
    const std::string head = file_prefix(file, 20);
    if (head.size() < 20 || !head.starts_with("\x7F" "ELF")) return {};
    // Byte 5 gives the byte order, 1 for little-endian, and decides how the two type bytes at 16
    // and 17 are joined: 03 00 in a little-endian file is type 3.
    const bool little = head[5] == 1;
    const int type = little ? static_cast<unsigned char>(head[16]) | static_cast<unsigned char>(head[17]) << 8
                            : static_cast<unsigned char>(head[17]) | static_cast<unsigned char>(head[16]) << 8;
    if (type != 2 && type != 3) return {};
    // The processor bytes are returned in file order, not as a number. Two results compare
    // correctly because the byte order is part of the text as well.
    return {head[4], head[5], head[18], head[19]};
}

// Whether programs may run from the file system holding `folder`.
bool runs_programs(const fs::path& folder) {
    struct statvfs st {};
    // A folder that cannot be asked counts as able to run programs, so the test run is tried
    // rather than skipped.
    return ::statvfs(folder.c_str(), &st) != 0 || (st.f_flag & ST_NOEXEC) == 0;
}

// The first line a program printed, without its line end.
std::string first_line(std::string_view out) {
    // Without a line end find gives npos, and min turns that into the whole text.
    return std::string(out.substr(0, std::min(out.find('\n'), out.size())));
}

}  // namespace

// Compares the file's ELF identity with that of the running program, then, if run is set, starts
// it and judges its exit status and first output line. With run false only the header is compared.
// An empty version skips the version test but not the name test.
std::expected<void, std::string> check_program_runs(const fs::path& file, std::string_view version,
                                                    std::chrono::milliseconds limit, bool run, const ui::UiTexts& t) {
    const std::string name = file.filename().string();
    // Read once per process and kept. /proc/self/exe is the program now running, the pattern for
    // what this machine can execute; if it cannot be read, the comparison is left out.
    static const std::string own = elf_identity("/proc/self/exe");
    const std::string theirs = elf_identity(file);
    if (theirs.empty()) return std::unexpected(fill_placeholders(t.update_program_not_elf, {{"name", name}}));
    if (!own.empty() && theirs != own)
        return std::unexpected(fill_placeholders(t.update_program_foreign, {{"name", name}}));
    if (!run) return {};
    // The two programs tell their version; the tools answer --help. Both
    // end before any window or data file is opened, and no display is
    // offered in case one went on anyway.
    const bool program = vlm::text::ascii_iequals(name, "vlm_desktop") || vlm::text::ascii_iequals(name, "vlm_vizodu");
    vlm::ProcessOptions options;
    options.argv = {file.string(), program ? "--version" : "--help"};
    options.cwd = file.parent_path();
    options.env_remove = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.capture_limit = 1 << 16;
    auto ran = vlm::run_capture(options, limit);
    if (!ran)
        return std::unexpected(
            fill_placeholders(t.update_program_cannot_start, {{"name", name}, {"why", ran.error().chain()}}));
    const std::string line = first_line(ran->out);
    // For vlm_desktop the line must begin "vlm_desktop " and what follows is its version, so
    // "vlm_desktop 1.4.2" leaves "1.4.2". A tool's line must begin "usage: " and its file name.
    const std::string expected = program ? name + " " : "usage: " + name;
    // A line shorter than the expected start simply compares unequal; substr cuts at the end of
    // the line without failing.
    if (!ran->status.success() || !vlm::text::ascii_iequals(line.substr(0, expected.size()), expected))
        return std::unexpected(fill_placeholders(
            t.update_program_broken,
            {{"name", name},
             {"why", ran->status.success() ? vlm::text::debug_quote(line) : ran->status.describe()}}));
    // The start has matched by now, so the line is at least that long and substr cannot throw. The
    // version must match to the letter.
    if (program && !version.empty() && line.substr(expected.size()) != version)
        return std::unexpected(fill_placeholders(
            t.update_program_other_version,
            {{"name", name}, {"found", vlm::text::debug_quote(line.substr(expected.size()))}, {"version", version}}));
    return {};
}

namespace {

// The whole update up to the start of the apply program. Each step returns its user text on
// failure, and the installation's own files are left as they are throughout. Tests that need no
// network come before the download, and the guards remove the unpacked files on every return
// before the hand-over.
std::expected<void, std::string> run_job(const SelfUpdateSettings& s, const vlm::Sender<UpdateProgress>& tx,
                                         const std::string& version) {
    const ui::UiTexts& t = ui::ui_texts(s.env.language);
    if (!valid_version(version)) return std::unexpected(fill_placeholders(t.update_bad_version, {{"version", version}}));
    if (s.current_exe.empty()) return std::unexpected(std::string(t.update_no_program_path));
    const fs::path install_dir = s.current_exe.parent_path();
    // An installation that takes no files gets nothing downloaded.
    if (auto ok = check_takes_changes(install_dir, t); !ok) return ok;
    const std::string package = update_package_name(version);
    const std::string primary = update_primary_address(s.env.endpoints, package);
    const std::string fallback = update_fallback_address(s.env.endpoints, package);
    const auto no_staging = [&](const std::string& why) {
        return std::unexpected(fill_placeholders(t.update_no_staging, {{"why", why}}));
    };

    vlm::log::info(kTarget, fmt::format("[auto-update] descargando desde primaria: {}", primary));
    UpdateSource source = UpdateSource::Primary;
    auto staged = StagedBody::create(temp_base(s.temp_root), own_prefix("dl"));
    if (!staged) return no_staging(staged.error());
    auto got = download_package(s, primary, source, tx, *staged, t);
    if (!got) {
        if (got.error() == kCancelled) return std::unexpected(got.error());
        vlm::log::warn(kTarget, fmt::format("[auto-update] primaria falló ({}), intentando fallback: {}", got.error(), fallback));
        // Copied because got is overwritten by the second attempt, while both reasons are needed
        // for the final message.
        const std::string first = got.error();
        source = UpdateSource::Fallback;
        // The fallback starts with a fresh file; bytes left from a broken first attempt would
        // otherwise stand in front of the new body and spoil its digest.
        staged = StagedBody::create(temp_base(s.temp_root), own_prefix("dl"));
        if (!staged) return no_staging(staged.error());
        got = download_package(s, fallback, source, tx, *staged, t);
        if (!got) {
            if (got.error() == kCancelled) return std::unexpected(got.error());
            // Refused twice for the same cause (no room here, a package too
            // large): said once, as this machine's reason and not a server's.
            if (got.error() == first) return std::unexpected(first);
            return std::unexpected(
                fill_placeholders(t.update_both_addresses_failed, {{"primary", first}, {"fallback", got.error()}}));
        }
    }
    // Closes the download and yields the digest of what was written; it is compared further down
    // with the published one.
    auto body_digest = staged->finish();
    if (!body_digest) return no_staging(body_digest.error());
    const std::uint64_t body_size = staged->size();
    // Zip files start with "PK". An error page sent with a success status is turned away here,
    // before the digest is requested.
    if (body_size < 2 || file_prefix(staged->file(), 2) != "PK") return std::unexpected(std::string(t.update_not_a_zip));
    // Whichever address served it, the package must match the digest the
    // primary (authenticated) address publishes beside it.
    auto digest = published_digest(s, primary);
    if (!digest)
        return std::unexpected(fill_placeholders(t.update_no_digest, {{"package", package}, {"why", digest.error()}}));
    if (!vlm::text::ascii_iequals(*body_digest, *digest))
        return std::unexpected(fill_placeholders(t.update_digest_mismatch, {{"package", package}}));
    // Sent blocking, unlike the reports during the download, so that a receiver which missed some
    // still sees the full size.
    send_blocking(tx, UpdateDownloading{1.0f, body_size, body_size, source});
    if (auto c = check_cancelled(tx); !c) return c;

    // The entry names and types are checked over the whole archive before anything is unpacked, so
    // a bad entry late in the list leaves no files behind.
    if (auto ok = check_update_package_file(staged->file(), t); !ok) return ok;
    // Version 1.4.2 in process 4711 gives a folder such as "velmora-4711-update-1_4_2-" plus six
    // random characters.
    auto staging = private_folder(s.temp_root, own_prefix("update-" + underscored(version)));
    if (!staging) return no_staging(staging.error());
    FolderGuard staging_guard(*staging);
    ExtractLimits limits;
    limits.language = s.env.language;
    if (auto ok = unpack_archive_file(staged->file(), 0, "zip", *staging, limits); !ok)
        return std::unexpected(fill_placeholders(t.update_bad_zip, {{"why", ok.error()}}));

    // The package's executable must be where the running one is, so the
    // apply step replaces the very file that is started next.
    const std::string exe_name = s.current_exe.filename().string();
    if (exe_name.empty()) return std::unexpected(std::string(t.update_no_program_path));
    const fs::path packaged_exe = *staging / exe_name;
    std::error_code exe_ec;
    // symlink_status does not follow links, so a link named like the program is no regular file
    // and is refused.
    if (!fs::is_regular_file(fs::symlink_status(packaged_exe, exe_ec))) {
        // Changes only the message: a program found in another folder of the package is reported
        // with its place there, one found nowhere as missing.
        if (auto elsewhere = find_file_recursive_ignore_case(*staging, exe_name))
            return std::unexpected(
                fill_placeholders(t.update_program_elsewhere,
                                  {{"name", exe_name}, {"where", elsewhere->lexically_relative(*staging).generic_string()}}));
        return std::unexpected(fill_placeholders(t.update_program_missing, {{"name", exe_name}}));
    }
    // Tests that only read files and paths come first; the package's own programs are started only
    // once those have passed.
    if (auto ok = check_executable(packaged_exe, exe_name, t); !ok) return ok;
    if (auto ok = check_no_linked_folders(*staging, install_dir, t); !ok) return ok;
    if (auto ok = check_program_files_only(*staging, install_dir, t); !ok) return ok;
    // The running program lies directly in install_dir, its parent folder, so its bare name is
    // also its path relative to the installation, as this check expects.
    if (auto ok = check_against_record(*staging, install_dir, exe_name, t); !ok) return ok;
    // Every program the package brings must run on this machine as this
    // one does. A temporary folder that runs no programs leaves that to the
    // apply step, which asks them again in their place before it commits.
    if (auto ok = check_package_programs(*staging, exe_name, version, {}, runs_programs(*staging), t); !ok) return ok;
    // The apply step stages a copy of every file beside its namesake: the
    // installation's volume must hold them all before this program ends.
    if (auto ok = check_room_for(*staging, s, t); !ok) return ok;

    send_blocking(tx, UpdateApplying{});
    if (auto c = check_cancelled(tx); !c) return c;

    // The apply program runs from a private copy, so the installation's own
    // copy can be replaced too.
    const auto not_prepared = [&](const std::string& why) {
        return std::unexpected(fill_placeholders(t.update_apply_not_prepared, {{"why", why}}));
    };
    auto runner = private_folder(s.temp_root, own_prefix("apply"));
    if (!runner) return not_prepared(runner.error());
    FolderGuard runner_guard(*runner);
    const fs::path apply_copy = *runner / "vlm_apply_update";
    std::error_code ec;
    fs::copy_file(s.apply_program, apply_copy, ec);
    // Owner rights are set outright, so the copy can be executed whatever mode the original had.
    if (!ec) fs::permissions(apply_copy, fs::perms::owner_all, ec);
    if (ec) return not_prepared(ec.message());
    const std::vector<std::string> argv{apply_copy.string(),
                                        std::to_string(::getpid()),
                                        staging->string(),
                                        install_dir.string(),
                                        s.current_exe.string(),
                                        version,
                                        fmt::format("--language={}", s.env.language)};
    // Settings without a launcher are treated like a failed start, which leaves the two folders to
    // the guards.
    auto started = s.start_apply ? s.start_apply(argv) : std::expected<void, std::string>(std::unexpected("sin lanzador"));
    if (!started) return std::unexpected(fill_placeholders(t.update_apply_not_started, {{"why", started.error()}}));
    // From here on the apply program owns both folders and removes them.
    staging_guard.release();
    // Both releases wait for a successful start: earlier, a failure would leave the folders
    // behind; later, the guards would delete files the apply program is using.
    runner_guard.release();
    vlm::log::info(kTarget, fmt::format("[auto-update] programa de actualización lanzado: {}", apply_copy.string()));
    return {};
}

}  // namespace

// Starts a program that is not waited for and may outlive this one. Its standard output is
// discarded, while errors still go where this program's errors go. Success means that it started,
// not that it did its work.
std::expected<void, std::string> start_detached(const std::vector<std::string>& argv,
                                                const std::vector<std::pair<std::string, std::string>>& env) {
    vlm::ProcessOptions options;
    options.argv = argv;
    options.env = env;
    options.out = vlm::Stdio::discard;
    options.err = vlm::Stdio::inherit;
    auto child = vlm::Process::spawn(options);
    if (!child) return std::unexpected(child.error().to_string());
    child->detach();
    return {};
}

// The version and the reason are joined by a line end, the form take_update_not_applied splits
// again. The version must hold no line end; the reason may.
std::pair<std::string, std::string> not_applied_variable(const UpdateNotApplied& what) {
    return {std::string(kNotAppliedVariable), what.version + "\n" + what.reason};
}

// Reads the message once: the variable is removed even when its content is malformed, so a second
// call, or a child started later, does not find it again.
std::optional<UpdateNotApplied> take_update_not_applied() {
    const std::string name(kNotAppliedVariable);
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    // Copied before unsetenv, which may make the pointer from getenv invalid.
    const std::string text = value;
    ::unsetenv(name.c_str());
    const auto nl = text.find('\n');
    // The first line end separates the parts: "1.4.2\ndisk full" gives version "1.4.2" and reason
    // "disk full". A missing separator or a first part that is no version yields nothing.
    if (nl == std::string::npos || nl == 0 || !valid_version(text.substr(0, nl))) return std::nullopt;
    return UpdateNotApplied{text.substr(0, nl), text.substr(nl + 1)};
}

std::string debug_text(const UpdateProgress& p) {
    if (auto* d = std::get_if<UpdateDownloading>(&p))
        return fmt::format("Downloading {{ fraction: {}, bytes_done: {}, bytes_total: {}, source: {} }}", d->fraction,
                           d->bytes_done, d->bytes_total, source_name(d->source));
    if (std::holds_alternative<UpdateApplying>(p)) return "Applying";
    if (std::holds_alternative<UpdateDone>(p)) return "Done";
    // Reached only when the three tests above fail; std::get throws for anything but an
    // UpdateError, so a new kind of progress needs a branch of its own before this.
    return fmt::format("Error({})", vlm::text::debug_quote(std::get<UpdateError>(p).text));
}

// Version "1.4.2" gives "vlm_V1_4_2_linux.zip". Both download addresses end in this name, and the
// digest is looked for under it with ".sha256" added.
std::string update_package_name(std::string_view version) {
    return "vlm_V" + underscored(version) + "_linux.zip";
}

std::string update_primary_address(const vlm::ServiceEndpoints& e, std::string_view package) {
    return fmt::format("{}/{}/assets/releases/download/vlm_bin/{}", e.code_web, e.release_account, package);
}

// Plain joining: the configured address must already end in whatever separates it from the package
// name.
std::string update_fallback_address(const vlm::ServiceEndpoints& e, std::string_view package) {
    return e.update_fallback + std::string(package);
}

// Looks at every entry of a folder before going into its subfolders, so a match nearer the top
// wins over a deeper one on the same branch. Linked folders are not entered, which rules out
// endless loops, though a link can itself match by name.
std::optional<fs::path> find_file_recursive_ignore_case(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::nullopt;
    std::vector<fs::path> folders;
    for (; it != end; it.increment(ec)) {
        // A listing that breaks off ends the scan of this folder only; subfolders collected so far
        // are still searched.
        if (ec) break;
        const auto& entry = *it;
        std::error_code type_ec;
        const bool is_folder = entry.is_directory(type_ec) && !entry.is_symlink(type_ec);
        if (is_folder) {
            folders.push_back(entry.path());
        } else if (vlm::text::ascii_iequals(entry.path().filename().string(), name)) {
            return entry.path();
        }
    }
    for (const auto& f : folders)
        if (auto hit = find_file_recursive_ignore_case(f, name)) return hit;
    return std::nullopt;
}

namespace {

std::string zip_error(struct archive* a, const ui::UiTexts& t) {
    // libarchive gives a null pointer when it has no text for an error, and "?" takes its place.
    return fill_placeholders(t.update_bad_zip, {{"why", archive_error_string(a) ? archive_error_string(a) : "?"}});
}

// Reads the entry headers of an opened archive to the end without writing anything. Only plain
// files and folders with acceptable relative names pass; links, devices and the like are refused.
// The caller keeps ownership of the archive.
std::expected<void, std::string> check_opened_package(struct archive* a, const ui::UiTexts& t) {
    std::expected<void, std::string> result;
    struct archive_entry* e = nullptr;
    int r;
    while ((r = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(e);
        // An entry without a readable name becomes an empty one, which the next test refuses.
        const std::string name = raw ? raw : "";
        const auto type = archive_entry_filetype(e);
        if (!safe_entry_path(name) || name.empty())
            return std::unexpected(fill_placeholders(t.update_unsafe_entry, {{"name", name}}));
        if (type != AE_IFREG && type != AE_IFDIR)
            return std::unexpected(fill_placeholders(t.update_special_entry, {{"name", name}}));
    }
    // The loop also ends on warnings and errors. Only a proper end of the archive counts as
    // success, so a damaged list is not taken for a short one.
    if (r != ARCHIVE_EOF) return std::unexpected(zip_error(a, t));
    return result;
}

}  // namespace

std::expected<void, std::string> check_update_package_file(const fs::path& zip, const ui::UiTexts& t) {
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    std::expected<void, std::string> result;
    if (archive_read_open_filename(a, zip.c_str(), 1 << 16) != ARCHIVE_OK) {
        result = std::unexpected(zip_error(a, t));
    } else {
        result = check_opened_package(a, t);
    }
    // The early returns of check_opened_package all come back through here, so the reader is freed
    // once on every path.
    archive_read_free(a);
    return result;
}

// Keeps the copy from being led outside the installation through a linked folder. It is called
// before the hand-over and again in the apply step.
std::expected<void, std::string> check_no_linked_folders(const fs::path& staging, const fs::path& install_dir,
                                                         const ui::UiTexts& t) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(staging);
        // Every folder on the way to a file of the package must be a real
        // folder of the installation (or not exist yet).
        fs::path walk = install_dir;
        // A folder of the package is checked itself, a file only by the folders above it:
        // "lib/qt/a.so" leads to tests of "lib" and "lib/qt".
        const fs::path parent = it->is_directory() ? rel : rel.parent_path();
        for (const auto& part : parent) {
            walk /= part;
            std::error_code sec;
            const auto st = fs::symlink_status(walk, sec);
            // Nothing can exist below a folder that is not there, so the rest of this path needs
            // no test.
            if (sec || !fs::exists(st)) break;
            if (fs::is_symlink(st) || !fs::is_directory(st))
                return std::unexpected(fill_placeholders(
                    t.update_linked_folder, {{"name", walk.lexically_relative(install_dir).generic_string()}}));
        }
    }
    // An error ends the loop just as the normal end does. Without this test a package read only in
    // part would pass as checked.
    if (ec) return std::unexpected(fill_placeholders(t.update_folder_unreadable, {{"folder", staging.string()}, {"why", ec.message()}}));
    return {};
}

namespace {

// A name of the data folder's own, which no update may write: the user's
// trees at the top, the settings files and their side files (".bad",
// temporary names), and the logs wherever they lie.
bool user_data_name(const fs::path& rel) {
    const auto first = rel.begin();
    if (first == rel.end()) return false;
    const std::string top = vlm::text::unicode_lower(first->string());
    // Only the first part of the path counts: "Media/a.png" is refused, "lib/media/a.png" is not.
    if (top == "databases" || top == "media" || top == "themes") return true;
    // True for a path of one part only, so the settings names are protected at the top:
    // "velmora.json" and "velmora.json.bad" match, "docs/velmora.json" does not.
    if (std::next(first) == rel.end()) {
        for (std::string_view settings : {"velmora.json", "controls.json"})
            if (top == settings || top.starts_with(std::string(settings) + ".")) return true;
    }
    const std::string name = vlm::text::unicode_lower(rel.filename().string());
    return name.ends_with(".log") || name.ends_with(".log.old") || name.ends_with(".log.enable");
}

// The entry of `folder` named `name` ignoring letter case, the exact name first.
std::optional<fs::path> entry_ignoring_case(const fs::path& folder, const fs::path& name) {
    std::error_code ec;
    // The exact name wins, since a case-sensitive file system can hold both "Lib" and "lib".
    if (fs::exists(fs::symlink_status(folder / name, ec))) return folder / name;
    const std::string wanted = vlm::text::unicode_lower(name.string());
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (vlm::text::unicode_lower(it->path().filename().string()) == wanted) return it->path();
    }
    return std::nullopt;
}

}  // namespace

// Refuses a package file that would write user data, or that would land where the installation has
// a folder. The places are compared ignoring letter case, so a difference in spelling alone does
// not hide a clash.
std::expected<void, std::string> check_program_files_only(const fs::path& staging, const fs::path& install_dir,
                                                          const ui::UiTexts& t) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        const fs::path rel = it->path().lexically_relative(staging);
        if (user_data_name(rel))
            return std::unexpected(fill_placeholders(t.update_user_data, {{"name", rel.generic_string()}}));
        // Where the file lands, each folder on the way matched ignoring case.
        fs::path walk = install_dir;
        for (const auto& part : rel) {
            auto found = entry_ignoring_case(walk, part);
            // Stops at the deepest part that exists, so walk may cover only the beginning of the
            // path.
            if (!found) break;
            walk = *found;
        }
        // Equal texts mean the whole path was found. For "lib/a.so" with only "lib" installed,
        // walk stops at "lib", the texts differ, and there is no folder to clash with.
        if (walk != install_dir && vlm::text::unicode_lower(walk.lexically_relative(install_dir).generic_string()) ==
                                       vlm::text::unicode_lower(rel.generic_string())) {
            std::error_code sec;
            if (fs::is_directory(fs::symlink_status(walk, sec)))
                return std::unexpected(fill_placeholders(
                    t.update_file_over_folder,
                    {{"name", rel.generic_string()}, {"folder", walk.lexically_relative(install_dir).generic_string()}}));
        }
    }
    if (ec) return std::unexpected(fill_placeholders(t.update_folder_unreadable, {{"folder", staging.string()}, {"why", ec.message()}}));
    return {};
}

// Lets a package file replace an existing one only if the installation's record lists it, so files
// put there by someone else are not overwritten. New names need no record, but names used for the
// installer's own bookkeeping are refused.
std::expected<void, std::string> check_against_record(const fs::path& staging, const fs::path& install_dir,
                                                     const fs::path& executable_rel, const ui::UiTexts& t) {
    const auto record = vlm::install::record_or_seed(install_dir, {executable_rel.generic_string()});
    std::error_code ec;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        const std::string rel = it->path().lexically_relative(staging).generic_string();
        if (vlm::install::bookkeeping_name(rel))
            return std::unexpected(fill_placeholders(t.update_bookkeeping_name, {{"name", rel}}));
        std::error_code sec;
        // symlink_status also finds a link whose target is gone, which therefore counts as an
        // existing file.
        if (!fs::exists(fs::symlink_status(install_dir / rel, sec))) continue;
        if (!record.contains(rel))
            return std::unexpected(fill_placeholders(t.update_not_on_record, {{"name", rel}}));
    }
    if (ec) return std::unexpected(fill_placeholders(t.update_folder_unreadable, {{"folder", staging.string()}, {"why", ec.message()}}));
    return {};
}

// Finds the programs by walking staging, but runs them from the folder in where, or from staging
// if that is empty. run_job uses the unpacked package; the apply step passes the installation, so
// each program is tried in its final place.
std::expected<void, std::string> check_package_programs(const fs::path& staging, const fs::path& started_rel,
                                                        std::string_view version, const fs::path& where,
                                                        bool run, const ui::UiTexts& t) {
    std::error_code ec;
    std::vector<fs::path> programs;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && vlm::install::program_name(it->path().filename().string()))
            programs.push_back(it->path().lexically_relative(staging));
    }
    if (ec) return std::unexpected(fill_placeholders(t.update_folder_unreadable, {{"folder", staging.string()}, {"why", ec.message()}}));
    // Directory order is arbitrary; sorting makes the run order, and so the first failure
    // reported, the same each time.
    std::sort(programs.begin(), programs.end());
    const fs::path root = where.empty() ? staging : where;
    for (const auto& rel : programs) {
        if (auto ok = check_executable(staging / rel, rel.generic_string(), t); !ok) return ok;
        // Only the program that is started next must tell the package's version. The others get an
        // empty one, which skips that comparison.
        if (auto ok = check_program_runs(root / rel, rel == started_rel ? version : std::string_view(),
                                         kProgramAnswerLimit, run, t);
            !ok)
            return ok;
    }
    return {};
}

// Runs the job on the calling thread and closes with one message, UpdateError or UpdateDone. Done
// means that the apply program was started, not that files were replaced: that happens after this
// program has ended.
void auto_update_job(const SelfUpdateSettings& settings, vlm::Sender<UpdateProgress> progress, std::string version) {
    auto result = run_job(settings, progress, version);
    if (!result) {
        vlm::log::warn(kTarget, fmt::format("[auto-update] error: {}", result.error()));
        send_blocking(progress, UpdateError{result.error()});
        return;
    }
    send_blocking(progress, UpdateDone{});
}

vlm::Result<void> spawn_auto_update(SelfUpdateSettings settings, vlm::Sender<UpdateProgress> progress,
                                    std::string version) {
    // The thread is detached and may outlive the caller, so it takes settings, channel and version
    // by move. The lambda is mutable because it moves two of them on.
    auto thread = vlm::Thread::spawn("auto-update", [settings = std::move(settings), progress = std::move(progress),
                                                    version = std::move(version)]() mutable {
        auto_update_job(settings, std::move(progress), std::move(version));
    });
    if (!thread) return std::unexpected(thread.error());
    thread->detach();
    return {};
}

// Signal 0 delivers nothing and only tests for the process. EPERM means it exists but belongs to
// someone else, so it counts as alive. Zero and negative numbers would address process groups and
// are ruled out first.
bool process_alive(std::int64_t pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {

// Both files hold the same bytes.
bool same_contents(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (true) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // Compares in pieces of 65536 bytes: files of 70000 take one full piece and one of 4464.
        // Unequal counts mean unequal lengths.
        if (fa.gcount() != fb.gcount()) return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
        // An empty piece or a stream at its end finishes the comparison. The files are the same
        // only if neither had a read error and both ended together.
        if (fa.gcount() == 0 || !fa || !fb) return !fa.bad() && !fb.bad() && fa.eof() == fb.eof();
    }
}

ApplyOutcome apply_files(const ApplyRequest& r, const std::function<bool(std::int64_t)>& alive,
                         const std::function<bool(const fs::path&)>& start);

}  // namespace

// Wraps apply_files so that its many exits share one clean-up. A failure to remove the folder is
// ignored and does not change the outcome.
ApplyOutcome apply_update(const ApplyRequest& r, const std::function<bool(std::int64_t)>& alive,
                          const std::function<bool(const fs::path&)>& start) {
    ApplyOutcome out = apply_files(r, alive, start);
    // Whatever happened, the package was made for this one run.
    std::error_code ec;
    fs::remove_all(r.staging, ec);
    return out;
}

namespace {

// The reason an apply that failed in the journal gives the user: a full
// disk, a folder that takes no files, another apply, or the files.
std::string journal_failure_reason(const std::string& message, const ui::UiTexts& t) {
    // Recognises the case by words in the journal's message, so a change of that wording must be
    // made here too, or the user gets the general write failure.
    if (message.find("otra actualización") != std::string::npos) return std::string(t.update_apply_busy);
    // The journal hands over text, not an error number, so the system's own description is
    // searched for. The disk-full codes have their own user text; the permission codes share the
    // general one but show only the short cause.
    for (int e : {ENOSPC, EDQUOT})
        if (message.find(std::strerror(e)) != std::string::npos)
            return fill_placeholders(t.update_apply_disk_full, {{"why", std::strerror(e)}});
    for (int e : {EROFS, EACCES, EPERM})
        if (message.find(std::strerror(e)) != std::string::npos)
            return fill_placeholders(t.update_apply_write_failed, {{"why", std::strerror(e)}});
    return fill_placeholders(t.update_apply_write_failed, {{"why", message}});
}

// Goes from waiting to checking to copying, and starts the new program only after the journal
// reports success. A refusal before the journal step copies none of the package's files.
ApplyOutcome apply_files(const ApplyRequest& r, const std::function<bool(std::int64_t)>& alive,
                         const std::function<bool(const fs::path&)>& start) {
    ApplyOutcome out;
    const ui::UiTexts& t = ui::ui_texts(r.language);
    // The message is the detailed text, the reason the one for the user; without a separate reason
    // the message serves as both. It is copied into the reason before being moved away.
    const auto refuse = [&](std::string message, std::string reason = {}) {
        out.reason = reason.empty() ? message : std::move(reason);
        out.message = std::move(message);
        return out;
    };
    // An earlier apply that was stopped is finished or undone first.
    if (auto earlier = vlm::install::finish_interrupted_update(r.install_dir); !earlier.message.empty())
        out.recovered = earlier.message;
    // The steady clock is not moved by changes to the system time, so the wait keeps its length.
    const auto deadline = std::chrono::steady_clock::now() + r.wait;
    while (alive(r.pid)) {
        // Giving up leaves program_ended false and the reason empty, which sets this case apart
        // from the refusals below.
        if (std::chrono::steady_clock::now() >= deadline) {
            out.message = fmt::format("el programa ({}) sigue en marcha: no se copia nada", r.pid);
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    out.program_ended = true;

    // The program started next must be the package's: its executable lies
    // at the same place inside the package as the running one inside the
    // installation.
    const fs::path exe_rel = r.executable.lexically_relative(r.install_dir);
    // With the installation in /opt/vlm, /opt/vlm/bin/app gives "bin/app", while /usr/bin/app
    // gives a path starting with "..", which lies outside and is refused. The package must hold a
    // regular file at that same relative place.
    if (exe_rel.empty() || *exe_rel.begin() == ".." || exe_rel.is_absolute() ||
        !fs::is_regular_file(fs::symlink_status(r.staging / exe_rel)))
        return refuse(fmt::format("el paquete no trae {} en su sitio: no se copia nada", r.executable.string()),
                      fill_placeholders(t.update_program_missing, {{"name", r.executable.filename().string()}}));
    // run_job has made these three checks already, but time has passed while the old program
    // ended, and the installation may have changed since.
    if (auto ok = check_no_linked_folders(r.staging, r.install_dir, t); !ok) return refuse(ok.error());
    if (auto ok = check_program_files_only(r.staging, r.install_dir, t); !ok) return refuse(ok.error());
    if (auto ok = check_against_record(r.staging, r.install_dir, exe_rel, t); !ok) return refuse(ok.error());

    std::error_code ec;
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator it(r.staging, ec), end; !ec && it != end; it.increment(ec)) {
        // is_regular_file follows links, so a link to a file has to be excluded separately.
        if (it->is_regular_file() && !it->is_symlink())
            files.push_back(it->path().lexically_relative(r.staging).generic_string());
    }
    if (ec)
        return refuse(fill_placeholders(t.update_folder_unreadable,
                                        {{"folder", r.staging.string()}, {"why", ec.message()}}));
    std::sort(files.begin(), files.end());
    vlm::install::ApplyPlan plan;
    plan.install_dir = r.install_dir;
    plan.source = r.staging;
    // Copied, not moved: the list is used again below to report what was replaced.
    plan.files = files;
    plan.leftovers = {fs::absolute(r.staging)};
    plan.on_step = r.on_step;
    // Success only once the file that is started next is the package's.
    std::string verify_failure;
    // Called by the journal step while this function is still running, which is why capturing by
    // reference works. A failure here makes the whole apply fail.
    plan.verify = [&]() -> vlm::Status {
        if (!same_contents(r.install_dir / exe_rel, r.staging / exe_rel))
            return vlm::fail(fmt::format("{} no quedó reemplazado", r.executable.string()));
        // Each new program, in its place beside its libraries, must run.
        if (auto ok = check_package_programs(r.staging, exe_rel, r.version, r.install_dir, true, t); !ok) {
            // Kept aside because the journal returns only its own message; the user should read
            // the program's failure as it was first worded.
            verify_failure = ok.error();
            return vlm::fail(ok.error());
        }
        return {};
    };
    if (auto ok = vlm::install::apply_journaled(plan); !ok) {
        const std::string message = ok.error().message();
        return refuse(message, verify_failure.empty() ? journal_failure_reason(message, t) : verify_failure);
    }
    for (const auto& f : files) out.replaced.emplace_back(f);
    out.applied = true;
    out.message = fmt::format("actualización aplicada: {} archivos", out.replaced.size());
    // The files are in place by now, so a failed start is only added to the message and applied
    // stays true.
    if (!start(r.executable)) out.message += fmt::format("; no se pudo iniciar {}", r.executable.string());
    return out;
}

}  // namespace

}  // namespace vlm_desktop::updater
