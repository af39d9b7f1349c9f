// The survey of an opened joystick from what the input layer reports of
// it: the object lines, the counts, and the second and third sticks, from
// recorded device descriptions.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/testing/pad_devices_fake.h"
#include "vizodu/joystick/pad_devices.h"
#include "vizodu/joystick/sdl_pad_backend.h"

namespace vlm_joystick::worker {
namespace {

using vlm::platform::FakePadDevice;
using vlm::platform::PadDescription;

// Gives `count` consecutive event codes starting at `first`, so buttons_from(BTN_TRIGGER, 4) is
// BTN_TRIGGER up to BTN_TRIGGER + 3.
std::vector<std::uint16_t> buttons_from(std::uint16_t first, int count) {
    std::vector<std::uint16_t> codes;
    for (int i = 0; i < count; ++i) codes.push_back(std::uint16_t(first + i));
    return codes;
}

// Holds two views of one device: the event codes it reports and the counts SDL gives. They must
// agree, or the description is dropped, as the end of the next test shows. A hat takes two codes
// but counts once: "Arcade Stick" lists four absolute codes and has 2 axes and 1 hat.
struct Recorded {
    std::string name;
    PadDescription description;
    int axes, hats, buttons;  // as SDL counts them
};

// Takes each recorded pad through device_objects, describe_objects and survey_objects, then
// through survey_lines, and compares the text word for word. A change to the wording or order of a
// log line therefore has to be made here too.
TEST(PadSurvey, ObjectsAreSurveyedByWhatTheDeviceCallsThem) {
    struct Case {
        Recorded pad;
        std::vector<std::string> lines;  // the object lines, in order (only the first `lines.size()`)
        std::uint32_t axis_count, button_count, pov_count;
        bool stick2, stick3;
        std::string extra;  // the extra-axes line, or empty for none
    };
    // Objects are numbered per kind but share one run of offsets: axes first, then hats, then
    // buttons, four bytes for each axis or hat. With two axes and a hat the first button sits at
    // 12, with four axes and a hat at 20. dwType carries the object's number in its second byte,
    // so axis 1 is 0x00000102 and axis 3 is 0x00000302. A throttle is a Slider and adds no extra
    // stick.
    const std::vector<Case> cases = {
        {{"Flight Pad", {{ABS_X, ABS_Y, ABS_THROTTLE}, buttons_from(BTN_TRIGGER, 4)}, 3, 0, 4},
         {"AXIS #0 → guid=X dw_ofs_nativo=0 usage_page=0x01 usage=0x30 dwType=0x00000002 nombre_driver='X Axis'",
          "AXIS #1 → guid=Y dw_ofs_nativo=4 usage_page=0x01 usage=0x31 dwType=0x00000102 nombre_driver='Y Axis'",
          "AXIS #2 → guid=Slider dw_ofs_nativo=8 usage_page=0x02 usage=0xBB dwType=0x00000202 nombre_driver='Throttle'",
          "BUTTON #0 → guid=Button dw_ofs_nativo=12 usage_page=0x09 usage=0x01 dwType=0x00000004 "
          "nombre_driver='Button 0 (Trigger)'"},
         3, 4, 0, false, false, ""},
        {{"Twin Stick", {{ABS_X, ABS_Y, ABS_Z, ABS_RZ}, buttons_from(BTN_SOUTH, 8)}, 4, 0, 8},
         {"AXIS #0 → guid=X dw_ofs_nativo=0 usage_page=0x01 usage=0x30 dwType=0x00000002 nombre_driver='X Axis'",
          "AXIS #1 → guid=Y dw_ofs_nativo=4 usage_page=0x01 usage=0x31 dwType=0x00000102 nombre_driver='Y Axis'",
          "AXIS #2 → guid=Z dw_ofs_nativo=8 usage_page=0x01 usage=0x32 dwType=0x00000202 nombre_driver='Z Axis'",
          "AXIS #3 → guid=Rz dw_ofs_nativo=12 usage_page=0x01 usage=0x35 dwType=0x00000302 nombre_driver='Z Rotation'",
          "BUTTON #0 → guid=Button dw_ofs_nativo=16 usage_page=0x09 usage=0x01 dwType=0x00000004 "
          "nombre_driver='Button 0 (South)'"},
         4, 8, 0, true, false,
         "[dinput8] 'Twin Stick' ejes extra detectados por GUID — Z=true Rz=true Rx=false Ry=false → has_stick2=true "
         "has_stick3=false"},
        {{"Arcade Stick", {{ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y}, buttons_from(BTN_TRIGGER, 12)}, 2, 1, 12},
         {"AXIS #0 → guid=X dw_ofs_nativo=0 usage_page=0x01 usage=0x30 dwType=0x00000002 nombre_driver='X Axis'",
          "AXIS #1 → guid=Y dw_ofs_nativo=4 usage_page=0x01 usage=0x31 dwType=0x00000102 nombre_driver='Y Axis'",
          "POV #0 → guid=POV dw_ofs_nativo=8 usage_page=0x01 usage=0x39 dwType=0x00000010 nombre_driver='Hat Switch'",
          "BUTTON #0 → guid=Button dw_ofs_nativo=12 usage_page=0x09 usage=0x01 dwType=0x00000004 "
          "nombre_driver='Button 0 (Trigger)'"},
         2, 12, 1, false, false, ""},
        // Rotations make the third stick; an axis of a kind no table names
        // is an axis of unknown type that flags nothing.
        {{"Six Axes", {{ABS_X, ABS_Y, ABS_RX, ABS_RY, ABS_MISC}, {}}, 5, 0, 0},
         {"AXIS #0 → guid=X dw_ofs_nativo=0 usage_page=0x01 usage=0x30 dwType=0x00000002 nombre_driver='X Axis'",
          "AXIS #1 → guid=Y dw_ofs_nativo=4 usage_page=0x01 usage=0x31 dwType=0x00000102 nombre_driver='Y Axis'",
          "AXIS #2 → guid=Rx dw_ofs_nativo=8 usage_page=0x01 usage=0x33 dwType=0x00000202 nombre_driver='X Rotation'",
          "AXIS #3 → guid=Ry dw_ofs_nativo=12 usage_page=0x01 usage=0x34 dwType=0x00000302 nombre_driver='Y Rotation'",
          "AXIS #4 → guid=? dw_ofs_nativo=16 usage_page=0x00 usage=0x00 dwType=0x00000402 nombre_driver='Axis 0x28'"},
         5, 0, 0, false, true,
         "[dinput8] 'Six Axes' ejes extra detectados por GUID — Z=false Rz=false Rx=true Ry=true → has_stick2=false "
         "has_stick3=true"},
        // No description (a virtual device): the axes are not named, so no
        // extra stick is taken from their count.
        {{"Virtual Pad", {}, 4, 1, 2},
         {"AXIS #0 → guid=? dw_ofs_nativo=0 usage_page=0x00 usage=0x00 dwType=0x00000002 nombre_driver='Axis 0'",
          "AXIS #1 → guid=? dw_ofs_nativo=4 usage_page=0x00 usage=0x00 dwType=0x00000102 nombre_driver='Axis 1'",
          "AXIS #2 → guid=? dw_ofs_nativo=8 usage_page=0x00 usage=0x00 dwType=0x00000202 nombre_driver='Axis 2'",
          "AXIS #3 → guid=? dw_ofs_nativo=12 usage_page=0x00 usage=0x00 dwType=0x00000302 nombre_driver='Axis 3'",
          "POV #0 → guid=POV dw_ofs_nativo=16 usage_page=0x01 usage=0x39 dwType=0x00000010 nombre_driver='Hat Switch'",
          "BUTTON #0 → guid=Button dw_ofs_nativo=20 usage_page=0x09 usage=0x01 dwType=0x00000004 "
          "nombre_driver='Button 0'"},
         4, 2, 1, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pad.name);
        FakePadDevice device;
        device.axes = c.pad.axes;
        device.hats = c.pad.hats;
        device.buttons = c.pad.buttons;
        // The virtual pad leaves `reported` unset, which is the case where axes get plain names
        // such as "Axis 0" and no usage.
        if (!c.pad.description.abs_codes.empty() || !c.pad.description.key_codes.empty())
            device.reported = c.pad.description;
        const auto survey = survey_objects(describe_objects(vlm::platform::device_objects(device)));
        // An assertion that ends the test, because the loop below would otherwise index past the
        // surveyed lines.
        ASSERT_GE(survey.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(survey.lines[i], c.lines[i]);
        // Covers the objects whose text is not listed above: "Arcade Stick" compares four lines
        // but must have 2 + 1 + 12 = 15.
        EXPECT_EQ(survey.lines.size(), std::size_t(c.pad.axes + c.pad.hats + c.pad.buttons));
        EXPECT_EQ(survey.axis_count, c.axis_count);
        EXPECT_EQ(survey.button_count, c.button_count);
        EXPECT_EQ(survey.pov_count, c.pov_count);
        // Twin Stick gets its second stick from Z and Rz, Six Axes its third from Rx and Ry. The
        // four unnamed axes of the virtual pad give neither.
        EXPECT_EQ(survey.has_stick2(), c.stick2);
        EXPECT_EQ(survey.has_stick3(), c.stick3);
        // The log form puts a capabilities line first, then one line for each object, then the
        // extra-axes line if there is one.
        const auto lines = survey_lines(c.pad.name, c.pad.axes, c.pad.buttons, c.pad.hats, survey);
        EXPECT_EQ(lines.front(), "[dinput8] '" + c.pad.name + "' capacidades — ejes=" + std::to_string(c.pad.axes) +
                                     " botones=" + std::to_string(c.pad.buttons) + " povs=" + std::to_string(c.pad.hats) +
                                     " dw_dev_type=0x00000014 (tipo=20, subtipo=0) dw_flags=0x00000001");
        // Index 1 is the first object, since the capabilities line takes index 0.
        EXPECT_EQ(lines[1], "[dinput8] '" + c.pad.name + "' objeto nativo — " + c.lines[0]);
        // With no extra line expected, both sides are false as long as the last line has text; the
        // size check below is what catches an unexpected extra line.
        EXPECT_EQ(lines.back() == c.extra, !c.extra.empty());
        // Twin Stick, for example, has 12 objects, the capabilities line and the extra-axes line,
        // 14 in all.
        EXPECT_EQ(lines.size(), survey.lines.size() + 1 + (c.extra.empty() ? 0 : 1));
    }
}

// Opens a pad whose axis order differs from the order of its description and checks that values
// land by axis kind, not by position. The log capture has to exist before open_joystick, which
// writes the lines checked at the end.
TEST(PadSurvey, TheOpenedJoystickReadsItsAxesByKind) {
    // X, Y, throttle and Rz, which the joystick numbers by code (Rz before
    // the throttle): the throttle fills no field, Rz the second stick's
    // y2; a hat makes the POV.
    vlm::log::ScopedCapture capture;
    auto device = std::make_unique<FakePadDevice>();
    device->axes = 4;
    device->hats = 1;
    device->buttons = 2;
    // Six absolute codes match the counts set above: four axes, and the two hat codes that make
    // one hat.
    device->reported = PadDescription{{ABS_X, ABS_Y, ABS_THROTTLE, ABS_RZ, ABS_HAT0X, ABS_HAT0Y}, {BTN_TRIGGER, BTN_THUMB}};
    // The values follow the joystick's numbering, X, Y, Rz, throttle, so 2000 belongs to Rz and
    // 1000 to the throttle.
    device->state = {{-32768, 32767, 2000, 1000}, {0}, {false, true}};
    // The device is moved into the handle, so its counts, description and state must all be set
    // before this call.
    auto handle = open_joystick("Flight Pad", std::move(device));
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->caps().has_stick2);
    EXPECT_FALSE(handle->caps().has_stick3);
    EXPECT_TRUE(handle->caps().has_pov);
    DiPadState s;
    ASSERT_EQ(handle->get_state(s), 0);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 65535);
    EXPECT_EQ(s.x2, 32768);  // no Z
    // Rz's 2000 shifted into the unsigned range is 34768. A reading by position would have put it
    // in x2 instead.
    EXPECT_EQ(s.y2, 2000 + 32768);
    EXPECT_EQ(s.buttons[1], 0x80);
    // The throttle is axis 3 although it stands third in the description, which gives offset 12
    // and dwType 0x00000302.
    EXPECT_TRUE(capture.sink().contains(
        "[dinput8] 'Flight Pad' objeto nativo — AXIS #3 → guid=Slider dw_ofs_nativo=12 usage_page=0x02 usage=0xBB "
        "dwType=0x00000302 nombre_driver='Throttle'"));
    EXPECT_TRUE(capture.sink().contains(
        "[dinput8] 'Flight Pad' ejes extra detectados por GUID — Z=false Rz=true Rx=false Ry=false → has_stick2=true "
        "has_stick3=false"));
    // Logged here for a pad that has both a second stick, through Rz alone, and a hat.
    EXPECT_TRUE(capture.sink().contains("[dinput8] 'Flight Pad' — se habilita Stick 2 (eje Z/Rz) y POV separado del stick principal"));
    // A description that disagrees with the counts is not used.
    FakePadDevice odd;
    // Two axes are counted but three codes described, so there is no telling which code belongs to
    // which axis.
    odd.axes = 2;
    odd.reported = PadDescription{{ABS_X, ABS_Y, ABS_Z}, {}};
    const auto objects = vlm::platform::device_objects(odd);
    ASSERT_EQ(objects.size(), 2u);
    // The objects still come from the counts, but without a code, like those of a device with no
    // description.
    EXPECT_FALSE(objects[0].code);
}

}  // namespace
}  // namespace vlm_joystick::worker
