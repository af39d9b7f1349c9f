/*
 * Turns the bytes of a theme ZIP into a ThemeContent with layout, background, overlay and five
 * artwork slots. extract_zip works in two passes: read_entries inflates the entries within the
 * size limits and classify files each by its base name into a Stored, then the layout is parsed
 * and the pictures are decoded against one shared PictureBudget. No picture is decoded in the
 * entry pass, so an entry can still replace an earlier one. The ZIP functions sit in a table
 * loaded on first use, which must have succeeded before zip_reader() is called. Unreadable ZIP
 * data, a bad Theme.xml or an undecodable overlay fails the extraction, while an undecodable
 * background or artwork image is only logged.
 */
#include "vizodu/theme/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "platform/shared_library.h"
#include "vizodu/theme/swf.h"
#include "vizodu/theme/swf_inspect.h"
#include "vizodu/theme/swf_video.h"
#include "vizodu/theme/theme_xml.h"

namespace vlm_theme {

namespace {

constexpr std::string_view kTarget = "vlm_theme";
using Data = std::vector<uint8_t>;

// The archive reader, with the libraries behind it, is opened with the
// first theme archive rather than linked: a cabinet without theme archives
// never loads it, and one with them does so after its start.
#define VLM_ZIP_READER_FUNCTIONS(X)                                                                           \
    X(archive_read_new) X(archive_read_free) X(archive_read_support_format_zip_seekable)                      \
    X(archive_read_open_memory) X(archive_read_next_header) X(archive_read_data) X(archive_error_string)      \
    X(archive_entry_pathname_utf8) X(archive_entry_pathname) X(archive_entry_is_encrypted)                    \
    X(archive_entry_size_is_set) X(archive_entry_size)

// The function list is expanded twice, here to declare one member per function and in
// load_zip_reader to bind it, so a function added to the list is declared and bound together.
struct ZipReaderApi {
    VLM_ZIP_READER_FUNCTIONS(VLM_LIBRARY_FUNCTION)
};

const vlm::Result<ZipReaderApi>& load_zip_reader() {
    // The static is initialised once, even with several threads calling, and keeps the outcome for
    // the life of the process. A failed load is kept too: later calls return the same error and do
    // not try again.
    static const auto api = vlm::platform::load_library_api<ZipReaderApi>(
        VLM_ARCHIVE_SONAME, [](auto& bind, ZipReaderApi& api) { VLM_ZIP_READER_FUNCTIONS(VLM_LIBRARY_BIND) });
    return api;
}

}  // namespace

// Gives a caller a way to force the load ahead of the first archive. Repeated calls only test the
// kept result.
bool open_zip_reader() { return load_zip_reader().has_value(); }

namespace {

// Called only once read_entries has found the reader loaded.
const ZipReaderApi& zip_reader() { return *load_zip_reader(); }

// Lets the unique_ptr in read_entries free the reader on each of its many returns.
struct ArchiveCloser {
    void operator()(archive* a) const { zip_reader().archive_read_free(a); }
};

// The message is copied into the Error because its text belongs to the reader, which is freed when
// read_entries returns. A null or empty message gives the fallback.
vlm::Error reader_error(archive* a, std::string_view fallback) {
    const char* msg = zip_reader().archive_error_string(a);
    return vlm::Error(msg && *msg ? std::string(msg) : std::string(fallback));
}

// The first four bytes in hexadecimal, or nothing for shorter data.
std::optional<std::string> signature_of(const Data& d) {
    if (d.size() < 4) return std::nullopt;
    // The bytes 0x89 'P' 'N' 'G' give "89 50 4E 47", which shows in the log what a misnamed file
    // really is.
    return fmt::format("{:02X} {:02X} {:02X} {:02X}", d[0], d[1], d[2], d[3]);
}

// The base name: ASCII lower-cased, after the last '/' and then the last '\'.
std::string base_name(std::string_view name) {
    std::string lower = vlm::text::ascii_lower(name);
    // Both separators are cut because archives may be written with either: "A/B\Video.PNG" becomes
    // "b\video.png" here and "video.png" on the next step.
    if (size_t slash = lower.rfind('/'); slash != std::string::npos) lower.erase(0, slash + 1);
    if (size_t back = lower.rfind('\\'); back != std::string::npos) lower.erase(0, back + 1);
    return lower;
}

// Text after the last dot; a name whose only dot is its first character
// has none.
std::string_view extension_of(std::string_view base) {
    // "a.b.swf" gives "swf" and ".swf" gives nothing. The result is a view into `base`, which must
    // outlive it.
    const size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return base.substr(dot + 1);
}

// A picture to be decoded, with the name of its entry.
struct Picture {
    // The full entry name with its folders, kept for the budget's warning about omitted pictures.
    std::string name;
    Data data;
};

// What the entry pass keeps.
struct Stored {
    std::optional<Data> layout;
    // Movies and images are kept apart because which one is used is decided only after the last
    // entry, in extract_zip. A movie that fills the background keeps the image out.
    std::optional<Picture> background_movie, overlay, background_image;
    std::array<std::optional<Picture>, 5> slot_movie;
    std::array<std::optional<Picture>, 5> slot_image;
};

// Files one entry by its base name alone, so equal names in different folders compete for one
// slot. For the fixed names a properly typed entry assigns and the last one wins; the fallbacks
// fill only an empty slot. Entries that match nothing are dropped.
void classify(Stored& st, const std::string& full_name, Data data) {
    const std::string base = base_name(full_name);
    // The signature checks must come before the branches below, which move `data` away.
    const bool swf_sig = swf::has_signature(data);
    const auto sig = signature_of(data);
    if (base == "theme.xml") {
        st.layout = std::move(data);
        return;
    }
    if (base == "video.png") {
        st.overlay = Picture{full_name, std::move(data)};
        return;
    }
    if (base == "background.png") {
        st.background_image = Picture{full_name, std::move(data)};
        return;
    }
    if (base == "background.swf") {
        if (swf_sig) {
            st.background_movie = Picture{full_name, std::move(data)};
            return;
        }
        constexpr std::string_view msg = "extract_zip: Background.swf con firma inválida — tratando como Background.png";
        if (sig) vlm::log::warn(kTarget, msg, {{"sig", *sig}});
        else vlm::log::warn(kTarget, msg);
        // A misnamed movie only fills an empty slot, while a real background.png assigns without
        // asking. The real one therefore wins whichever of the two comes first in the archive.
        if (!st.background_image) st.background_image = Picture{full_name, std::move(data)};
        return;
    }
    // Slots are numbered from 1 in file names and from 0 in the arrays: "artwork3.png" goes to
    // slot_image[2].
    for (size_t n = 1; n <= 5; ++n) {
        const std::string slot = fmt::format("artwork{}", n);
        if (base == slot + ".swf") {
            if (swf_sig) {
                st.slot_movie[n - 1] = Picture{full_name, std::move(data)};
                return;
            }
            const std::string msg = fmt::format("extract_zip: {}.swf con firma inválida — tratando como {}.png", slot, slot);
            if (sig) vlm::log::warn(kTarget, msg, {{"slot", n}, {"sig", *sig}});
            else vlm::log::warn(kTarget, msg, {{"slot", n}});
            if (!st.slot_image[n - 1]) st.slot_image[n - 1] = Picture{full_name, std::move(data)};
            return;
        }
        if (base == slot + ".png") {
            st.slot_image[n - 1] = Picture{full_name, std::move(data)};
            return;
        }
    }
    // Names outside the fixed set are judged by extension and can only become the background.
    // "artwork6.png" matches no slot above, so it ends here and is taken as the background image
    // if there is none yet.
    const std::string ext = vlm::text::ascii_lower(extension_of(base));
    if (ext == "swf") {
        if (swf_sig) {
            // The first such movie is kept, but a later valid background.swf still replaces it.
            if (!st.background_movie) st.background_movie = Picture{full_name, std::move(data)};
        } else if (!st.background_image) {
            constexpr std::string_view msg = "extract_zip: .swf con firma inválida — tratando como Background.png";
            if (sig) vlm::log::warn(kTarget, msg, {{"file", full_name}, {"sig", *sig}});
            else vlm::log::warn(kTarget, msg, {{"file", full_name}});
            st.background_image = Picture{full_name, std::move(data)};
        }
    } else if (ext == "png") {
        if (!st.background_image) st.background_image = Picture{full_name, std::move(data)};
    }
}

// An archive of no entries: only an end-of-central-directory record
// (the reader does not recognise it as a ZIP archive).
bool is_empty_zip(std::span<const uint8_t> zip) {
    // 22 bytes is the size of an end-of-central-directory record without a comment, so anything
    // shorter cannot hold one.
    if (zip.size() < 22) return false;
    // The record may be followed by a comment of up to 0xFFFF bytes, which bounds how far back it
    // can start.
    const size_t lowest = zip.size() > 22 + 0xFFFF ? zip.size() - 22 - 0xFFFF : 0;
    // The decrement happens in the test, so `at` runs from the last possible position down to
    // `lowest` inclusive without the unsigned value wrapping. For 100 bytes it takes 78 first and
    // 0 last.
    for (size_t at = zip.size() - 22 + 1; at-- > lowest;) {
        const uint8_t* p = zip.data() + at;
        if (swf::u32le(p) != 0x06054b50u) continue;
        // The first signature met from the end decides. Its comment must reach exactly to the end
        // of the data, and both entry counts and the directory size must be zero.
        return at + 22 + swf::u16le(p + 20) == zip.size() && swf::u16le(p + 8) == 0 && swf::u16le(p + 10) == 0 &&
               swf::u32le(p + 12) == 0;
    }
    return false;
}

// Reads every entry into `st`, within the limits.
vlm::Status read_entries(std::span<const uint8_t> zip, const ZipLimits& limits, Stored& st) {
    // zip_reader() dereferences the load result, so a failed load has to leave here before any
    // other call.
    if (const auto& loaded = load_zip_reader(); !loaded)
        return vlm::fail(vlm::Error("lector ZIP no disponible", loaded.error()));
    std::unique_ptr<archive, ArchiveCloser> a(zip_reader().archive_read_new());
    if (!a) return vlm::fail("Zip inválido");
    // Only the ZIP format is enabled, so other kinds of archive are not accepted.
    zip_reader().archive_read_support_format_zip_seekable(a.get());
    // The reader works on the caller's bytes without copying them, so `zip` must stay valid until
    // the loop ends.
    if (zip_reader().archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK) {
        if (is_empty_zip(zip)) return {};
        return vlm::fail(vlm::Error("Zip inválido", reader_error(a.get(), "cannot open the archive")));
    }
    // `total` runs over the whole archive, while the size of `data` is checked for each entry.
    uint64_t total = 0;
    bool first = true;
    std::vector<uint8_t> chunk(64 * 1024);
    while (true) {
        archive_entry* entry = nullptr;
        const int rc = zip_reader().archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF) return {};
        // Codes below ARCHIVE_WARN are failures. An entry that comes with a mere warning is still
        // read.
        if (rc < ARCHIVE_WARN) {
            // Before any entry, the archive itself is unreadable.
            vlm::Error e = reader_error(a.get(), "cannot read the entry");
            if (first && is_empty_zip(zip)) return {};
            if (first) return vlm::fail(vlm::Error("Zip inválido", std::move(e)));
            return vlm::fail(std::move(e));
        }
        first = false;
        // The UTF-8 name is null when the stored name cannot be converted; the raw bytes serve
        // then. With neither, the name is empty and classify drops the entry.
        const char* utf8_name = zip_reader().archive_entry_pathname_utf8(entry);
        const char* raw_name = utf8_name ? utf8_name : zip_reader().archive_entry_pathname(entry);
        const std::string name = raw_name ? raw_name : "";
        // A trailing separator marks a folder, which has no data to keep.
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
        if (zip_reader().archive_entry_is_encrypted(entry))
            return vlm::fail(fmt::format("Entrada cifrada en el ZIP: {}", name));
        // A declared size over the limit is refused before anything is inflated. The size can be
        // absent or wrong, so the loop below counts the real bytes as well.
        if (zip_reader().archive_entry_size_is_set(entry) && uint64_t(zip_reader().archive_entry_size(entry)) > limits.max_entry)
            return vlm::fail(fmt::format("Entrada demasiado grande en el ZIP: {} (más de {} bytes)", name,
                                         limits.max_entry));
        Data data;
        while (true) {
            const la_ssize_t n = zip_reader().archive_read_data(a.get(), chunk.data(), chunk.size());
            if (n < 0) return vlm::fail(reader_error(a.get(), "cannot read the entry's data"));
            if (n == 0) break;
            // Checked before the insert, so `data` never grows past the limit. With a limit of
            // 100000 bytes, reads of 65536 and 34464 pass, and one byte more fails.
            if (data.size() + size_t(n) > limits.max_entry)
                return vlm::fail(fmt::format("Entrada demasiado grande en el ZIP: {} (más de {} bytes)", name,
                                             limits.max_entry));
            // Bytes of entries that classify will drop count too, since they cost the same work to
            // inflate.
            total += uint64_t(n);
            if (total > limits.max_total)
                return vlm::fail(fmt::format("El ZIP supera {} bytes descomprimidos (en {})", limits.max_total, name));
            data.insert(data.end(), chunk.begin(), chunk.begin() + n);
        }
        // Reached only after the entry was read to its end, so Stored never holds a partial file.
        classify(st, name, std::move(data));
    }
}

// The theme's pictures share one budget of decoded pixels. Each picture's
// size is read from its header before it is decoded; one that does not fit
// in what is left is not decoded, and the names of all such pictures are
// given in one warning at the end.
class PictureBudget {
public:
    explicit PictureBudget(uint64_t pixels) : left_(pixels) {}

