#pragma once
// A scripted pad for tests: the test sets what the slot holds and what the
// next reads return, from any thread; the worker's backend reads it.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "vizodu/joystick/pad_backend.h"

namespace vlm_joystick::worker {

struct FakePad {
    std::mutex mu;
    std::condition_variable changed;
    SlotInfo slot;
    std::optional<XInputReading> xinput;  // nothing: the read fails
    DiPadState state;
    DiCaps caps;
    DeviceResult get_state_result = 0;  // first read of a cycle
    DeviceResult retry_result = 0;      // read after the re-acquire
    bool open_fails = false;
    bool block_reads = false;  // reads wait until cleared
    bool throw_on_read = false;
    int reads = 0;
    int opens = 0;
    int closes = 0;

    void set(auto&& change) {
        {
            std::lock_guard lock(mu);
            change(*this);
        }
        changed.notify_all();
    }
    int read_count() {
        std::lock_guard lock(mu);
        return reads;
    }

    // Waits while reads are blocked; counts the read.
    void enter_read(std::unique_lock<std::mutex>& lock) {
        ++reads;
        changed.notify_all();
        changed.wait(lock, [&] { return !block_reads; });
        if (throw_on_read) throw std::runtime_error("fake pad read failed");
    }
};

class FakeDiDevice : public DiDeviceHandle {
public:
    explicit FakeDiDevice(std::shared_ptr<FakePad> pad) : pad_(std::move(pad)) {}
    ~FakeDiDevice() override {
        std::lock_guard lock(pad_->mu);
        ++pad_->closes;
    }
    DiCaps caps() const override {
        std::lock_guard lock(pad_->mu);
        return pad_->caps;
    }
    void poll() override {}
    DeviceResult get_state(DiPadState& out) override {
        std::unique_lock lock(pad_->mu);
        pad_->enter_read(lock);
        DeviceResult r = retry_pending_ ? pad_->retry_result : pad_->get_state_result;
        retry_pending_ = false;
        if (r >= 0) out = pad_->state;
        return r;
    }
    DeviceResult acquire() override {
        retry_pending_ = true;
        return 0;
    }

private:
    std::shared_ptr<FakePad> pad_;
    bool retry_pending_ = false;
};

class FakePadBackend : public PadBackend {
public:
    explicit FakePadBackend(std::shared_ptr<FakePad> pad) : pad_(std::move(pad)) {}
    SlotInfo slot(std::size_t) override {
        std::lock_guard lock(pad_->mu);
        return pad_->slot;
    }
    std::optional<XInputReading> read_xinput(std::uint32_t, float) override {
        std::unique_lock lock(pad_->mu);
        pad_->enter_read(lock);
        return pad_->xinput;
    }
    std::unique_ptr<DiDeviceHandle> open_dinput(const SlotInfo&) override {
        std::lock_guard lock(pad_->mu);
        ++pad_->opens;
        if (pad_->open_fails) return nullptr;
        return std::make_unique<FakeDiDevice>(pad_);
    }

private:
    std::shared_ptr<FakePad> pad_;
};

}  // namespace vlm_joystick::worker
