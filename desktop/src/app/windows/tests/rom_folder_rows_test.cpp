// The ROM-folder window's rows on a headless Dear ImGui context with a
// scripted pointer: the bulk buttons, a checkbox, a custom extension's
// chip and the two buttons each change the form as their clicks should.
#include "desktop/src/app/windows/rom_folder_rows.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

struct RomFolderRows : ::testing::Test {
    ImGuiContext* context = ImGui::CreateContext();
    std::optional<ui::ImGuiFrameGui> gui;
    RomFolderImportForm form;
    const ui::UiTexts& texts = ui::ui_texts(0);

    RomFolderRows() {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        gui.emplace(nullptr, 1000, 800);
    }
    ~RomFolderRows() override {
        gui.reset();
        ImGui::DestroyContext(context);
    }
    // One frame of `rows` in a window; `last` is the rectangle of the last
    // item they drew.
    void frame(ui::FrameInput input, const std::function<void()>& rows) {
        gui->observe(input);
        gui->begin_frame(input);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoMove);
        rows();
        last = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                ImGui::GetItemRectMax().y};
        ImGui::End();
        gui->end_frame(1.0 / 60);
    }
    // Finds the last item of `rows`, then clicks its centre (or `from_left`
    // pixels right of its left edge) over three frames.
    void click_last(const std::function<void()>& rows, std::optional<float> from_left = std::nullopt) {
        frame({}, rows);
        const float x = from_left ? last.left + *from_left : (last.left + last.right) / 2;
        const float y = (last.top + last.bottom) / 2;
        ui::FrameInput move, down, up;
        push_pointer_move(move, x, y);
        push_pointer_button(down, 1, true, x, y);
        push_pointer_button(up, 1, false, x, y);
        frame(std::move(move), rows);
        frame(std::move(down), rows);
        frame(std::move(up), rows);
    }
    ui::ScreenRect last;
};

TEST_F(RomFolderRows, BulkButtonsAndACheckbox) {
    form.folder = "/roms";
    CountAction action = CountAction::Keep;
    auto bulk = [&] {
        const CountAction a = extension_bulk_buttons(form, texts);
        if (a != CountAction::Keep) action = a;
    };
    click_last(bulk);  // "- Ninguna", the row's last button
    EXPECT_EQ(action, CountAction::Clear);

    EXPECT_EQ(extension_row_count(form), 29u);  // 144 extensions, five a row
    bool changed = false;
    // The first cell of row 0 is "7z": click the box at the cell's left.
    auto first_cell = [&] {
        ImGui::BeginGroup();
        changed |= extension_checkbox_row(form, 0);
        ImGui::EndGroup();
    };
    frame({}, first_cell);
    const float x = last.left + 8, y = last.top + 10;
    for (auto [dx, pressed] : {std::pair{0.0f, true}, {0.0f, false}}) {
        ui::FrameInput in;
        push_pointer_move(in, x + dx, y);
        push_pointer_button(in, 1, pressed, x + dx, y);
        frame(std::move(in), first_cell);
    }
    frame({}, first_cell);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(form.known_extensions[0].checked);
    EXPECT_EQ(form.known_extensions[0].extension, "7z");
    EXPECT_FALSE(form.known_extensions[1].checked);
}

TEST_F(RomFolderRows, CustomChipRemovesItsExtension) {
    form.selected_extensions = {"abc", "xyz"};
    CountAction action = CountAction::Keep;
    click_last([&] {
        const CountAction a = add_extension_row(form, texts);
        if (a != CountAction::Keep) action = a;
    });
    EXPECT_EQ(form.selected_extensions, std::vector<std::string>{"abc"});  // the last chip was clicked
    EXPECT_EQ(action, CountAction::Clear);  // no folder typed: the count goes
}

TEST_F(RomFolderRows, GenerateCountsOnlyWhenEnabledAndCancelCloses) {
    form.open = true;
    click_last([&] { rom_folder_buttons(form, texts, false); });
    EXPECT_FALSE(form.generate_requested);
    click_last([&] { rom_folder_buttons(form, texts, true); });
    EXPECT_TRUE(form.generate_requested);
    EXPECT_TRUE(form.open);
    click_last([&] { rom_folder_buttons(form, texts, true); }, -51.0f);  // Cancel: 90 wide, 6 before Generate
    EXPECT_FALSE(form.open);
}

TEST(RomFolderSummary, SixNamedThenTheRestCounted) {
    const ui::UiTexts& es = ui::ui_texts(0);
    RomFolderImportForm form;
    EXPECT_EQ(extension_summary(form, es), "(ninguna seleccionada)");
    form.selected_extensions = {"zip", "7z"};
    EXPECT_EQ(extension_summary(form, es), "2 seleccionadas:  .zip  .7z");
    form.selected_extensions = {"a", "b", "c", "d", "e", "f", "g"};
    EXPECT_EQ(extension_summary(form, es), "7 seleccionadas:  .a  .b  .c  .d  .e  .f  +1");
    form.selected_extensions = {"a", "b", "c", "d", "e", "f", "g", "h"};
    EXPECT_EQ(extension_summary(form, es), "8 seleccionadas:  .a  .b  .c  .d  .e  .f  +2");
}

}  // namespace
}  // namespace vlm_desktop::app
