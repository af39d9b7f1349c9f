#pragma once
// Other front ends' XML lists read as a stream with expat: every element
// of one name (a game) is handed over with the attributes of its start
// tag and the text of each of its child elements, whatever the file's
// line breaks, attribute order or quoting, and whether the element closes
// itself. The text is UTF-8 with every reference already decoded.
//
// Lists are read as leniently as the front ends that write them read
// them. Hand-written lists hold references that XML does not define: the
// named ones of `decode_named_entities` ("&nbsp;", "&copy;", ...) are read
// as their characters, and an "&" that starts no reference is read as
// itself. A comment may hold "--" ("<!------>"), a "<" that starts no tag
// is text ("1 < 2"), and a list may end after its last game without the
// close tags of the elements around it. What is cut short inside a game or
// a tag is still refused, with its line.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/error.h"
#include "common/thread.h"
#include "desktop/src/import/import_state.h"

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

// `read_xml_file` on a thread of its own, so that reading a list and
// writing its games take turns no longer: `make(record, item)` fills an
// item from each record there (false: the record gives none), and `use`
// gets the items on the calling thread, in file order, a few hundred at a
// time through a short queue (memory stays the same however long the list
// is). The batches go back to the reading thread once used, so that their
// items are filled again with the room they have. The first failure of
// `use` stops the reading and is returned; otherwise the reading's status.
template <class Item, class Make, class Use>
vlm::Status read_xml_file_beside(const std::string& path, const std::string& record, Make&& make, Use&& use,
                                 const ImportState& state, const std::function<void(float)>& progress) {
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