    // The picture decoded, or an error; none when it is over the budget.
    std::optional<vlm::Result<RgbaImage>> decode(Picture picture) {
        vlm_renderer::DecodeLimits limits;
        // When the header gives no size there is nothing to check, and the decoder is left to
        // succeed or report its error.
        if (auto size = vlm_renderer::image_data_size(picture.data)) {
            // A picture beyond the decoder's own limits is a decoding failure.
            const bool decodable = size->first <= limits.max_side && size->second <= limits.max_side &&
                                   uint64_t(size->first) * size->second <= limits.max_pixels;
            // Only a picture the decoder would accept is held against the budget. One beyond the
            // decoder's limits goes on to decoding, so it is reported as an error and not as
            // omitted.
            if (decodable && !fits(picture.name, *size)) return std::nullopt;
        }
        auto img = vlm_renderer::decode_image_data(picture.data, limits);
        // Swapping with an empty vector releases the compressed bytes at once; clear() would keep
        // the allocation.
        Data().swap(picture.data);
        // Only a successful decode is charged, so a broken picture takes nothing from the ones
        // after it.
        if (img) spend(*img);
        return img;
    }

    // A still movie's bitmap, counted like any picture: none when it is over
    // the budget (then `dropped` is set) or cannot be decoded.
    std::optional<RgbaImage> decode_still(const std::string& name, const StaticSwfBitmap& bitmap, bool& dropped) {
        // A bitmap without a known size skips the check but is still charged once decoded.
        dropped = bitmap.size && !fits(name, *bitmap.size);
        if (dropped) return std::nullopt;
        auto img = decode_static_swf_bitmap(bitmap);
        if (img) spend(*img);
        return img;
    }

