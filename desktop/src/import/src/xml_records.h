#pragma once
// Other front ends' XML lists read as a stream with expat: every element
// of one name (a game) is handed over with the attributes of its start
// tag and the text of each of its child elements, whatever the file's
// line breaks, attribute order or quoting, and whether the element closes
// itself. The text is UTF-8 with every reference already decoded, and the
// named ones read once more, as `decode_html_entities` reads them: a list
// escaped twice over ("Tom &amp;amp; Jerry") gives the text written once
// ("Tom & Jerry").
//
// Lists are read as leniently as the front ends that write them read
// them. Hand-written lists hold references that XML does not define: the
// named ones of `decode_named_entities` ("&nbsp;", "&copy;", ...) are read
// as their characters, and an "&" that starts no reference is read as
// itself. A comment may hold "--" ("<!------>"), a "<" that starts no tag
// is text ("1 < 2"), and a list may end after its last game without the
// close tags of the elements around it. What is cut short inside a game or
// a tag is still refused, with its line.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/error.h"
#include "common/thread.h"
#include "desktop/src/import/import_state.h"
#include "desktop/src/import/src/import_common.h"

namespace vlm_desktop::db::import_detail {

struct XmlRecord {
    // The first `attribute_count` attributes and `child_count` children
    // (in file order) are the record's; entries past them are room kept
    // from the records before, written over by the next.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<std::string, std::string>> children;
    std::size_t attribute_count = 0, child_count = 0;

    // The first attribute of that name (any ASCII letter case); null when
    // there is none.
    const std::string* attribute(std::string_view name) const;
    // The text of the last child element of that name (any ASCII letter
    // case): a later element replaces an earlier one. Null when none.
    const std::string* child(std::string_view name) const;
};

// A record's text with its surrounding white space removed; empty for none.
std::string trimmed(const std::string* text);

// Reads one list. `record` names the element of one game (compared in any
// ASCII letter case); a record inside a record is text of the outer one.
// `on_record` gets each record at its end and may stop the reading with
// a failure. `on_text`, when given, gets every element outside records
// with the text directly inside it (the PinballX list name).
class XmlRecordReader {
public:
    using OnRecord = std::function<vlm::Status(const XmlRecord&)>;
    using OnText = std::function<void(std::string_view element, std::string_view text)>;

    XmlRecordReader(std::string record, OnRecord on_record, OnText on_text = {});
    ~XmlRecordReader();
    XmlRecordReader(const XmlRecordReader&) = delete;
    XmlRecordReader& operator=(const XmlRecordReader&) = delete;

    // The file named in the reader's errors.
    void set_source(std::string source);
    // One piece of the text (UTF-8); `last` for the final one. A text that
    // is not well-formed XML fails with "XML no válido en {source}, línea
    // {n}: {reason}"; a failure of `on_record` comes back unchanged.
    vlm::Status feed(std::string_view text, bool last);
    // The same for text an `XmlRepair` of its own already repaired (the
    // two halves of `feed`, for a reader that repairs on another thread).
    vlm::Status feed_repaired(std::string_view repaired, bool last);

