#pragma once
// Counts the pictures the X server is asked to put on screen: every frame
// the software renderer presents is one image request (PutImage, or
// MIT-SHM's ShmPutImage), so a program test can wait for frames a program
// has drawn, however slowly a loaded machine draws them. Uses the RECORD
// extension of the X server the test owns. Header only.
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>

#include "common/testing/wait.h"

// Last: Xlib defines names such as Status and None as macros.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace vlm_programs_test {

class PresentedFrames {
public:
    // Counts from now on the server `display` names; `ok()` is false when it
    // cannot (no server, no RECORD).
    explicit PresentedFrames(const std::string& display) {
        control_ = XOpenDisplay(display.c_str());
        data_ = XOpenDisplay(display.c_str());
        if (!control_ || !data_) return;
        int major = 0, first_event = 0, first_error = 0;
        if (!XRecordQueryVersion(control_, &major, &first_event)) return;
        XRecordRange* ranges[2] = {XRecordAllocRange(), nullptr};
        if (!ranges[0]) return;
        ranges[0]->core_requests.first = X_PutImage;
        ranges[0]->core_requests.last = X_PutImage;
        int count = 1;
        int shm = 0;
        if (XQueryExtension(control_, "MIT-SHM", &shm, &first_event, &first_error) && (ranges[1] = XRecordAllocRange())) {
            constexpr unsigned char kShmPutImage = 3;
            ranges[1]->ext_requests.ext_major = {static_cast<unsigned char>(shm), static_cast<unsigned char>(shm)};
            ranges[1]->ext_requests.ext_minor = {kShmPutImage, kShmPutImage};
            count = 2;
        }
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges, count);
        for (auto* range : ranges)
            if (range) XFree(range);
        if (!context_) return;
        XSync(control_, False);
        recording_ = std::thread([this] {
            if (!XRecordEnableContext(data_, context_, &PresentedFrames::seen, reinterpret_cast<XPointer>(this)))
                started_ = true;
        });
        // Counting starts once the server has taken the request to record.
        if (!vlm::testing::wait_until([&] { return started_.load(); })) std::abort();
    }
    ~PresentedFrames() {
        if (recording_.joinable()) {
            XRecordDisableContext(control_, context_);
            XSync(control_, False);
            recording_.join();
        }
        if (context_) XRecordFreeContext(control_, context_);
        if (data_) XCloseDisplay(data_);
        if (control_) XCloseDisplay(control_);
    }
    PresentedFrames(const PresentedFrames&) = delete;
    PresentedFrames& operator=(const PresentedFrames&) = delete;

    bool ok() const { return recording_.joinable(); }
    // Pictures put on screen since the counter was made.
    std::uint64_t count() const { return frames_; }

private:
    static void seen(XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<PresentedFrames*>(closure);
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

}  // namespace vlm_programs_test