    // The full budget is passed in because `left_` has already been reduced by the time of the
    // warning.
    void report(uint64_t budget) const {
        if (dropped_.empty()) return;
        std::string names;
        for (const auto& d : dropped_) names += names.empty() ? d : ", " + d;
        vlm::log::warn(kTarget, "extract_zip: imágenes omitidas — el theme supera su presupuesto de píxeles",
                       {{"dropped", names}, {"budget_pixels", budget}});
    }

private:
    // True when a picture of this size fits in what is left; otherwise it
    // is noted for the warning.
    bool fits(const std::string& name, std::pair<uint32_t, uint32_t> size) {
        // The product is taken in 64 bits, as two 32-bit sides can overflow. With 1000000 pixels
        // left, 1000 x 1000 fits and 1001 x 1000 does not. A refusal leaves the budget unchanged,
        // so a smaller picture later may still fit.
        if (uint64_t(size.first) * size.second <= left_) return true;
        dropped_.push_back(fmt::format("{} ({} x {})", name, size.first, size.second));
        return false;
    }
    // Clamped at zero, because a picture whose size was not known beforehand may be larger than
    // what is left and the unsigned value would wrap.
    void spend(const RgbaImage& img) { left_ -= std::min(left_, uint64_t(img.width) * img.height); }

