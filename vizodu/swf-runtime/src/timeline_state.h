#pragma once
// What a player shows: the instances of a display list and the state of a
// timeline (the root's or a sprite's). Inside the runtime only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vizodu/swf-runtime/src/movie.h"
#include "vizodu/swf-runtime/src/script.h"

namespace vlm_swf_runtime::display {

struct TimelineState;

struct Instance {
    uint16_t id = 0;
    uint32_t version = UINT32_MAX;
    Character ch;
    Matrix matrix;
    ColorTransform cxform;
    uint16_t ratio = 0;
    std::string name;
    uint16_t clip_depth = 0;
    std::unique_ptr<TimelineState> sprite;
    std::vector<std::unique_ptr<TimelineState>> parts;  // a button's sprites, by record
    std::shared_ptr<const std::vector<ClipAction>> events;  // its onClipEvent handlers
    uint64_t born = 0;  // tick of placement
    // Set once a script moves or colours the instance: the timeline's tags
    // no longer do.
    bool script_matrix = false, script_cxform = false;
    bool visible = true;
    uint8_t button_state = kButtonUp;
};

struct TimelineState {
    TimelineState() : box(std::make_shared<script::ClipBox>()) { box->timeline = this; }
    ~TimelineState() { box->timeline = nullptr; }
    TimelineState(const TimelineState&) = delete;
    TimelineState& operator=(const TimelineState&) = delete;
    const Timeline* tl = nullptr;
    uint16_t id = 0;
    uint32_t frame = 0;
    bool playing = true;
    bool removed = false;  // taken off the display list
    uint32_t nesting = 0;
    TimelineState* parent = nullptr;
    Instance* owner = nullptr;  // the instance showing this sprite (none inside a button)
    std::map<uint16_t, Instance> list;
    // What scripts hold of this timeline; it outlives the timeline.
    std::shared_ptr<script::ClipBox> box;
};

}  // namespace vlm_swf_runtime::display
