// Control profiles: select and store between the working configuration,
// the global profile and the named ones, and what reaches controls.json.
#include <gtest/gtest.h>

#include "common/fs.h"
#include "desktop/src/app/control_profiles.h"
#include "desktop/src/config/controls.h"

namespace vlm_desktop::app {
namespace {

// Each test starts with a global profile and a disabled MAME profile whose "up" keys differ, so
// the value in the working configuration tells which one was loaded. controls.json does not exist
// yet.
class ControlProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = vlm::TempDir::create("profiles");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        app_.program_dir = dir_.path();
        app_.default_profile.keys.up = "GlobalUp";
        app_.control_profiles["MAME"] = {false, {}};
        app_.control_profiles["MAME"].profile.keys.up = "MameUp";
    }
    std::filesystem::path file() const { return dir_.path() / "controls.json"; }
    // Reads the file again on each call, so it shows the latest write. A missing or unparsable
    // file fails the test but still returns a default configuration, which lets the remaining
    // checks run.
    config::ControlsConfig saved() const {
        auto text = vlm::read_file(file());
        EXPECT_TRUE(text);
        auto parsed = config::parse_controls(text.value_or("{}"));
        EXPECT_TRUE(parsed);
        return parsed.value_or(config::ControlsConfig{});
    }
    vlm::TempDir dir_;
    DesktopApp app_;
};

TEST_F(ControlProfiles, SelectLoadsWithoutWritingExceptANewProfile) {
    select_control_profile(app_, "MAME");  // disabled, loaded all the same
    EXPECT_EQ(app_.config.keys.up, "MameUp");
    EXPECT_EQ(app_.edited_profile, "MAME");
    select_control_profile(app_, "");
    EXPECT_EQ(app_.config.keys.up, "GlobalUp");
    EXPECT_EQ(app_.edited_profile, "");
    // Neither switch wrote anything: both the named and the global profile existed already.
    EXPECT_FALSE(std::filesystem::exists(file()));

    // Changed in the working configuration only, to tell what gets written from what gets loaded
    // next.
    app_.config.keys.up = "Unsaved";
    select_control_profile(app_, "mame");  // another name than MAME
    EXPECT_EQ(app_.config.keys.up, "GlobalUp");
    ASSERT_TRUE(app_.control_profiles.contains("mame"));
    EXPECT_TRUE(app_.control_profiles.at("mame").enabled);
    const auto file_now = saved();
    EXPECT_EQ(file_now.keys.up, "Unsaved") << "the file's top level is the configuration before the switch";
    // MAME and the new mame, since names differing only in case are separate profiles.
    EXPECT_EQ(file_now.profiles.size(), 2u);
}

TEST_F(ControlProfiles, StoreKeepsEnabledFlagsAndWritesTheEditedProfileOnTop) {
    select_control_profile(app_, "MAME");
    app_.config.keys.up = "Edited";
    store_control_profile(app_);
    EXPECT_FALSE(app_.control_profiles.at("MAME").enabled) << "a disabled profile stays disabled";
    EXPECT_EQ(app_.control_profiles.at("MAME").profile.keys.up, "Edited");
    EXPECT_EQ(saved().keys.up, "Edited");
    EXPECT_EQ(saved().profiles.at("MAME").profile.keys.up, "Edited");

    // edited_profile still says MAME, so the store has a name to write to but no entry, and no
    // earlier enabled flag to keep.
    app_.control_profiles.erase("MAME");  // deleted while edited: comes back enabled
    store_control_profile(app_);
    EXPECT_TRUE(app_.control_profiles.at("MAME").enabled);

    // With the edited name empty, the next store goes to default_profile instead of a named entry.
    select_control_profile(app_, "");
    app_.config.keys.up = "NewGlobal";
    store_control_profile(app_);
    EXPECT_EQ(app_.default_profile.keys.up, "NewGlobal");
}

}  // namespace
}  // namespace vlm_desktop::app