    uint64_t left_;
    std::vector<std::string> dropped_;
};

// `index` is the position of the alternative in ThemeVisual: extract_zip passes 0 for movies and 1
// for decoded pictures.
size_t count_kind(const std::array<ThemeVisual, 5>& slots, size_t index) {
    size_t n = 0;
    for (const ThemeVisual& v : slots) n += v.index() == index ? 1 : 0;
    return n;
}

}  // namespace

// Depends on the order of the alternatives in ThemeVisual. Reordering them means changing these
// cases and the count_kind calls in extract_zip.
std::string_view visual_name(const ThemeVisual& v) {
    switch (v.index()) {
        case 0: return "swf";
        case 1: return "png";
        default: return "none";
    }
}

// The budget is spent in the order of the code: background, overlay, then artworks 1 to 5. When it
// runs short, the higher slots are the likeliest to go without.
vlm::Result<ThemeContent> extract_zip(std::span<const uint8_t> zip, const ZipLimits& limits) {
    Stored st;
    if (auto ok = read_entries(zip, limits, st); !ok) return std::unexpected(ok.error());

    ThemeContent content;
    if (st.layout) {
        const std::string_view text(reinterpret_cast<const char*>(st.layout->data()), st.layout->size());
        // Checked before parsing so that the error can name the offending byte.
        if (auto bad = vlm::utf8::first_invalid(text))
            return vlm::fail(vlm::Error("Theme.xml no es UTF-8",
                                        vlm::Error(fmt::format("invalid UTF-8 sequence at byte {}", *bad))));
        auto layout = parse_theme_xml(text);
        if (!layout) return std::unexpected(layout.error());
        content.layout = std::move(*layout);
    } else {
        vlm::log::warn(kTarget, "Sin Theme.xml en el zip — usando defaults");
    }

    PictureBudget budget(limits.max_picture_pixels);
    // True when the movie has settled the background, which keeps the background image out. It
    // stays false for a movie turned into FLV video, so an image can be loaded along with the
    // video.
    bool movie_background = false;
    if (st.background_movie) {
        const Data& movie = st.background_movie->data;
        bool dropped = false;
        std::optional<RgbaImage> still;
        // The cases go from cheapest to play to dearest: an embedded video, then a single still
        // bitmap, then the SWF player. A bitmap that is found but cannot be decoded also ends at
        // the player. `dropped` is set by decode_still inside the second condition and read by the
        // third.
        if (auto flv = try_extract_swf_video_as_flv(movie)) {
            content.background_video_flv = std::move(*flv);
        } else if (auto bitmap = find_static_swf_bitmap(movie);
                   bitmap && (still = budget.decode_still(st.background_movie->name, *bitmap, dropped))) {
            vlm::log::debug(kTarget, "Background.swf decodificado como imagen estática (sin reproductor SWF)");
            content.background = std::move(*still);
            movie_background = true;
        } else if (dropped) {
            movie_background = true;  // a still over the budget leaves the slot empty
        } else {
            vlm::log::debug(kTarget, "Background.swf animado — se usará el reproductor SWF");
            // Moved out through `st`, because `movie` is a const reference and moving from it
            // would copy. `movie` must not be read after this.
            content.background = SwfMovieData{std::move(st.background_movie->data)};
            movie_background = true;
        }
    }
    if (!movie_background && st.background_image) {
        // Three outcomes: no value means over the budget and already noted, a value holding an
        // image is used, and a value holding an error is logged.
        if (auto img = budget.decode(std::move(*st.background_image)); !img) {
        } else if (*img) {
            content.background = std::move(**img);
        } else {
            vlm::log::warn(kTarget, "Error decodificando Background.png", {{"error", img->error().chain()}});
        }
    }

    if (st.overlay) {
        if (auto img = budget.decode(std::move(*st.overlay))) {
            // Unlike the other pictures, an overlay that cannot be decoded fails the whole theme.
            // One over the budget is just left out.
            if (!*img) return vlm::fail(vlm::Error("Error en Video.png", img->error()));
            content.overlay = std::move(**img);
        }
    }

    for (size_t n = 1; n <= 5; ++n) {
        const size_t i = n - 1;
        if (st.slot_movie[i]) {
            const Data& movie = st.slot_movie[i]->data;
            // Both sizes are read while the movie's bytes are still in place; the player branch
            // below moves them away.
            const auto stage = read_swf_stage_size(movie);
            const auto content_size = get_swf_content_size(movie);
            bool dropped = false;
            std::optional<RgbaImage> still;
            std::optional<StillPlacement> placed;
            if (auto bitmap = find_static_swf_bitmap(movie)) {
                still = budget.decode_still(st.slot_movie[i]->name, *bitmap, dropped);
                // The placement is taken even if decoding fails, but it is stored only with a
                // decoded still.
                placed = bitmap->placed;
            }
            if (dropped) {
                // Over the pixel budget: the slot stays empty.
            } else if (still) {
                vlm::log::warn(kTarget, "extract_zip: SWF estático extraído como PNG (artwork_from_swf=true)",
                               {{"slot", n}, {"w", still->width}, {"h", still->height}, {"swf_stage_w", stage.first},
                                {"swf_stage_h", stage.second}, {"swf_content_w", content_size.first},
                                {"swf_content_h", content_size.second}});
                content.artworks[i] = std::move(*still);
                content.artwork_from_swf[i] = true;
                // The still alone no longer tells how it sat in the movie, so stage size, content
                // size and placement are recorded beside it.
                content.artwork_swf_stage_sizes[i] = stage;
                content.artwork_swf_content_sizes[i] = content_size;
                content.artwork_swf_still_placements[i] = placed;
            } else {
                vlm::log::warn(kTarget, "extract_zip: SWF dinámico o sin bitmap — se usará el reproductor SWF",
                               {{"slot", n}});
                content.artworks[i] = SwfMovieData{std::move(st.slot_movie[i]->data)};
            }
        } else if (st.slot_image[i]) {
            if (auto img = budget.decode(std::move(*st.slot_image[i])); !img) {
            } else if (*img) {
                content.artworks[i] = std::move(**img);
            } else {
                vlm::log::warn(kTarget, "Error decodificando artwork PNG", {{"slot", n}, {"error", img->error().chain()}});
            }
        }
    }
    // Has to follow the last decode, so that the warning names each omitted picture.
    budget.report(limits.max_picture_pixels);

    vlm::log::info(kTarget, "Zip extraído",
                   {{"background", visual_name(content.background)}, {"has_overlay", content.overlay.has_value()},
                    {"artworks_swf", count_kind(content.artworks, 0)}, {"artworks_png", count_kind(content.artworks, 1)}});
    return content;
}

}  // namespace vlm_theme
