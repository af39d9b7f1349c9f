/*
 * Pins the text results of the path functions with fixed pairs of input and output. Since the
 * functions never ask the file system, Windows and POSIX cases run side by side on any platform,
 * and none of the paths has to exist.
 */
#include <gtest/gtest.h>

#include "desktop/src/launcher/path_text.h"

using namespace vlm_desktop::launcher;

// The rows show that ".." removes the last kept token of any kind. In "C:..\x" that is the drive,
// in "/../x" the root, and in "..\x" there is nothing left to remove.
TEST(PathText, LexicallyNormalize) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\\.\\b\\..\\c", "a\\c"},
        {"..\\x", "x"},
        {"C:\\..\\x", "C:x"},          // ".." takes the root separator
        {"C:\\Games\\.\\roms\\..\\x.exe", "C:\\Games\\x.exe"},
        {"C:/Games/sub/../x", "C:\\Games\\x"},  // both separators, written back as "\"
        {"\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
        {"C:..\\x", "x"},              // ".." may take the drive as well
        {"a/./b/../c", "a/c"},
        {"/opt/vlm/../roms/./snes", "/opt/roms/snes"},
        {"/../x", "x"},
        {"a/..", ""},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(lexically_normalize_path(in), out) << in;
}

TEST(PathText, StripVerbatimPrefix) {
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
    EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\Games"), "C:\\Games");
    EXPECT_EQ(strip_verbatim_prefix("C:\\Games"), "C:\\Games");
    EXPECT_EQ(strip_verbatim_prefix("/home/u"), "/home/u");
}

// Expected texts use backslashes as soon as either path looks like Windows, even where the target
// was written with "/".
TEST(PathText, MakeRelativePath) {
    struct Case {
        const char *base, *target, *out;
    };
    const Case cases[] = {
        {"C:\\Games", "C:\\Games\\tools\\ffmpeg.exe", "tools\\ffmpeg.exe"},
        {"C:\\Games\\sub", "C:\\Games\\x.exe", "..\\x.exe"},
        {"C:\\Games", "C:\\Games", "."},
        {"C:\\Games", "D:\\x.exe", "D:\\x.exe"},
        {"c:\\Games", "C:\\Games\\x.exe", "x.exe"},         // the drive letter's case does not count
        {"C:\\games", "C:\\Games\\x.exe", "..\\Games\\x.exe"},  // other components compare exactly
        {"\\\\?\\C:\\Games", "C:/Games/tools/a.exe", "tools\\a.exe"},
        {"C:\\Games", "tools\\x.exe", "tools\\x.exe"},      // one relative, one absolute
        {"", "", "."},
        {"/home/u/vlm", "/home/u/vlm/tools/ffmpeg", "tools/ffmpeg"},
        {"/home/u/vlm/sub", "/home/u/x", "../../x"},
        {"/home/u", "rel/x", "rel/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(make_relative_path(c.base, c.target), c.out) << c.base << " | " << c.target;
}

TEST(PathText, AbsoluteParentAndJoin) {
    EXPECT_TRUE(is_absolute_path_text("C:\\RL\\x"));
    EXPECT_TRUE(is_absolute_path_text("\\\\server\\share"));
    EXPECT_TRUE(is_absolute_path_text("/opt"));
    EXPECT_FALSE(is_absolute_path_text("C:x"));
    // A root without a drive does not make a Windows path absolute, while "/opt" above is, because
    // it has no sign of Windows.
    EXPECT_FALSE(is_absolute_path_text("\\x"));
    EXPECT_FALSE(is_absolute_path_text("ROMs\\Atari"));

    EXPECT_EQ(parent_path_text("C:\\RL\\RocketLauncher.exe"), "C:\\RL");
    EXPECT_EQ(parent_path_text("/opt/vlm/rl"), "/opt/vlm");
    // No name is left to remove here, so there is no parent; the lone name below does have one,
    // and it is empty.
    EXPECT_EQ(parent_path_text("C:\\"), std::nullopt);
    EXPECT_EQ(parent_path_text("name"), "");

    EXPECT_EQ(join_path_text("C:\\RL", "ROMs\\Atari"), "C:\\RL\\ROMs\\Atari");
    // The base decides the separator, so the tail's backslash is rewritten.
    EXPECT_EQ(join_path_text("/opt/rl", "ROMs\\Atari"), "/opt/rl/ROMs/Atari");
    EXPECT_EQ(join_path_text("/opt/rl/", "x"), "/opt/rl/x");
    // A separator here would change the meaning from a path relative to the drive's current folder
    // to one at its root.
    EXPECT_EQ(join_path_text("C:", "x"), "C:x");
    EXPECT_EQ(join_path_text("/opt", "/abs"), "/abs");
    // The tail is judged by its own text, so a Windows drive replaces a POSIX base.
    EXPECT_EQ(join_path_text("/opt", "D:\\abs"), "D:\\abs");
}
