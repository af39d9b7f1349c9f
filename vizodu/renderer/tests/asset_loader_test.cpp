/*
 * Checks the asset loader in three stages. Keys and worker counts are tested as plain values.
 * Next, a loader without workers is moved through its states by hand: a request puts a key in
 * loading, then mark_ready or mark_failed stands in for a worker's answer, and texture ids come
 * back when the loader drops them. Finally, started loaders read files from a temporary folder,
 * and the decoder is called directly. Several checks rest on captured log lines, matched by exact
 * message and by field position, so rewording a message or reordering its fields breaks them.
 */
#include <gtest/gtest.h>


#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "image_fixtures.h"
#include "vizodu/renderer/asset_loader.h"
#include "vizodu/renderer/image_decode.h"

namespace fs = std::filesystem;
using namespace vlm_renderer;
using namespace vlm_renderer::testing;
using AS = AssetState;

namespace {

// Polls until `n` answers arrived (or the stale-answer log appeared, when
// `stale` is set); bounded so a lost answer fails instead of hanging.
std::vector<AssetResponse> poll_until(AssetLoader& loader, size_t n, vlm::log::CaptureSink* stale = nullptr) {
    std::vector<AssetResponse> got;
    vlm::testing::wait_until(
        [&] {
            // One poll may return no answers or several, so batches add up across polls and the
            // result can hold more than `n`. Callers check the size themselves.
            auto batch = loader.poll_responses();
            for (auto& r : batch) got.push_back(std::move(r));
            // A dropped answer never reaches `got`, so without this second condition a test that
            // expects a drop would sit out the whole time limit.
            return got.size() >= n || (stale && stale->contains("respuestas obsoletas descartadas este frame"));
        },
        vlm::testing::kEventLimit, std::chrono::milliseconds(5));
    return got;
}

}  // namespace

TEST(AssetKey, EqualityIgnoresDisplayNameAndNonArtworkSlots) {
    AssetKeyHash h;
    struct Case {
        AssetKey a, b;
        bool equal;
    } cases[] = {
        {AssetKey::wheel_art("NES", "smb", "Super Mario", ""), AssetKey::wheel_art("NES", "smb", "Other", ""), true},
        {AssetKey::wheel_art("NES", "smb", "", "p1"), AssetKey::wheel_art("NES", "smb", "", "p2"), false},
        {AssetKey::artwork("NES", "smb", 2), AssetKey::artwork("NES", "smb", 3), false},
        {AssetKey::artwork("NES", "smb", 2), AssetKey::artwork("NES", "smb", 2), true},
        {AssetKey::special_art("NES", "x"), AssetKey::static_video_image("NES", "x"), false},
        {AssetKey::pointer("NES"), AssetKey::special_art("NES", "__pointer__"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equal keys must hash alike or a hash table would miss them. Unequal keys may share a
        // hash, so nothing is asked of those rows.
        if (c.equal) {
            EXPECT_EQ(h(c.a), h(c.b));
        }
    }
    EXPECT_EQ(AssetKey::pointer("NES").name, "__pointer__");
}

TEST(AssetLoader, WorkerCount) {
    // Zero gives two workers, not none. Small counts are kept as they are, and 16 comes down to 4.
    EXPECT_EQ(AssetLoader::worker_count(0), 2u);
    EXPECT_EQ(AssetLoader::worker_count(1), 1u);
    EXPECT_EQ(AssetLoader::worker_count(3), 3u);
    EXPECT_EQ(AssetLoader::worker_count(16), 4u);
}

class LoaderStates : public ::testing::Test {
protected:
    // Must stay declared before `loader`, whose initializer reads tmp.path. Members are built in
    // this order and destroyed in reverse, so the folder object also outlives the loader.
    TempDir tmp;
    AssetLoader loader{tmp.path};  // no workers: requests only queue
    AssetKey a = AssetKey::wheel_art("NES", "a", "", "");
    AssetKey b = AssetKey::wheel_art("NES", "b", "", "");
    // Shares system and name with `a`, so a lookup that confused the kinds of art would show up as
    // a wrong texture id.
    AssetKey art2 = AssetKey::artwork("NES", "a", 2);
    AssetKey art3 = AssetKey::artwork("NES", "a", 3);
};

// The requests that went to the workers, as the log tells them: each
// one's name and generation.
std::vector<std::pair<std::string, std::string>> sent(const vlm::log::CaptureSink& sink) {
    std::vector<std::pair<std::string, std::string>> out;
    // Fields are read by position: index 1 is the name, index 3 the generation as text.
    for (const auto& e : sink.events())
        if (e.message == "[asset] REQUEST enviado al worker") out.emplace_back(e.fields[1].value, e.fields[3].value);
    return out;
}

TEST_F(LoaderStates, RequestOnceFailThenSkipUntilContextChange) {
    vlm::log::ScopedCapture cap;
    loader.request(a);
    // The key is already loading, so this second request sends nothing and the pending count stays
    // at 1.
    loader.request(a);
    EXPECT_EQ(sent(cap.sink()).size(), 1u);
    EXPECT_EQ(loader.pending_count(), 1u);
    EXPECT_TRUE(loader.contains(a));
    EXPECT_EQ(loader.ready_texture(a), std::nullopt);  // loading

    // The failed key stays in the table, which is what makes later requests skip it. Only the
    // pending count drops, from 1 to 0.
    loader.mark_failed(a);
    EXPECT_EQ(loader.pending_count(), 0u);
    EXPECT_TRUE(loader.contains(a));
    EXPECT_EQ(loader.ready_texture(a), std::nullopt);
    // Asked for on every frame it is on screen: the skip is said once.
    for (int frame = 0; frame < 100; ++frame) loader.request(a);
    EXPECT_EQ(sent(cap.sink()).size(), 1u);
    std::size_t skips = 0;
    for (const auto& e : cap.sink().events()) skips += e.message == "[asset] SKIP (Failed) — PNG no encontrado o cargado fallido";
    EXPECT_EQ(skips, 1u) << "failed, the key is skipped";
    // Emptied here so that the silence check below and the later sent() call see new events only.
    cap.sink().clear();
    loader.request_path(a, tmp.path / "x.png");  // silent for a present key
    EXPECT_TRUE(cap.sink().events().empty());

    // Setting the same system again still starts a new generation and forgets the failure. The
    // returned list is empty because no key held a texture.
    EXPECT_TRUE(loader.set_context("NES", false).empty());
    loader.request(a);
    EXPECT_EQ(sent(cap.sink()), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}}))
        << "asked again in the new generation";
    // A mark_failed for a key that is gone leaves the counter at 0.
    EXPECT_TRUE(loader.set_context("NES", false).empty());
    loader.mark_failed(b);
    EXPECT_EQ(loader.pending_count(), 0u);
}

