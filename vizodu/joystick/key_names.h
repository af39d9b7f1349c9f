#pragma once
// Key-name texts of the controls file ("Enter", "ArrowUp", "Num1",
// "Char:x", ...) resolved to Windows virtual-key codes, which the pad
// workers inject. The platform layer turns the codes into real key events.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vlm_joystick::worker {

// Maps one UTF-16 unit to a key the way VkKeyScanW does: the low byte is
// the virtual-key code (0xFF or 0 when no key types the character), the
// high byte the shift state.
using CharKeyScan = std::function<std::uint16_t(char16_t)>;

// The virtual-key code of a key-name text, or nothing when it is unmapped.
// Single letters match in either case; every other name matches exactly.
// "Char:" followed by a character resolves that first character through
// `scan`; a character outside the 16-bit plane has no key and is unmapped.
std::optional<std::uint16_t> resolve_key_name(std::string_view name, const CharKeyScan& scan);

// Codes that carry the extended-key flag (navigation block, arrows,
// NumLock, NumpadDivide, right Control and right Alt).
bool is_extended_key(std::uint16_t vk);

// Character-to-key lookup of a US keyboard layout, for systems without a
// layout query of their own.
std::uint16_t us_layout_key_scan(char16_t c);

// UTF-16 units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_string_lossy(std::u16string_view units);

}  // namespace vlm_joystick::worker