    // Whether what was fed so far ends between two records with nothing
    // that reaches into the text after it (no record open, no failure, no
    // document type declaration, whose entities and attribute defaults
    // would): the rest may then be read in runs of its own.
    bool between_records() const;
    // Reads `run` on its own, a piece of a list that starts and ends just
    // after a record's end, giving its records to `on_record` (the reader
    // starts afresh: a reader does this or `feed`, not both). True only
    // when the run reads exactly as it does within the list: elements it
    // opens and closes, and text, with no comment, CDATA section,
    // instruction or declaration (a cut may have fallen inside one), and
    // no error.
    bool read_run(std::string_view run);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads the list at `path` to its end through `reader` (see
// `LineReader::open` for the encodings), looking at the cancel flag and
// giving `progress` the share read after every part. Errors name the file.
vlm::Status read_xml_file(const std::string& path, XmlRecordReader& reader, const ImportState& state,
                          const std::function<void(float)>& progress);
// `read_xml_file` in two halves on two threads: the file is read,
// turned into UTF-8 and repaired on a thread of its own while the calling
// thread parses the text before it (`reader` and `progress` are used on
// the calling thread only).
vlm::Status read_xml_file_in_two(const std::string& path, XmlRecordReader& reader, const ImportState& state,
                                 const std::function<void(float)>& progress);
// The same for a file already opened (with `TextKind::Xml`).
class LineReader;
vlm::Status read_xml(LineReader& in, const std::string& path, XmlRecordReader& reader, const ImportState& state,
                     const std::function<void(float)>& progress);

// How `read_xml_file_in_runs` hands a list on in runs.
struct XmlRuns {
    std::string record;  // the element of one game, as it closes ("game": "</game>")
    // A run is cut once this many bytes wait, just after the last record
    // end among them; 0: never.
    std::size_t run_bytes = 0;
    // Takes the run `pending[0, cut)`, leaving the rest in `pending`;
    // false when the runs are no longer taken.
    std::function<bool(std::string& pending, std::size_t cut)> run;
    // Tells that the text after the runs handed so far cannot be read
    // here as the whole list would read it (it fails where the reader's
    // line numbers are no longer the file's, or no record ends for long):
    // it is to be read again from the list's start. False when that is no
    // longer taken either.
    std::function<bool()> unreadable;
};

// `read_xml_file_in_two`, but once `reader` stands just after a record's
// end with nothing that reaches past it, the rest of the list goes to
// `runs.run` in runs, and what follows the last run to `reader` again.
// Ends without an error once `runs.unreadable` was called.
vlm::Status read_xml_file_in_runs(const std::string& path, XmlRecordReader& reader, const ImportState& state,
                                  const std::function<void(float)>& progress, const XmlRuns& runs);

// The threads `read_xml_file_beside` reads runs of a long list on: one
// fewer than the machine's cores, at most 3 (more give the writer no
// more).
unsigned xml_run_workers();

// How `read_xml_file_beside` reads a long list: in runs of about
// `run_bytes`, each read by one of `workers` threads (0: in one piece).
struct XmlRunOptions {
    std::size_t run_bytes = std::size_t{256} << 10;
    unsigned workers = xml_run_workers();
};

// `read_xml_file_beside` in one piece, giving `use` nothing of the first
// `skip` records.
template <class Item, class Make, class Use>
vlm::Status read_xml_file_beside_in_order(const std::string& path, const std::string& record, Make&& make,
                                          Use&& use, const ImportState& state,
                                          const std::function<void(float)>& progress, std::size_t skip = 0) {
    constexpr std::size_t kBatch = 256, kBatchesQueued = 8;
    struct Batch {
        std::vector<Item> items;  // the first `count` are filled
        std::size_t count = 0;
    };
    auto [to_writer, from_reader] = vlm::channel<Batch>(kBatchesQueued);
    // No more batches than the two threads and the queue hold go round.
    auto [to_reuse, from_writer] = vlm::unbounded_channel<Batch>();
    vlm::Status read;
    auto reader_thread = vlm::Thread::spawn("vlm-import-read", [&, &to_writer = to_writer,
                                                                 &from_writer = from_writer] {
        Batch batch;
        XmlRecordReader reader(record, [&](const XmlRecord& r) -> vlm::Status {
            if (skip > 0) {
                --skip;
                return {};
            }
            if (batch.count == batch.items.size()) batch.items.emplace_back();
            if (make(r, batch.items[batch.count])) ++batch.count;
            if (batch.count < kBatch) return {};
            if (to_writer.send(std::move(batch)) != vlm::SendStatus::sent) return vlm::fail("writer stopped");
            if (auto used = from_writer.try_recv()) {
                batch = std::move(*used);
                batch.count = 0;
            } else {
                batch = Batch();
            }
            return {};
        });
        read = read_xml_file_in_two(path, reader, state, progress);
        if (read && batch.count > 0) (void)to_writer.send(std::move(batch));
        to_writer.close();
    });
    if (!reader_thread) return vlm::fail(reader_thread.error());
    vlm::Status used;
    while (used) {
        auto batch = from_reader.recv();
        if (!batch) break;
        for (std::size_t i = 0; i < batch->count; ++i)
            if (used = use(batch->items[i]); !used) break;
        (void)to_reuse.send(std::move(*batch));
    }
    from_reader.close();  // a reader still sending stops
    reader_thread->join();
    if (!used) return used;
    return read;
}

// `read_xml_file` on a thread of its own, so that reading a list and
// writing its games take turns no longer: `make(record, item)` fills an
// item from each record (false: the record gives none), and `use` gets
// the items on the calling thread, in file order, a few hundred at a time
// or a run at a time (memory stays the same however long the list is).
// Past its first game a long list is read in runs (`options`) on worker
// threads, which `make` is then called on too; a run that does not read
// there exactly as within the list (see `XmlRecordReader::read_run`)
// has the list read again in one piece from its start, `use` getting
// only the items it did not have, so that what is used and any error with
// its line are those of a reading in one piece. The first failure of `use`
// stops the reading and is returned; otherwise the reading's status.
template <class Item, class Make, class Use>
vlm::Status read_xml_file_beside(const std::string& path, const std::string& record, Make&& make, Use&& use,
                                 const ImportState& state, const std::function<void(float)>& progress,
                                 const XmlRunOptions& options = {}) {
    if (options.workers == 0 || options.run_bytes == 0)
        return read_xml_file_beside_in_order<Item>(path, record, make, use, state, progress);
    constexpr std::size_t kBatch = 256;
    // A piece of the list for the writer: records the list's own reader
    // read, or a run a worker read.
    struct Job {
        std::string text;         // the run
        std::vector<Item> items;  // the first `count` are filled
        std::size_t count = 0, records = 0;
        bool read = true;  // false: the list is to be read again in one piece
        std::vector<float> shares;  // the progress to tell once the items are used
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        void finish(bool ok) {
            {
                std::lock_guard lock(mutex);
                read = ok;
                done = true;
            }
            changed.notify_one();
        }
        void wait() {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return done; });
        }
    };
    using JobPtr = std::shared_ptr<Job>;
    // Used jobs come back, so that their room is filled again.
    struct Pool {
        std::mutex mutex;
        std::vector<JobPtr> free;
        JobPtr take() {
            std::lock_guard lock(mutex);
            if (free.empty()) return std::make_shared<Job>();
            JobPtr job = std::move(free.back());
            free.pop_back();
            job->text.clear();
            job->count = job->records = 0;
            job->read = true;
            job->shares.clear();
            job->done = false;
            return job;
        }
        void give(JobPtr job) {
            std::lock_guard lock(mutex);
            free.push_back(std::move(job));
        }
    } pool;
    // The runs waiting for a worker.
    struct Work {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<JobPtr> jobs;
        bool closed = false;
        void push(JobPtr job) {
            {
                std::lock_guard lock(mutex);
                jobs.push_back(std::move(job));
            }
            changed.notify_one();
        }
        JobPtr pop() {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return closed || !jobs.empty(); });
            if (jobs.empty()) return nullptr;
            JobPtr job = std::move(jobs.front());
            jobs.pop_front();
            return job;
        }
        void close() {
            {
                std::lock_guard lock(mutex);
                closed = true;
                jobs.clear();
            }
            changed.notify_all();
        }
    } work;
    // Each job in file order; a few in flight beyond the workers' own.
    auto [to_writer, from_reader] = vlm::channel<JobPtr>(options.workers + 2);
    auto fill = [&make](Job& job, const XmlRecord& r) {
        ++job.records;
        if (job.count == job.items.size()) job.items.emplace_back();
        if (make(r, job.items[job.count])) ++job.count;
    };
    std::vector<vlm::Thread> workers;
    for (unsigned w = 0; w < options.workers; ++w) {
        auto worker = vlm::Thread::spawn("vlm-import-run", [&] {
            Job* job = nullptr;
            XmlRecordReader reader(record, [&](const XmlRecord& r) -> vlm::Status {
                fill(*job, r);
                return {};
            });
            while (JobPtr next = work.pop()) {
                job = next.get();
                job->finish(reader.read_run(job->text));
            }
        });
        if (!worker) break;
        workers.push_back(std::move(*worker));
    }
    if (workers.empty()) return read_xml_file_beside_in_order<Item>(path, record, make, use, state, progress);
    vlm::Status read;
    auto reader_thread = vlm::Thread::spawn("vlm-import-read", [&, &to_writer = to_writer] {
        JobPtr job = pool.take();  // the records of the list's own reader
        // The shares read go with the next job, so that the progress tells
        // what was written.
        std::vector<float> shares;
        auto send = [&](JobPtr ready) {
            ready->shares.swap(shares);
            return to_writer.send(std::move(ready)) == vlm::SendStatus::sent;
        };
        auto flush = [&] {
            if (job->records == 0 && shares.empty()) return true;
            job->finish(true);
            bool sent = send(std::move(job));
            job = pool.take();
            return sent;
        };
        XmlRecordReader reader(record, [&](const XmlRecord& r) -> vlm::Status {
            fill(*job, r);
            if (job->count >= kBatch && !flush()) return vlm::fail("writer stopped");
            return {};
        });
        XmlRuns runs;
        runs.record = record;
        runs.run_bytes = options.run_bytes;
        runs.run = [&](std::string& pending, std::size_t cut) {
            if (!flush()) return false;
            JobPtr run = pool.take();
            run->text.swap(pending);
            pending.assign(run->text, cut);
            run->text.resize(cut);
            work.push(run);
            return send(std::move(run));
        };
        runs.unreadable = [&] {
            if (!flush()) return false;
            job->finish(false);
            return send(std::move(job));
        };
        read = read_xml_file_in_runs(
            path, reader, state, [&](float share) { shares.push_back(share); }, runs);
        if (read && job) (void)flush();
        to_writer.close();
    });
    if (!reader_thread) {
        work.close();
        for (auto& worker : workers) worker.join();
        return vlm::fail(reader_thread.error());
    }
    vlm::Status used;
    std::size_t records_used = 0;
    float reached = 0.0f;  // the share of the list the progress told
    bool again = false;
    while (used) {
        auto job = from_reader.recv();
        if (!job) break;
        (*job)->wait();
        if (!(*job)->read) {
            again = true;
            break;
        }
        for (std::size_t i = 0; i < (*job)->count; ++i)
            if (used = use((*job)->items[i]); !used) break;
        if (!used) break;
        records_used += (*job)->records;
        for (float share : (*job)->shares) {
            reached = share;
            if (progress) progress(share);
        }
        pool.give(std::move(*job));
    }
    from_reader.close();  // a reader still sending stops
    work.close();
    reader_thread->join();
    for (auto& worker : workers) worker.join();
    if (!used) return used;
    if (!again) return read;
    if (import_cancel_requested(state)) return vlm::fail(cancelled_error());
    return read_xml_file_beside_in_order<Item>(
        path, record, make, use, state,
        [&](float share) {
            if (share > reached && progress) progress(share);
        },
        records_used);
}

// The repairs described above (but the missing close tags, which the
// reader adds), piece by piece: `repair` gives the text expat reads for
// the next piece of a list; the end of a piece that cannot be judged yet
// (a reference or a tag cut in two) is kept back for the next one (`last`:
// there is none). Line breaks stay where they were, so that an error's
// line is the file's.
class XmlRepair {
public:
    std::string repair(std::string_view piece, bool last);

private:
    enum class In { Text, Tag, Declaration, Comment, CData, Instruction };
    In in_ = In::Text;
    char quote_ = 0;  // the open quote of an attribute value
    int brackets_ = 0;  // the depth of a declaration's "[...]"
    std::string carry_;
};

}  // namespace vlm_desktop::db::import_detail