TEST_F(LoaderStates, ReadyIdsAreHandedBackWheneverTheLoaderLetsGoOfThem) {
    loader.request(a);
    EXPECT_EQ(loader.mark_ready(a, 10), std::nullopt);
    EXPECT_EQ(loader.ready_texture(a), 10u);
    EXPECT_EQ(loader.ready_count(), 1u);
    EXPECT_EQ(loader.pending_count(), 0u);
    // Replaced by a second answer: the first texture is handed back.
    EXPECT_EQ(loader.mark_ready(a, 11), 10u);
    // The id is unchanged, so nothing is handed back. Returning 11 here would lead the caller to
    // free a texture the loader still shows.
    EXPECT_EQ(loader.mark_ready(a, 11), std::nullopt);
    // Counts answers taken, not keys held: `a` alone received 10, 11 and 11 again, which makes 3.
    EXPECT_EQ(loader.ready_count(), 3u);
    // Absent key: inserted as Ready.
    EXPECT_EQ(loader.mark_ready(b, 12), std::nullopt);
    EXPECT_EQ(loader.ready_texture(b), 12u);
    // Forgetting a key passes its id back exactly once; the second call finds no key and returns
    // nothing.
    EXPECT_EQ(loader.forget(b), 12u);
    EXPECT_EQ(loader.forget(b), std::nullopt);

    (void)loader.mark_ready(art2, 20);
    (void)loader.mark_ready(art3, 21);
    loader.request(b);  // Loading: evicted without an id
    // With an empty argument no wheel art is kept: 11 comes back for `a`, while `b` goes silently
    // because it has no texture yet.
    auto evicted = loader.evict_wheel_art({});
    EXPECT_EQ(evicted, std::vector<TextureId>{11});
    EXPECT_FALSE(loader.contains(b));
    EXPECT_EQ(loader.ready_texture(art2), 20u);  // artwork untouched
    EXPECT_EQ(loader.evict_artwork_except({art3}), std::vector<TextureId>{20});
    EXPECT_EQ(loader.ready_texture(art3), 21u);

    // Only 21 is left to return, since 11, 12 and 20 were handed back earlier. An id returned
    // twice would be freed twice.
    auto released = loader.set_context("SNES", false);
    EXPECT_EQ(released, std::vector<TextureId>{21});
    EXPECT_EQ(loader.cache_size(), 0u);
    EXPECT_EQ(loader.ready_count(), 0u);
}

