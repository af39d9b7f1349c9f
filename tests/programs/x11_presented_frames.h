#pragma once
// Counts requests that the X server the test owns is sent, by every
// client, through its RECORD extension: a program test can wait for what a
// program asked of the server, however slowly a loaded machine runs it.
// `PresentedFrames` counts the pictures put on screen: every frame the
// software renderer presents is one image request (PutImage, or MIT-SHM's
// ShmPutImage). Header only.
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/wait.h"

// Last: Xlib defines names such as Status and None as macros.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace vlm_programs_test {

class RecordedRequests {
public:
    // Counts from now on the core requests `core` (and, with `shm_put_image`,
    // MIT-SHM's ShmPutImage) on the server `display` names; `ok()` is false
    // when it cannot (no server, no RECORD).
    RecordedRequests(const std::string& display, std::vector<unsigned char> core, bool shm_put_image) {
        control_ = XOpenDisplay(display.c_str());
        data_ = XOpenDisplay(display.c_str());
        if (!control_ || !data_) return;
        int major = 0, first_event = 0, first_error = 0;
        if (!XRecordQueryVersion(control_, &major, &first_event)) return;
        std::vector<XRecordRange*> ranges;
        for (unsigned char request : core) {
            XRecordRange* range = XRecordAllocRange();
            if (!range) break;
            range->core_requests.first = range->core_requests.last = request;
            ranges.push_back(range);
        }
        int shm = 0;
        XRecordRange* range = nullptr;
        if (shm_put_image && XQueryExtension(control_, "MIT-SHM", &shm, &first_event, &first_error) &&
            (range = XRecordAllocRange())) {
            constexpr unsigned char kShmPutImage = 3;
            range->ext_requests.ext_major = {static_cast<unsigned char>(shm), static_cast<unsigned char>(shm)};
            range->ext_requests.ext_minor = {kShmPutImage, kShmPutImage};
            ranges.push_back(range);
        }
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges.data(), int(ranges.size()));
        for (auto* r : ranges) XFree(r);
        if (!context_) return;
        XSync(control_, False);
        recording_ = std::thread([this] {
            if (!XRecordEnableContext(data_, context_, &RecordedRequests::seen, reinterpret_cast<XPointer>(this)))
                started_ = true;
        });
        // Counting starts once the server has taken the request to record.
        if (!vlm::testing::wait_until([&] { return started_.load(); })) std::abort();
    }
    ~RecordedRequests() {
        if (recording_.joinable()) {
            XRecordDisableContext(control_, context_);
            XSync(control_, False);
            recording_.join();
        }
        if (context_) XRecordFreeContext(control_, context_);
        if (data_) XCloseDisplay(data_);
        if (control_) XCloseDisplay(control_);
    }
    RecordedRequests(const RecordedRequests&) = delete;
    RecordedRequests& operator=(const RecordedRequests&) = delete;

    bool ok() const { return recording_.joinable(); }
    // The requests seen since the counter was made.
    std::uint64_t count() const { return frames_; }

private:
    static void seen(XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<RecordedRequests*>(closure);
        if (data->category == XRecordStartOfData) self->started_ = true;
        else if (data->category == XRecordFromClient) ++self->frames_;
        XRecordFreeData(data);
    }

    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordContext context_ = 0;
    std::atomic<bool> started_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::thread recording_;
};

class PresentedFrames : public RecordedRequests {
public:
    explicit PresentedFrames(const std::string& display) : RecordedRequests(display, {X_PutImage}, true) {}
};

}  // namespace vlm_programs_test
