#pragma once
// What the list jobs keep between them: the open file and the rows read
// from it, the searches narrowed on the way, and the mends the interface
// thread posts. The list jobs' own; the tests' probe reads its counters.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/app/collection/collection_types.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::app {

// Tells a file from another one later put at the same path.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct ListJobCache {
    std::timed_mutex lock;
    // The open file: its path and identity, and the data version the rows
    // below were read at.
    std::string path;
    std::optional<FileIdentity> identity;
    std::optional<db::SystemDb> db;
    std::optional<std::int64_t> data_version;
    // The rows read for `store_base` (a filter without search text or
    // order), in name order, with their names lower-cased; shared with the
    // answers. `lowered`: their lower-cased names are all there.
    std::optional<db::GameListFilter> store_base;
    std::shared_ptr<const ListRowsStore> store;
    bool lowered = false;
    // The rows of `base` (the filter asked for without its search text and
    // order): `store_base`'s, or with a genre or a link to a year,
    // publisher or genre added, those of them that have it (`subset`,
    // places in `store` in name order).
    std::optional<db::GameListFilter> base;
    std::optional<std::vector<std::uint32_t>> subset;
    // The store's rows by year, and the base's, as places in `store`; made
    // when first asked.
    std::optional<std::vector<std::uint32_t>> store_year_order;
    std::optional<std::vector<std::uint32_t>> year_order;
    // The name searches typed on the way to the last one (texts with
    // ASCII letters lower-cased, each held by the last text), in one
    // order, with their hits as places in that order: a text holding one
    // looks only at its hits, and a text cut back to one of them takes
    // them as they are.
    struct Narrowing {
        std::string needle;
        std::vector<std::uint32_t> hits;
    };
    std::vector<Narrowing> narrowings;
    bool narrowings_by_year = false;
    // The names with ASCII letters lower-cased, for matching: one after
    // another, each ended by a zero byte, name i from ascii_starts[i]; one
    // more start ends the last.
    std::string ascii_text;
    std::vector<std::uint32_t> ascii_starts;
    std::uint64_t total = 0;
    // The characters of `store`'s texts (gather_characters), made when
    // first asked.
    std::shared_ptr<const std::vector<char32_t>> store_characters;

    // Lists the frame has replaced, handed back so that the last holder of
    // a large list frees it here rather than on the interface thread.
    std::mutex spare_lock;
    std::vector<GameRows> retired;

    std::atomic<int> warming{0};  // warm-up reads not finished yet
    CancelFlag warm_cancel;       // the latest warm-up's; set by the interface thread only

    // Games this program wrote one at a time since, each with its row as
    // it is now (none: deleted), posted by the interface thread and taken
    // by the next job, in the order written.
    struct Mend {
        std::string path;
        std::int64_t id = 0;
        std::optional<db::GameListRow> row;
    };
    std::mutex mend_lock;
    std::vector<Mend> mends;
    // Another program wrote to the file since the rows were read: what the
    // mends tell is not all that changed (set by the interface thread).
    std::atomic<bool> changed_elsewhere{false};
    // Those mends taken into the kept rows: the rows of `store` that are
    // gone or changed since it was read (`gone[i]`; empty when none), and
    // the games added or changed since (in no order), each with its name
    // with ASCII letters lower-cased.
    std::vector<std::uint8_t> gone;
    std::vector<db::GameListRow> extra;
    std::vector<std::string> extra_ascii;
    std::uint64_t whole_reads = 0;  // the rows read from the file, for the tests

    bool mended() const { return !gone.empty() || !extra.empty(); }

    void forget_rows() {
        gone = {};
        extra = {};
        extra_ascii = {};
        store_base.reset();
        store.reset();
        store_characters.reset();
        lowered = false;
        base.reset();
        subset.reset();
        store_year_order.reset();
        year_order.reset();
        narrowings = {};
        ascii_text = {};
        ascii_starts = {};
    }
    void drop() {
        forget_rows();
        db.reset();
        identity.reset();
        data_version.reset();
        path.clear();
    }
};

}  // namespace vlm_desktop::app