TEST(AssetWorkers, DecodeEveryFormatAndAnswerFailuresWithoutPixels) {
    TempDir tmp;
    write_all_formats(tmp.path / "img", "pic", 5, 3);
    // The first four bytes match a PNG signature and the rest do not, so the extension and opening
    // bytes alone must not be enough.
    write_file(tmp.path / "img" / "corrupt.png", {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5});
    auto png = read_file(tmp.path / "img" / "pic.png");
    png.resize(png.size() / 2);
    write_file(tmp.path / "img" / "truncated.png", png);
    auto jpg = read_file(tmp.path / "img" / "pic.jpg");
    jpg.resize(40);
    write_file(tmp.path / "img" / "truncated.jpg", jpg);
    // This file and pic.xyz hold valid PNG bytes, so their failure comes from the file name and
    // not from the content.
    write_file(tmp.path / "img" / "noext", read_file(tmp.path / "img" / "pic.png"));
    write_file(tmp.path / "img" / "pic.xyz", read_file(tmp.path / "img" / "pic.png"));
    // Stored as upper case, requested in mixed case.
    write_file(tmp.path / "img" / "CASED.PNG", read_file(tmp.path / "img" / "pic.png"));

    // Declared outside the block below so that it outlives the loader and its workers, which log
    // into it.
    vlm::log::ScopedCapture cap;
    {
        auto started = AssetLoader::start(tmp.path, 4);
        ASSERT_TRUE(started);
        AssetLoader& loader = **started;
        const std::vector<std::string> good = {"pic.png", "pic.jpg", "pic.gif", "pic.bmp", "pic.webp", "pic.tif", "Cased.png"};
        const std::vector<std::string> bad = {"corrupt.png", "truncated.png", "truncated.jpg", "noext", "pic.xyz",
                                              "missing.png", "../nofolder/x.png"};
        // The file name doubles as the key's name, which lets each answer be traced back to its
        // list.
        for (const auto& n : good) loader.request_path(AssetKey::special_art("S", n), tmp.path / "img" / n);
        for (const auto& n : bad) loader.request_path(AssetKey::special_art("S", n), tmp.path / "img" / n);
        auto answers = poll_until(loader, good.size() + bad.size());
        // Failures are answered too. A request that got no answer would leave its key loading for
        // good.
        ASSERT_EQ(answers.size(), good.size() + bad.size());
        for (const auto& r : answers) {
            // Several workers run at once, so answers may come in any order and are sorted by
            // name, not by position.
            const bool ok = std::find(good.begin(), good.end(), r.key.name) != good.end();
            SCOPED_TRACE(r.key.name);
            // No set_context call was made, so the loader is still in its first generation, 0.
            EXPECT_EQ(r.generation, 0u);
            if (!ok) {
                EXPECT_TRUE(r.pixels.empty());
                EXPECT_EQ(r.width, 0u);
                continue;
            }
            // These are ASSERTs because the comparisons below index into the pixels: 5 x 3 x 4
            // gives 60 bytes.
            ASSERT_EQ(r.width, 5u);
            ASSERT_EQ(r.height, 3u);
            ASSERT_EQ(r.pixels.size(), 5u * 3 * 4);
            // Only the first two pixels are compared here, opaque red and then opaque green,
            // instead of the gradient used for the other formats.
            if (r.key.name == "pic.gif") {
                EXPECT_EQ(std::vector<uint8_t>(r.pixels.begin(), r.pixels.begin() + 8),
                          (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
                continue;
            }
            // JPEG is lossy, so each byte may be off by 12. The remaining formats must match
            // exactly.
            const int tol = r.key.name == "pic.jpg" ? 12 : 0;
            const auto want = gradient(5, 3);
            for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(r.pixels[i], want[i], tol) << "byte " << i;
        }
    }
    EXPECT_TRUE(cap.sink().contains("[asset] match case-insensitive encontrado"));
    EXPECT_TRUE(cap.sink().contains("[asset] FALLO — archivo no encontrado (ni directo ni case-insensitive)"));
    EXPECT_TRUE(cap.sink().contains("[asset] FALLO — error al abrir imagen"));
    for (const auto& e : cap.sink().events())
        if (e.message.find("archivo no encontrado") != std::string::npos &&
            e.fields[0].value.find("nofolder") != std::string::npos) {
            EXPECT_EQ(e.fields[1].value, "false");
        }
}

TEST(AssetWorkers, AnswersOfAnOlderGenerationAreDropped) {
    TempDir tmp;
    write_all_formats(tmp.path / "Media" / "NES" / "Images" / "Wheel", "smb", 2, 2);
    fs::rename(tmp.path / "Media" / "NES" / "Images" / "Wheel" / "smb.png",
               tmp.path / "Media" / "NES" / "Images" / "Wheel" / "SMB.PNG");
    auto started = AssetLoader::start(tmp.path, 2);
    ASSERT_TRUE(started);
    AssetLoader& loader = **started;
    vlm::log::ScopedCapture cap;
    // Sent in generation 0. No poll happens before set_context moves to generation 1, so however
    // fast a worker is, its answer is examined only once it is out of date.
    loader.request(AssetKey::wheel_art("NES", "smb", "", ""));
    (void)loader.set_context("NES", false);
    auto got = poll_until(loader, 1, &cap.sink());
    EXPECT_TRUE(got.empty());
    bool named = false;
    for (const auto& e : cap.sink().events())
        if (e.message == "[asset] DESCARTADO — respuesta de generación obsoleta") {
            named = true;
            // Field 1 is the generation the answer belongs to, field 2 the loader's current one.
            EXPECT_EQ(e.fields[1].value, "0");
            EXPECT_EQ(e.fields[2].value, "1");
        }
    EXPECT_TRUE(named);

    // The same key in the new generation is answered and handed out.
    loader.request(AssetKey::wheel_art("NES", "smb", "", ""));
    // The sink is left out on purpose: it still holds the stale-answer line from before, which
    // would end this wait at once.
    got = poll_until(loader, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].generation, 1u);
    EXPECT_EQ(got[0].width, 2u);
}

TEST(ImageDecode, GreyscaleGetsOpaqueAlphaAndOversizedImagesFail) {
    auto grey = encode_png(gradient(3, 2), 3, 2, 1);
    auto img = decode_image(grey, "png");
    ASSERT_TRUE(img);
    ASSERT_EQ(img->pixels.size(), 3u * 2 * 4);
    // Grey is spread over red, green and blue alike, and alpha is filled in as 255.
    for (size_t i = 0; i < img->pixels.size(); i += 4) {
        EXPECT_EQ(img->pixels[i], img->pixels[i + 1]);
        EXPECT_EQ(img->pixels[i], img->pixels[i + 2]);
        EXPECT_EQ(img->pixels[i + 3], 255);
    }
    // A header that claims 12000 x 12000 (576 MB decoded) fails before decoding.
    auto huge = encode_png(gradient(1, 1), 1, 1);
    // Width and height as big-endian 32-bit numbers: 0x2EE0 is 12000. They start at byte 16 of a
    // PNG, after the 8-byte signature and the header chunk's length and type.
    const uint8_t dims[8] = {0, 0, 0x2E, 0xE0, 0, 0, 0x2E, 0xE0};
    std::copy(dims, dims + 8, huge.begin() + 16);
    auto r = decode_image(huge, "png");
    ASSERT_FALSE(r);
    // The header's checksum was not updated, so the text is checked to show that the size limit,
    // not the checksum, caused the failure.
    EXPECT_NE(r.error().to_string().find("exceeds the decoding limit"), std::string::npos);
    // 4 x 4 pixels at 4 bytes each need 64 bytes, one more than the limit given.
    EXPECT_FALSE(decode_image(encode_png(gradient(4, 4), 4, 4), "png", 63));
    // The same bytes decoded as "png" above, so only the format name can make these two calls
    // fail.
    EXPECT_FALSE(decode_image(grey, ""));
    EXPECT_FALSE(decode_image(grey, "ico"));
}
