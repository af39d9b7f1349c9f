/*
 * Drives TextureStore against a backend that keeps textures in a map, so the tests can compare
 * both what the store reports and what reached the backend. Each test builds a fresh backend and
 * store, and the store makes its white texture as id 1 straight away, which is why uploads get ids
 * from 2. Removing an uploaded texture normally parks its backend texture in a pool keyed by size,
 * and a later upload of that size takes it over under a new id. The tests pin down when the pool
 * gives textures up instead: by count per size, by total bytes, by age in frames, on purge and on
 * destruction.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/renderer/testing/probes.h"
#include "vizodu/renderer/texture.h"

using namespace vlm_renderer;

namespace {

// Keeps textures in memory and records every call.
struct FakeBackend : TextureBackend {
    // Pixels are held without row padding, w * 4 bytes per row, so they compare directly with the
    // data a test uploaded.
    struct Tex {
        uint32_t w, h;
        std::string label;
        std::vector<uint8_t> pixels;
    };
    std::map<uint32_t, Tex> live;
    std::vector<uint32_t> destroyed;
    // Also records the write that fills the white texture when a store is built.
    std::vector<uint32_t> write_strides;
    // Handles start well above the ids these tests are issued, so mixing up the two cannot pass by
    // chance.
    uint32_t next = 100;

    uint32_t create(uint32_t w, uint32_t h, std::string_view label) override {
        // The 0xAB filler keeps a texture that was never written from comparing equal to an
        // expected all-zero one.
        live[next] = {w, h, std::string(label), std::vector<uint8_t>(size_t(w) * h * 4, 0xAB)};
        return next++;
    }
    void write(uint32_t handle, uint32_t w, uint32_t h, const uint8_t* data, uint32_t stride) override {
        write_strides.push_back(stride);
        auto& t = live.at(handle);
        // Source rows lie stride bytes apart, but only the first w * 4 bytes of each are kept,
        // which drops the padding.
        for (uint32_t y = 0; y < h; ++y) std::copy(data + y * stride, data + y * stride + w * 4, &t.pixels[y * w * 4]);
    }
    void destroy(uint32_t handle) override {
        // erase returns 0 for a handle that is no longer live. The assertion then leaves only this
        // function, so the handle is not added to destroyed.
        ASSERT_TRUE(live.erase(handle)) << "destroyed twice";
        destroyed.push_back(handle);
    }
};

// All four channels get the same value, so solid(w, h, 0) is transparent black.
std::vector<uint8_t> solid(uint32_t w, uint32_t h, uint8_t v) { return std::vector<uint8_t>(size_t(w) * h * 4, v); }

}  // namespace

TEST(TextureStore, IdsStartAfterTheWhiteTextureAndAreNeverReused) {
    auto be = std::make_shared<FakeBackend>();
    TextureStore store(be);
    EXPECT_EQ(store.white_texture(), 1u);
    EXPECT_EQ(store.texture_size(1), (std::pair<uint32_t, uint32_t>{1, 1}));
    EXPECT_EQ(be->live.at(store.entry(1)->handle).pixels, std::vector<uint8_t>(4, 255));
    TextureId a = store.upload_rgba(solid(4, 4, 1), 4, 4);
    TextureId b = store.upload_rgba(solid(4, 4, 2), 4, 4);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    store.remove(a);
    store.remove(a);   // second removal: nothing
    store.remove(99);  // never issued: nothing
    // The upload takes over the backend texture that a left in the pool, yet gets the fresh id 4
    // rather than a's old 2.
    EXPECT_EQ(store.upload_rgba(solid(4, 4, 3), 4, 4), 4u);
    EXPECT_FALSE(store.texture_size(a));
    EXPECT_EQ(store.pooled_count(), 0u);  // the pooled texture was reused
}

TEST(TextureStore, ShortUploadIsTransparentBlackAndUpdateNeedsTheExactLength) {
    auto be = std::make_shared<FakeBackend>();
    TextureStore store(be);
    vlm::log::ScopedCapture cap;
    store.upload_rgba(solid(10, 10, 7), 10, 10);  // leaves non-zero staging behind
    // One byte short of 10 * 10 * 4 = 400. An id is still issued, but none of the 9s are kept: the
    // whole texture becomes zeros.
    TextureId id = store.upload_rgba(std::vector<uint8_t>(399, 9), 10, 10);
    auto events = cap.sink().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "[upload_rgba] data.len() < width*height*4 — upload con zeros para evitar OOB");
    EXPECT_EQ(events[0].fields[2].value, "399");
    EXPECT_EQ(events[0].fields[3].value, "400");
    EXPECT_EQ(be->live.at(store.entry(id)->handle).pixels, solid(10, 10, 0));

    cap.sink().clear();
    // Unlike an upload, an update refuses data that is too long as well as too short, and leaves
    // the old pixels in place.
    for (size_t len : {399u, 401u}) store.update_rgba(id, std::vector<uint8_t>(len, 5));
    EXPECT_EQ(cap.sink().events().size(), 2u);
    EXPECT_TRUE(cap.sink().contains("[update_rgba] size mismatch — upload cancelado para evitar panic OOB"));
    EXPECT_EQ(be->live.at(store.entry(id)->handle).pixels, solid(10, 10, 0));
    store.update_rgba(id, solid(10, 10, 5));
    EXPECT_EQ(be->live.at(store.entry(id)->handle).pixels, solid(10, 10, 5));

    cap.sink().clear();
    store.update_rgba(12345, solid(10, 10, 5));  // unknown id: silent
    EXPECT_TRUE(cap.sink().events().empty());
}

TEST(TextureStore, RowsArePaddedTo256BytesUnlessAlreadyAligned) {
    auto be = std::make_shared<FakeBackend>();
    TextureStore store(be);
    // Drops the stride recorded for the white texture, so the list below covers only this test's
    // uploads.
    be->write_strides.clear();
    std::vector<uint8_t> data(10 * 3 * 4);
    // The 120 bytes all differ, so a shifted or swapped row would show in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    TextureId narrow = store.upload_rgba(data, 10, 3);
    store.upload_rgba(solid(64, 2, 1), 64, 2);
    // Longer data than needed is accepted and cut.
    store.upload_rgba(std::vector<uint8_t>(64 * 2 * 4 + 17, 1), 64, 2);
    // A width of 10 needs 40 bytes per row, padded to 256; a width of 64 needs exactly 256 and
    // gets no extra.
    EXPECT_EQ(be->write_strides, (std::vector<uint32_t>{256, 256, 256}));
    EXPECT_EQ(be->live.at(store.entry(narrow)->handle).pixels, data);
    // 65 * 4 = 260 bytes, just past one 256-byte step, so the stride goes up to 512.
    store.upload_rgba(solid(65, 1, 1), 65, 1);
    EXPECT_EQ(be->write_strides.back(), 512u);
}

TEST(TextureStore, PoolReusesNewestAndKeepsEightPerSize) {
    auto be = std::make_shared<FakeBackend>();
    TextureStore store(be);
    std::vector<TextureId> ids;
    // One more than the pool keeps for a size. The ids run from 2 to 10.
    for (int i = 0; i < 9; ++i) ids.push_back(store.upload_rgba(solid(32, 32, 1), 32, 32));
    const uint32_t first_handle = store.entry(ids[0])->handle;
    const uint32_t last_handle = store.entry(ids[8])->handle;
    for (TextureId id : ids) store.remove(id);
    EXPECT_EQ(TextureStoreProbe::pooled_count(store, 32, 32), 8u);
    ASSERT_EQ(be->destroyed.size(), 1u);
    EXPECT_EQ(be->destroyed[0], first_handle);  // oldest evicted

    TextureId again = store.upload_rgba(solid(32, 32, 2), 32, 32);
    EXPECT_EQ(store.entry(again)->handle, last_handle);      // newest reused
    // The label dates from when the backend texture was created for id 10, so it no longer matches
    // the new id 11.
    EXPECT_EQ(store.entry(again)->label, "tex_10");          // keeps its first label
    EXPECT_EQ(be->live.at(last_handle).label, "tex_10");
    EXPECT_EQ(again, 11u);
}

// A pooled texture that no upload takes for a while goes; one taken and
// let go again starts its time anew.
TEST(TextureStore, PooledTexturesNoUploadTakesGoAfterAWhile) {
    auto be = std::make_shared<FakeBackend>();
    TextureStore store(be);
    const TextureId stale = store.upload_rgba(solid(32, 32, 1), 32, 32);
    const TextureId busy = store.upload_rgba(solid(16, 16, 1), 16, 16);
    const uint32_t stale_handle = store.entry(stale)->handle;
    store.remove(stale);
    store.remove(busy);
    // The pool's age is counted in end_frame calls, not in clock time.
    auto frames = [&](uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) store.end_frame();
    };
    frames(TextureStore::kPoolFrames / 2);
    // Taken by an upload of its size, and let go again.
    store.remove(store.upload_rgba(solid(16, 16, 2), 16, 16));
    // By now the 32 x 32 texture has waited about kPoolFrames + 60 frames, but the 16 x 16 one
    // only half of kPoolFrames + 60 since it was last let go.
    frames(TextureStore::kPoolFrames / 2 + 60);
    EXPECT_EQ(TextureStoreProbe::pooled_count(store, 32, 32), 0u);
    EXPECT_EQ(be->destroyed, std::vector<uint32_t>{stale_handle});
    EXPECT_EQ(TextureStoreProbe::pooled_count(store, 16, 16), 1u);
    EXPECT_EQ(TextureStoreProbe::pooled_bytes(store), 16u * 16 * 4);
    frames(TextureStore::kPoolFrames);
    EXPECT_EQ(store.pooled_count(), 0u);
    EXPECT_EQ(TextureStoreProbe::pooled_bytes(store), 0u);
    EXPECT_EQ(be->live.size(), 1u);  // only the white texture is left
}

TEST(TextureStore, WhiteTextureIsDestroyedNotPooled) {
    auto be = std::make_shared<FakeBackend>();
    TextureStore store(be);
    store.remove(1);
    EXPECT_EQ(be->destroyed.size(), 1u);
    EXPECT_EQ(store.pooled_count(), 0u);
    // The id is still reported as 1 even though its backend texture is gone.
    EXPECT_EQ(store.white_texture(), 1u);
}

TEST(TextureStore, PoolIsCappedByTotalBytesAcrossSizes) {
    auto be = std::make_shared<FakeBackend>();
    // Room for three 16 x 16 textures (1 KiB each).
    TextureStore store(be, 3 * 1024);
    std::vector<TextureId> ids;
    for (uint32_t s : {16u, 16u, 16u}) ids.push_back(store.upload_rgba(solid(s, s, 1), s, s));
    TextureId wide = store.upload_rgba(solid(32, 16, 1), 32, 16);  // 2 KiB
    TextureId huge = store.upload_rgba(solid(64, 64, 1), 64, 64);  // 16 KiB: above the whole limit
    for (TextureId id : ids) store.remove(id);
    // Exactly at the limit is allowed; nothing has been evicted yet.
    EXPECT_EQ(TextureStoreProbe::pooled_bytes(store), 3u * 1024);
    // 3072 + 2048 = 5120 bytes, so two textures of 1024 must go to get back to 3072. Eviction
    // crosses sizes.
    store.remove(wide);  // the two oldest 16 x 16 make room
    EXPECT_EQ(TextureStoreProbe::pooled_count(store, 16, 16), 1u);
    EXPECT_EQ(TextureStoreProbe::pooled_count(store, 32, 16), 1u);
    EXPECT_EQ(TextureStoreProbe::pooled_bytes(store), 3u * 1024);
    // 16384 bytes can never fit, so the texture is destroyed directly and the pool's contents
    // stay, as the purge count of 2 below confirms.
    store.remove(huge);
    EXPECT_EQ(TextureStoreProbe::pooled_count(store, 64, 64), 0u);
    EXPECT_EQ(be->destroyed.size(), 3u);

    EXPECT_EQ(store.purge_pool(), 2u);
    EXPECT_EQ(TextureStoreProbe::pooled_bytes(store), 0u);
    EXPECT_EQ(be->live.size(), 1u);  // only the white texture is left
}

// The pool holds a few screens' worth: a full-HD screen keeps a few of its
// backgrounds, a small window no more than the floor, and a window made
// smaller lets the oldest go at once.
TEST(TextureStore, PoolFollowsTheScreensSize) {
    // Four full screens at four bytes per pixel, 33,177,600 bytes.
    EXPECT_EQ(pool_byte_limit_for(1920, 1080), 4ull * 1920 * 1080 * 4);
    EXPECT_EQ(pool_byte_limit_for(640, 480), kMinPoolByteLimit);
    EXPECT_LT(TextureStore::kDefaultPoolByteLimit, 256ull << 20);

    auto be = std::make_shared<FakeBackend>();
    TextureStore store(be, 4 * 1024);
    std::vector<TextureId> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(store.upload_rgba(solid(16, 16, 1), 16, 16));
    for (TextureId id : ids) store.remove(id);
    ASSERT_EQ(TextureStoreProbe::pooled_bytes(store), 4u * 1024);
    // Lowering the limit evicts within this call, from 4096 bytes to 2048, without waiting for a
    // remove or an end_frame.
    store.set_pool_byte_limit(2 * 1024);
    EXPECT_EQ(TextureStoreProbe::pooled_count(store, 16, 16), 2u);
    EXPECT_EQ(TextureStoreProbe::pooled_bytes(store), 2u * 1024);
    EXPECT_EQ(be->destroyed.size(), 2u);
}

TEST(TextureStore, DroppingTheStoreDestroysEverything) {
    auto be = std::make_shared<FakeBackend>();
    {
        TextureStore store(be);
        store.upload_rgba(solid(2, 2, 1), 2, 2);
        // Leaves one texture in the pool beside the one still in use and the white one, so the
        // destructor has all three sorts to free. The test's own shared_ptr keeps the backend
        // alive to be inspected afterwards.
        store.remove(store.upload_rgba(solid(2, 2, 1), 2, 2));
    }
    EXPECT_TRUE(be->live.empty());
}
