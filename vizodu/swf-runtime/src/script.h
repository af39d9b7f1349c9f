#pragma once
// The action bytecode of ActionScript 1 and 2 (the SWF 4 to 8 action
// records of DoAction, DoInitAction and button actions), run on a stack
// machine. Internal to the runtime.
//
// The machine knows the player's timelines only as clip boxes and asks its
// host for what they do (frame controls, display properties, the timeline
// tree). Everything a script can make is bounded: actions a list runs,
// stack, call depth, text length, objects and their members, functions the
// movie publishes through its external interface.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vlm_swf_runtime::script {

using Code = std::span<const uint8_t>;

struct Object;
struct ClipBox;

struct Value {
    enum class Type : uint8_t { Undefined, Null, Boolean, Number, String, Object, Clip };
    Type type = Type::Undefined;
    bool flag = false;
    double number = 0;
    std::string text;
    Object* object = nullptr;     // owned by the machine
    std::weak_ptr<ClipBox> clip;  // a timeline of the player, while it lives
    uint64_t seq = 0;             // as a member: when it was first set (for..in order)

    static Value boolean(bool b) {
        Value v;
        v.type = Type::Boolean;
        v.flag = b;
        return v;
    }
    static Value num(double n) {
        Value v;
        v.type = Type::Number;
        v.number = n;
        return v;
    }
    static Value str(std::string s) {
        Value v;
        v.type = Type::String;
        v.text = std::move(s);
        return v;
    }
    static Value null() {
        Value v;
        v.type = Type::Null;
        return v;
    }
    static Value obj(Object* o) {
        Value v;
        v.type = o ? Type::Object : Type::Undefined;
        v.object = o;
        return v;
    }
    static Value of_clip(const std::shared_ptr<ClipBox>& c) {
        Value v;
        v.type = c ? Type::Clip : Type::Undefined;
        v.clip = c;
        return v;
    }
};

// A timeline's script side: its variables, and the timeline itself while
// it is on the display list (null once it is gone).
struct ClipBox {
    void* timeline = nullptr;
    std::unordered_map<std::string, Value> vars;
};

// What a script steers on a timeline.
enum class FrameControl { Stop, Play, Next, Prev, Goto, GotoLabel };

// The display properties by their GetProperty index.
enum Property : int {
    kX = 0, kY = 1, kXScale = 2, kYScale = 3, kCurrentFrame = 4, kTotalFrames = 5, kAlpha = 6, kVisible = 7,
    kWidth = 8, kHeight = 9, kRotation = 10, kTarget = 11, kFramesLoaded = 12, kName = 13,
};

class Host {
public:
    virtual ~Host() = default;
    virtual std::shared_ptr<ClipBox> root_clip() = 0;
    virtual std::shared_ptr<ClipBox> parent(ClipBox& clip) = 0;
    // The sprite placed under this instance name on the clip, or null.
    virtual std::shared_ptr<ClipBox> child(ClipBox& clip, std::string_view name) = 0;
    // `frame` is 0-based; `chain` is how many more gotos may follow.
    virtual void control(ClipBox& clip, FrameControl what, uint32_t frame, const std::string& label, bool play,
                         int chain) = 0;
    virtual Value property(ClipBox& clip, int index) = 0;
    // The clip as a text: "_level0", "_level0.a.b".
    virtual std::string path(ClipBox& clip) = 0;
    virtual void set_property(ClipBox& clip, int index, const Value& value) = 0;
    // Counts one action against the frame's work budget; false once over.
    virtual bool count_action() = 0;
    // Every timeline on the display lists.
    virtual void each_clip(const std::function<void(ClipBox&)>& visit) = 0;
    // The player's clock: milliseconds of movie time since the first frame.
    virtual double now_ms() = 0;
    // What trace() writes, and an fscommand ("quit", its arguments).
    virtual void trace(const std::string& text) = 0;
    virtual void fscommand(const std::string& command, const std::string& args) = 0;
};

struct MachineLimits {
    uint32_t steps_per_run = 4096;  // actions one list or call runs, calls included
    uint32_t max_stack = 4096;
    uint32_t max_depth = 32;           // nested calls
    size_t max_text = size_t(1) << 12; // bytes of one text
    size_t max_held = size_t(32) << 20; // bytes the members and variables hold
    uint32_t max_objects = 1u << 16;   // objects and functions a player makes
    uint32_t max_members = 4096;       // members of one object
    uint32_t max_callbacks = 256;      // names published to the external interface
    uint32_t max_timers = 256;         // setInterval and setTimeout at once
    uint32_t max_blocks = 64;          // with and try blocks one inside another
};

class Machine {
public:
    Machine(Host& host, uint8_t version, const MachineLimits& limits);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs one action list with `clip` as its timeline.
    void run_list(Code code, const std::shared_ptr<ClipBox>& clip, int chain);
    // Runs the function published under `name` with these arguments; false
    // when the movie published none of that name.
    bool call_published(std::string_view name, std::span<const std::string> args, int chain);
    // Whether the clip holds a function under `name` ("onEnterFrame"), and
    // runs it with the clip as `this`.
    bool has_function(const ClipBox& clip, std::string_view name) const;
    void call_handler(const std::shared_ptr<ClipBox>& clip, std::string_view name, int chain);
    // Runs the setInterval and setTimeout functions that are due by the
    // player's clock.
    void run_timers(int chain);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether the machine runs every action of the list; the list is read
// record by record as it is stored.
bool runs_all(Code code);

}  // namespace vlm_swf_runtime::script
