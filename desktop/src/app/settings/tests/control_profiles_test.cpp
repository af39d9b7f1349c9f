// Control profiles: select and store between the working configuration,
// the global profile and the named ones, and what reaches controls.json.
#include <fstream>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/config/controls.h"

namespace vlm_desktop::app {
namespace {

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
    EXPECT_FALSE(std::filesystem::exists(file()));

    app_.config.keys.up = "Unsaved";
    select_control_profile(app_, "mame");  // another name than MAME
    EXPECT_EQ(app_.config.keys.up, "GlobalUp");
    ASSERT_TRUE(app_.control_profiles.contains("mame"));
    EXPECT_TRUE(app_.control_profiles.at("mame").enabled);
    const auto file_now = saved();
    EXPECT_EQ(file_now.keys.up, "GlobalUp") << "the file's top level is the global profile";
    EXPECT_EQ(file_now.profiles.size(), 2u);
}

TEST_F(ControlProfiles, StoreKeepsEnabledFlagsAndTheGlobalProfileOnTop) {
    select_control_profile(app_, "MAME");
    app_.config.keys.up = "Edited";
    EXPECT_TRUE(store_control_profile(app_));
    EXPECT_FALSE(app_.control_profiles.at("MAME").enabled) << "a disabled profile stays disabled";
    EXPECT_EQ(app_.control_profiles.at("MAME").profile.keys.up, "Edited");
    EXPECT_EQ(saved().keys.up, "GlobalUp") << "a system's keys never replace the global ones on top";
    EXPECT_EQ(saved().profiles.at("MAME").profile.keys.up, "Edited");

    app_.control_profiles.erase("MAME");  // deleted while edited: comes back enabled
    EXPECT_TRUE(store_control_profile(app_));
    EXPECT_TRUE(app_.control_profiles.at("MAME").enabled);

    select_control_profile(app_, "");
    app_.config.keys.up = "NewGlobal";
    EXPECT_TRUE(store_control_profile(app_));
    EXPECT_EQ(app_.default_profile.keys.up, "NewGlobal");
}

TEST_F(ControlProfiles, TheGlobalProfileSurvivesASystemProfileAndARestart) {
    // Up = W for "Pinball Tables", written by every path that writes
    // controls.json while that profile is the working one.
    app_.control_profiles.clear();
    app_.default_profile.keys = config::ControlKeys::defaults();
    app_.show_controls = true;
    select_control_profile(app_, "Pinball Tables");
    app_.config.keys.up = "W";
    app_.config_dirty = true;
    close_controls(app_);
    EXPECT_NE(app_.active_profile_system, "") << "the current system's profile is applied again";
    save_config_if_dirty(app_);  // the frame's autosave with the system's keys working

    // What the next start reads: the global profile from the top level.
    const auto loaded = config::load_controls(dir_.path(), config::ControlsConfig{});
    EXPECT_EQ(loaded.keys.up, "ArrowUp");
    ASSERT_TRUE(loaded.profiles.contains("Pinball Tables"));
    EXPECT_EQ(loaded.profiles.at("Pinball Tables").profile.keys.up, "W");

    // While the Controls window edits the global profile, the autosave
    // writes those edits on top.
    app_.show_controls = true;
    select_control_profile(app_, "");
    app_.config.keys.up = "Q";
    app_.config_dirty = true;
    save_config_if_dirty(app_);
    EXPECT_EQ(saved().keys.up, "Q");
    EXPECT_EQ(saved().profiles.at("Pinball Tables").profile.keys.up, "W");
}

TEST_F(ControlProfiles, OpeningOnASystemWithItsOwnProfileEditsThatProfile) {
    // The frame applied the selected system's profile; the window, however
    // it is opened, edits that profile, so closing it stores the system's
    // keys under the system and the global ones stay.
    app_.control_profiles["MAME"].enabled = true;
    app_.systems.push_back({"MAME", "/collection/MAME.sqlite", std::nullopt});
    app_.selected_system = 0;
    config::apply_profile_to_config(app_.control_profiles.at("MAME").profile, app_.config);
    open_controls_window(app_);
    EXPECT_TRUE(app_.show_controls);
    EXPECT_EQ(app_.edited_profile, "MAME");
    app_.config.keys.down = "S";
    close_controls(app_);
    EXPECT_EQ(app_.default_profile.keys.up, "GlobalUp");
    EXPECT_EQ(app_.control_profiles.at("MAME").profile.keys.down, "S");
    EXPECT_EQ(saved().keys.up, "GlobalUp");
}

TEST_F(ControlProfiles, ToggleAndDeleteKeepTheEditsAndWriteTheFile) {
    select_control_profile(app_, "MAME");
    app_.config.keys.up = "EditedBeforeToggle";
    toggle_control_profile(app_, "MAME");
    EXPECT_TRUE(app_.control_profiles.at("MAME").enabled);
    EXPECT_EQ(app_.control_profiles.at("MAME").profile.keys.up, "EditedBeforeToggle");
    EXPECT_EQ(saved().profiles.at("MAME").profile.keys.up, "EditedBeforeToggle");
    EXPECT_NE(app_.active_profile_system, "") << "the next frame chooses again";

    app_.control_profiles["Zeta"] = {true, {}};
    app_.config.keys.up = "EditedBeforeDelete";
    delete_control_profile(app_, "Zeta");
    EXPECT_EQ(app_.control_profiles.at("MAME").profile.keys.up, "EditedBeforeDelete");
    EXPECT_FALSE(saved().profiles.contains("Zeta"));
    delete_control_profile(app_, "MAME");  // the edited one: back to the default profile
    EXPECT_EQ(app_.edited_profile, "");
    EXPECT_EQ(app_.config.keys.up, "GlobalUp");
    EXPECT_TRUE(saved().profiles.empty());
}

TEST_F(ControlProfiles, RestoreDefaultsPerPageAndAFailedWriteStaysDirty) {
    app_.config.keys.up = "W";
    app_.config.keys.start = "Space";
    app_.config.joy_pads[2].enabled = true;
    restore_controls_defaults(app_, 1, 2);  // pad 3
    auto& pad3 = app_.config.joy_pads[2];
    EXPECT_FALSE(pad3.enabled);
    EXPECT_EQ(pad3.player_index, 2u);
    EXPECT_EQ(pad3.slot(config::Slot::south).keys[0], "Space");
    EXPECT_EQ(pad3.slot(config::Slot::start).keys[0], "Space");
    const std::pair<const char*, const char*> di[] = {{"up", "W"}, {"down", "E"}, {"left", "R"}, {"right", "T"},
                                                      {"btn0", "Insert"}, {"btn12", "Escape"}};
    for (auto [name, key] : di) EXPECT_EQ(pad3.di_map.at(name).keys[0], key) << name;
    EXPECT_FALSE(pad3.di_map.contains("btn6"));
    EXPECT_EQ(app_.config.keys.up, "W") << "the pad page leaves the keys alone";

    restore_controls_defaults(app_, 0, 0);
    EXPECT_EQ(app_.config.keys, config::ControlKeys::defaults());
    EXPECT_EQ(saved().keys.up, "ArrowUp");

    // controls.json cannot be written: the window closes, the frame retries.
    const auto not_a_folder = dir_.path() / "plain-file";
    std::ofstream(not_a_folder) << "x";
    app_.program_dir = not_a_folder / "inside";
    app_.show_controls = app_.show_binding_editor = true;
    app_.config_dirty = false;
    close_controls(app_);
    EXPECT_FALSE(app_.show_controls);
    EXPECT_FALSE(app_.show_binding_editor);
    EXPECT_TRUE(app_.config_dirty);
    EXPECT_FALSE(app_.status_message.empty());
}

}  // namespace
}  // namespace vlm_desktop::app
