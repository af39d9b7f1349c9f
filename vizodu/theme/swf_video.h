#pragma once
// A SWF movie that only wraps a video (DefineVideoStream and VideoFrame
// tags) rebuilt as an FLV stream, so the video player can show it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vizodu/theme/swf.h"

namespace vlm_theme {

// The FLV stream (version 1, video only) of a pure video movie; nothing
// for any other movie. `max_inflated` bounds a compressed body.
std::optional<std::vector<uint8_t>> try_extract_swf_video_as_flv(std::span<const uint8_t> movie,
                                                                 size_t max_inflated = swf::kMaxInflatedBody);

}  // namespace vlm_theme
