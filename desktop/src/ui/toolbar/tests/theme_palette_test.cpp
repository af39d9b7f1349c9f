// The palette against the published tables: the 75-slot table with slot 54
// white, and the older 74-row table (no white row, so its rows 54..73 are
// slots 55..74) which callers written from it reach by slot name.
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/toolbar/testing/packed_colour.h"

#include <gtest/gtest.h>

#include <string>

namespace vlm_desktop::ui {
namespace {

// Turns one cell of kSlots into the value the palette is expected to hold. Cells must have exactly
// six hex digits, optionally followed by a slash and a decimal alpha; a cell with no leading
// digits makes the standard conversion throw, which fails the test instead of yielding a wrong
// colour.
Rgba parse(const std::string& cell) {
    // "rrggbb" or "rrggbb/alpha"
    const std::uint32_t rgb = std::stoul(cell.substr(0, 6), nullptr, 16);
    // Position 6 is the slash, so the number starts at 7: "141724/215" has alpha 215. A six-digit
    // cell has no such part and counts as opaque. The alpha is decimal although the colour before
    // it is hexadecimal.
    const std::uint8_t alpha = cell.size() > 6 ? static_cast<std::uint8_t>(std::stoi(cell.substr(7))) : 255;
    // The narrowing casts do the masking: for 141724 the shifts give 0x14, 0x1417 and 0x141724,
    // and keeping the low byte leaves 0x14, 0x17 and 0x24.
    return Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), alpha};
}

// Slot by slot, one column per theme.
const char* const kSlots[kPaletteSlots][kThemeCount] = {
    {"141724/215", "ece9d8", "080a08", "0a0414", "eff1f5", "303446"},
    {"1a76ca", "316ac5", "00c850", "dc0095", "1e66f5", "8caaee"},
    {"202739/220", "d2dcf0", "003214", "2d0a46", "ccd0da", "414559"},
    {"d7dceb", "000000", "00e650", "dcb4ff", "373a54", "c6d0f5"},
    {"8d95a9", "5f5f5f", "00aa42", "9d74c5", "525667", "b0b8c5"},
    {"ffffff", "ffffff", "000000", "ffffff", "ffffff", "232634"},
    {"232634", "d2d0c4", "00501e", "3c0f5a", "bcc0cc", "51576d"},
    {"1c202e", "484852", "003c00", "500078", "0f46be", "51576d"},
    {"b4bed7", "e6e6f0", "00ff64", "00dcff", "ffffff", "c6d0f5"},
    {"6e789b", "b4b4c3", "00b43c", "b450ff", "c8d7ff", "949cbb"},
    {"0f111a", "ffffff", "001206", "120623", "ffffff", "414559"},
    {"32384e", "aca899", "00a03c", "a000c8", "9ba0af", "636d89"},
    {"262c3e", "ece9d8", "001e0a", "23083c", "d2d7e2", "414559"},
    {"3a425c", "716f64", "00b446", "b400dc", "9ba0af", "636d89"},
    {"4b9bf5", "316ac5", "00ffb4", "00dcff", "1460f5", "8caaee"},
    {"191c28", "ffffff", "040804", "0c0418", "eff1f5", "303446"},
    {"161a26", "646464", "002800", "37005a", "1e66f5", "232634"},
    {"0d0f18", "dae0ee", "001408", "060212", "d2dbf5", "232637"},
    {"557ec6", "56607c", "009137", "00c8ff", "2a59b7", "808dc7"},
    {"1f6e3a", "1e6e3c", "00501e", "b400c8", "328424", "51c658"},
    {"29844a", "268447", "006e2d", "c600e1", "2a6e1e", "64dc6c"},
    {"16582d", "145028", "00c850", "8200a0", "28781c", "37963e"},
    {"af261c", "b9281e", "640a05", "dc0050", "d20f39", "e78284"},
    {"c8372a", "d2372d", "8c120a", "e6005a", "e6143e", "f59b9d"},
    {"82160e", "8c140f", "c8321e", "a0003c", "a00a28", "b45a5c"},
    {"cd6f12", "9b5500", "00dcc8", "ffb400", "946110", "e5c890"},
    {"d23c37", "c83232", "ff5028", "ff3c78", "d20f39", "e78284"},
    {"5a5f78", "aaa596", "005023", "64328c", "8c8fa0", "6e738c"},
    {"ffffff", "ffffff", "00ff64", "ffffff", "ffffff", "232634"},
    {"ebb90a", "e6b400", "00ffb4", "ff50c8", "df8e1d", "e5c890"},
    {"4b5069", "aaaaaa", "003c1e", "501e64", "b4b7c8", "626880"},
    {"4b9bf5", "316ac5", "00e650", "00dcff", "1e66f5", "8caaee"},
    {"c36912", "b46400", "00c8ff", "b450ff", "df8e1d", "ef9f76"},
    {"217335", "316ac5", "006e2c", "007cb4", "328424", "51c658"},
    {"2b823c", "2e70d6", "003716", "006a96", "2a6e1e", "64dc6c"},
    {"186028", "1e50a0", "00c8a0", "0064a0", "28781c", "37963e"},
    {"1e64b9", "1e6e3c", "005a24", "a000c8", "1e66f5", "8caaee"},
    {"2876ca", "268447", "002d12", "c400eb", "146aff", "a0befa"},
    {"124691", "145028", "00b43e", "7800a0", "1248b9", "6482c3"},
    {"1e212e", "c8c8c8", "001207", "190828", "c8ccd7", "373a4c"},
    {"2c3042", "aaaaaa", "002d12", "3c1450", "aaaeba", "4b4f64"},
    {"4b506c", "8c8c8c", "00461c", "501e64", "8c90a0", "697087"},
    {"463082", "7850aa", "00695c", "50008c", "8839ef", "ca9ee6"},
    {"583e9e", "8b5cc6", "00584e", "6e00b4", "9743ff", "dcb4f5"},
    {"302064", "5a3782", "005f52", "3c006e", "6426b9", "9b73b4"},
    {"161926", "faf9f5", "000c04", "120423", "ffffff", "373a4c"},
    {"32384e", "a09b8a", "00a03c", "7800b4", "bcc0cc", "636d89"},
    {"232a3e", "cddcf5", "00280f", "280846", "d2dcf5", "4e546c"},
    {"4b78c8", "a0bee6", "00e650", "00b4ff", "82a0dc", "8caaee"},
    {"cdd2e4", "191919", "00c846", "c8a0ff", "373a54", "c6d0f5"},
    {"5582d2", "5064a0", "00ffb4", "00c8ff", "1e66f5", "8caaee"},
    {"371614", "ebbeb9", "280503", "320014", "f0b9c6", "4b3032"},
    {"94342a", "dca096", "c8321e", "c80046", "d26478", "c86466"},
    {"e4776d", "8c1914", "ff5028", "ff3c78", "a50a2c", "f0a4a6"},
    {"ffffff", "ffffff", "ffffff", "ffffff", "ffffff", "ffffff"},
    {"2a2e40", "c8c4b6", "003c19", "500a6e", "ccd0da", "51576d"},
    {"262a3a", "323232", "003c19", "500a6e", "a0a4b4", "51576d"},
    {"373c52", "464646", "005a23", "7828a0", "787c91", "646a82"},
    {"717698", "a0a0a0", "008c37", "9f53cf", "787c91", "838ba7"},
    {"1e2130", "282828", "00230f", "320850", "8c90a0", "41465a"},
    {"71759e", "787878", "008c3a", "a351d1", "787c91", "717793"},
    {"b9c3dc", "dcdcdc", "00c846", "b48cff", "ffffff", "c6d0f5"},
    {"555a78", "8c8c8c", "00501e", "502878", "82869b", "6e748c"},
    {"26304b", "b4bed2", "003214", "3c0f5a", "bcc6e1", "4e5873"},
    {"91a5d0", "323c50", "00b441", "b48cdc", "37466e", "aab9e1"},
    {"d7dceb", "000000", "00e650", "dcb4ff", "373a54", "c6d0f5"},
    {"3c73c3", "5a82c8", "00c850", "00b4ff", "1e66f5", "8caaee"},
    {"a52d24", "c83232", "c8321e", "dc0050", "d20f39", "c86466"},
    {"d24b41", "c83232", "ff5028", "ff3c78", "d20f39", "e78284"},
    {"202432", "c8c4b6", "003c19", "3c0f5a", "bcc0cc", "51576d"},
    {"1e64b9", "316ac5", "00501e", "0078b4", "1e66f5", "8caaee"},
    {"2876ca", "2e70d6", "005f27", "007caf", "146aff", "a0befa"},
    {"124691", "1e50a0", "00a03c", "00508c", "1248b9", "6482c3"},
    {"ffffff", "ffffff", "00e650", "ffffff", "ffffff", "232634"},
    {"d26e14", "b46400", "00dcc8", "ffb400", "b46400", "e5c890"},
};

// The 74-row table, RRGGBBAA.
const std::uint32_t kRows74[74][kThemeCount] = {
    {0x141724D7U, 0xECE9D8FFU, 0x080A08FFU, 0x0A0414FFU, 0xEFF1F5FFU, 0x303446FFU},
    {0x1A76CAFFU, 0x316AC5FFU, 0x00C850FFU, 0xDC0095FFU, 0x1E66F5FFU, 0x8CAAEEFFU},
    {0x202739DCU, 0xD2DCF0FFU, 0x003214FFU, 0x2D0A46FFU, 0xCCD0DAFFU, 0x414559FFU},
    {0xD7DCEBFFU, 0x000000FFU, 0x00E650FFU, 0xDCB4FFFFU, 0x373A54FFU, 0xC6D0F5FFU},
    {0x8D95A9FFU, 0x5F5F5FFFU, 0x00AA42FFU, 0x9D74C5FFU, 0x525667FFU, 0xB0B8C5FFU},
    {0xFFFFFFFFU, 0xFFFFFFFFU, 0x000000FFU, 0xFFFFFFFFU, 0xFFFFFFFFU, 0x232634FFU},
    {0x232634FFU, 0xD2D0C4FFU, 0x00501EFFU, 0x3C0F5AFFU, 0xBCC0CCFFU, 0x51576DFFU},
    {0x1C202EFFU, 0x484852FFU, 0x003C00FFU, 0x500078FFU, 0x0F46BEFFU, 0x51576DFFU},
    {0xB4BED7FFU, 0xE6E6F0FFU, 0x00FF64FFU, 0x00DCFFFFU, 0xFFFFFFFFU, 0xC6D0F5FFU},
    {0x6E789BFFU, 0xB4B4C3FFU, 0x00B43CFFU, 0xB450FFFFU, 0xC8D7FFFFU, 0x949CBBFFU},
    {0x0F111AFFU, 0xFFFFFFFFU, 0x001206FFU, 0x120623FFU, 0xFFFFFFFFU, 0x414559FFU},
    {0x32384EFFU, 0xACA899FFU, 0x00A03CFFU, 0xA000C8FFU, 0x9BA0AFFFU, 0x636D89FFU},
    {0x262C3EFFU, 0xECE9D8FFU, 0x001E0AFFU, 0x23083CFFU, 0xD2D7E2FFU, 0x414559FFU},
    {0x3A425CFFU, 0x716F64FFU, 0x00B446FFU, 0xB400DCFFU, 0x9BA0AFFFU, 0x636D89FFU},
    {0x4B9BF5FFU, 0x316AC5FFU, 0x00FFB4FFU, 0x00DCFFFFU, 0x1460F5FFU, 0x8CAAEEFFU},
    {0x191C28FFU, 0xFFFFFFFFU, 0x040804FFU, 0x0C0418FFU, 0xEFF1F5FFU, 0x303446FFU},
    {0x161A26FFU, 0x646464FFU, 0x002800FFU, 0x37005AFFU, 0x1E66F5FFU, 0x232634FFU},
    {0x0D0F18FFU, 0xDAE0EEFFU, 0x001408FFU, 0x060212FFU, 0xD2DBF5FFU, 0x232637FFU},
    {0x557EC6FFU, 0x56607CFFU, 0x009137FFU, 0x00C8FFFFU, 0x2A59B7FFU, 0x808DC7FFU},
    {0x1F6E3AFFU, 0x1E6E3CFFU, 0x00501EFFU, 0xB400C8FFU, 0x328424FFU, 0x51C658FFU},
    {0x29844AFFU, 0x268447FFU, 0x006E2DFFU, 0xC600E1FFU, 0x2A6E1EFFU, 0x64DC6CFFU},
    {0x16582DFFU, 0x145028FFU, 0x00C850FFU, 0x8200A0FFU, 0x28781CFFU, 0x37963EFFU},
    {0xAF261CFFU, 0xB9281EFFU, 0x640A05FFU, 0xDC0050FFU, 0xD20F39FFU, 0xE78284FFU},
    {0xC8372AFFU, 0xD2372DFFU, 0x8C120AFFU, 0xE6005AFFU, 0xE6143EFFU, 0xF59B9DFFU},
    {0x82160EFFU, 0x8C140FFFU, 0xC8321EFFU, 0xA0003CFFU, 0xA00A28FFU, 0xB45A5CFFU},
    {0xCD6F12FFU, 0x9B5500FFU, 0x00DCC8FFU, 0xFFB400FFU, 0x946110FFU, 0xE5C890FFU},
    {0xD23C37FFU, 0xC83232FFU, 0xFF5028FFU, 0xFF3C78FFU, 0xD20F39FFU, 0xE78284FFU},
    {0x5A5F78FFU, 0xAAA596FFU, 0x005023FFU, 0x64328CFFU, 0x8C8FA0FFU, 0x6E738CFFU},
    {0xFFFFFFFFU, 0xFFFFFFFFU, 0x00FF64FFU, 0xFFFFFFFFU, 0xFFFFFFFFU, 0x232634FFU},
    {0xEBB90AFFU, 0xE6B400FFU, 0x00FFB4FFU, 0xFF50C8FFU, 0xDF8E1DFFU, 0xE5C890FFU},
    {0x4B5069FFU, 0xAAAAAAFFU, 0x003C1EFFU, 0x501E64FFU, 0xB4B7C8FFU, 0x626880FFU},
    {0x4B9BF5FFU, 0x316AC5FFU, 0x00E650FFU, 0x00DCFFFFU, 0x1E66F5FFU, 0x8CAAEEFFU},
    {0xC36912FFU, 0xB46400FFU, 0x00C8FFFFU, 0xB450FFFFU, 0xDF8E1DFFU, 0xEF9F76FFU},
    {0x217335FFU, 0x316AC5FFU, 0x006E2CFFU, 0x007CB4FFU, 0x328424FFU, 0x51C658FFU},
    {0x2B823CFFU, 0x2E70D6FFU, 0x003716FFU, 0x006A96FFU, 0x2A6E1EFFU, 0x64DC6CFFU},
    {0x186028FFU, 0x1E50A0FFU, 0x00C8A0FFU, 0x0064A0FFU, 0x28781CFFU, 0x37963EFFU},
    {0x1E64B9FFU, 0x1E6E3CFFU, 0x005A24FFU, 0xA000C8FFU, 0x1E66F5FFU, 0x8CAAEEFFU},
    {0x2876CAFFU, 0x268447FFU, 0x002D12FFU, 0xC400EBFFU, 0x146AFFFFU, 0xA0BEFAFFU},
    {0x124691FFU, 0x145028FFU, 0x00B43EFFU, 0x7800A0FFU, 0x1248B9FFU, 0x6482C3FFU},
    {0x1E212EFFU, 0xC8C8C8FFU, 0x001207FFU, 0x190828FFU, 0xC8CCD7FFU, 0x373A4CFFU},
    {0x2C3042FFU, 0xAAAAAAFFU, 0x002D12FFU, 0x3C1450FFU, 0xAAAEBAFFU, 0x4B4F64FFU},
    {0x4B506CFFU, 0x8C8C8CFFU, 0x00461CFFU, 0x501E64FFU, 0x8C90A0FFU, 0x697087FFU},
    {0x463082FFU, 0x7850AAFFU, 0x00695CFFU, 0x50008CFFU, 0x8839EFFFU, 0xCA9EE6FFU},
    {0x583E9EFFU, 0x8B5CC6FFU, 0x00584EFFU, 0x6E00B4FFU, 0x9743FFFFU, 0xDCB4F5FFU},
    {0x302064FFU, 0x5A3782FFU, 0x005F52FFU, 0x3C006EFFU, 0x6426B9FFU, 0x9B73B4FFU},
    {0x161926FFU, 0xFAF9F5FFU, 0x000C04FFU, 0x120423FFU, 0xFFFFFFFFU, 0x373A4CFFU},
    {0x32384EFFU, 0xA09B8AFFU, 0x00A03CFFU, 0x7800B4FFU, 0xBCC0CCFFU, 0x636D89FFU},
    {0x232A3EFFU, 0xCDDCF5FFU, 0x00280FFFU, 0x280846FFU, 0xD2DCF5FFU, 0x4E546CFFU},
    {0x4B78C8FFU, 0xA0BEE6FFU, 0x00E650FFU, 0x00B4FFFFU, 0x82A0DCFFU, 0x8CAAEEFFU},
    {0xCDD2E4FFU, 0x191919FFU, 0x00C846FFU, 0xC8A0FFFFU, 0x373A54FFU, 0xC6D0F5FFU},
    {0x5582D2FFU, 0x5064A0FFU, 0x00FFB4FFU, 0x00C8FFFFU, 0x1E66F5FFU, 0x8CAAEEFFU},
    {0x371614FFU, 0xEBBEB9FFU, 0x280503FFU, 0x320014FFU, 0xF0B9C6FFU, 0x4B3032FFU},
    {0x94342AFFU, 0xDCA096FFU, 0xC8321EFFU, 0xC80046FFU, 0xD26478FFU, 0xC86466FFU},
    {0xE4776DFFU, 0x8C1914FFU, 0xFF5028FFU, 0xFF3C78FFU, 0xA50A2CFFU, 0xF0A4A6FFU},
    {0x2A2E40FFU, 0xC8C4B6FFU, 0x003C19FFU, 0x500A6EFFU, 0xCCD0DAFFU, 0x51576DFFU},
    {0x262A3AFFU, 0x323232FFU, 0x003C19FFU, 0x500A6EFFU, 0xA0A4B4FFU, 0x51576DFFU},
    {0x373C52FFU, 0x464646FFU, 0x005A23FFU, 0x7828A0FFU, 0x787C91FFU, 0x646A82FFU},
    {0x717698FFU, 0xA0A0A0FFU, 0x008C37FFU, 0x9F53CFFFU, 0x787C91FFU, 0x838BA7FFU},
    {0x1E2130FFU, 0x282828FFU, 0x00230FFFU, 0x320850FFU, 0x8C90A0FFU, 0x41465AFFU},
    {0x71759EFFU, 0x787878FFU, 0x008C3AFFU, 0xA351D1FFU, 0x787C91FFU, 0x717793FFU},
    {0xB9C3DCFFU, 0xDCDCDCFFU, 0x00C846FFU, 0xB48CFFFFU, 0xFFFFFFFFU, 0xC6D0F5FFU},
    {0x555A78FFU, 0x8C8C8CFFU, 0x00501EFFU, 0x502878FFU, 0x82869BFFU, 0x6E748CFFU},
    {0x26304BFFU, 0xB4BED2FFU, 0x003214FFU, 0x3C0F5AFFU, 0xBCC6E1FFU, 0x4E5873FFU},
    {0x91A5D0FFU, 0x323C50FFU, 0x00B441FFU, 0xB48CDCFFU, 0x37466EFFU, 0xAAB9E1FFU},
    {0xD7DCEBFFU, 0x000000FFU, 0x00E650FFU, 0xDCB4FFFFU, 0x373A54FFU, 0xC6D0F5FFU},
    {0x3C73C3FFU, 0x5A82C8FFU, 0x00C850FFU, 0x00B4FFFFU, 0x1E66F5FFU, 0x8CAAEEFFU},
    {0xA52D24FFU, 0xC83232FFU, 0xC8321EFFU, 0xDC0050FFU, 0xD20F39FFU, 0xC86466FFU},
    {0xD24B41FFU, 0xC83232FFU, 0xFF5028FFU, 0xFF3C78FFU, 0xD20F39FFU, 0xE78284FFU},
    {0x202432FFU, 0xC8C4B6FFU, 0x003C19FFU, 0x3C0F5AFFU, 0xBCC0CCFFU, 0x51576DFFU},
    {0x1E64B9FFU, 0x316AC5FFU, 0x00501EFFU, 0x0078B4FFU, 0x1E66F5FFU, 0x8CAAEEFFU},
    {0x2876CAFFU, 0x2E70D6FFU, 0x005F27FFU, 0x007CAFFFU, 0x146AFFFFU, 0xA0BEFAFFU},
    {0x124691FFU, 0x1E50A0FFU, 0x00A03CFFU, 0x00508CFFU, 0x1248B9FFU, 0x6482C3FFU},
    {0xFFFFFFFFU, 0xFFFFFFFFU, 0x00E650FFU, 0xFFFFFFFFU, 0xFFFFFFFFU, 0x232634FFU},
    {0xD26E14FFU, 0xB46400FFU, 0x00DCC8FFU, 0xFFB400FFU, 0xB46400FFU, 0xE5C890FFU},
};

// Reads the palette by raw slot number, without going through PaletteSlot, so a failure here means
// a wrong colour in the table and not a misnumbered name. The names are checked separately below.
TEST(ThemePalette, EverySlotOfEveryThemeMatchesTheTable) {
    for (std::uint8_t theme = 0; theme < kThemeCount; ++theme) {
        const ThemePalette& p = theme_palette(theme);
        for (std::size_t slot = 0; slot < kPaletteSlots; ++slot) {
            // kSlots is indexed by slot first and theme second, the reverse of the palette's own
            // order. EXPECT_EQ lets the loops go on after a mismatch, so one run lists all the
            // wrong cells. The theme is cast to int because a std::uint8_t would be printed as a
            // character.
            EXPECT_EQ(p.colours[slot], parse(kSlots[slot][theme])) << "theme " << int(theme) << " slot " << slot;
        }
    }
}

// Checks the second table independently of parse: its values are compared in packed form, where
// the alpha is the lowest byte, so the Dark panel fill 141724 with alpha 215 appears as
// 0x141724D7. The two tables therefore guard each other against a typing mistake in one of them.
TEST(ThemePalette, OlderRowNumbersReachTheSameColoursByName) {
    // Rows 0..53 are the slots of the same number; rows 54..73 moved up by
    // the white slot inserted before them.
    for (std::uint8_t theme = 0; theme < kThemeCount; ++theme) {
        const ThemePalette& p = theme_palette(theme);
        for (std::size_t row = 0; row < 74; ++row) {
            // Row 53 still maps to slot 53, while row 54 maps to slot 55 and the last row, 73, to
            // slot 74. Slot 54 is never produced by this mapping, which is why it needs its own
            // check after the loop.
            const std::size_t slot = row < 54 ? row : row + 1;
            EXPECT_EQ(packed(p.colours[slot]), kRows74[row][theme]) << "theme " << int(theme) << " row " << row;
        }
        // The inserted slot is opaque white in all themes, so it is compared with a constant; the
        // older table has no row to compare it with.
        EXPECT_EQ(packed(p[PaletteSlot::menu_danger_text_hover]), 0xFFFFFFFFu);
        // These names are looked up by their old row numbers, which lie one below their slots:
        // separator row 54 is slot 55, compact_fill row 69 is slot 70 and compact_text row 72 is
        // slot 73.
        EXPECT_EQ(packed(p[PaletteSlot::menu_separator]), kRows74[54][theme]);
        EXPECT_EQ(packed(p[PaletteSlot::compact_fill]), kRows74[69][theme]);
        EXPECT_EQ(packed(p[PaletteSlot::compact_text]), kRows74[72][theme]);
        // The last row before the shift, so here row and slot are both 53. Together with the
        // separator it pins both sides of the insertion point.
        EXPECT_EQ(packed(p[PaletteSlot::menu_danger_text]), kRows74[53][theme]);
    }
}

// The slots keep the numbers the palette tables are written in.
TEST(ThemePalette, NamesSitAtTheirSlots) {
    using S = PaletteSlot;
    // Numbers are compared here because colours alone cannot prove a name right: slots 3 and 65
    // hold the same colour in every theme, so swapping their names would pass any check by colour.
    // When an enumerator is inserted or moved, the ones after it shift too, and this list shows
    // which names no longer match the tables.
    const std::pair<std::size_t, PaletteSlot> named[] = {
        {0, S::panel_fill},        {1, S::accent},           {2, S::selection_fill},  {3, S::text},
        {4, S::muted_text},        {5, S::accent_text},      {6, S::outline},         {10, S::field_fill},
        {11, S::panel_border},     {12, S::button_fill},     {13, S::button_border},  {14, S::progress_fill},
        {22, S::danger},           {25, S::warning_text},    {28, S::success_text},   {33, S::success_fill},
        {35, S::success_border},   {36, S::active_fill},     {45, S::popup_fill},     {46, S::popup_border},
        {47, S::menu_hover_fill},  {48, S::menu_hover_stroke}, {49, S::menu_text},    {50, S::menu_icon},
        {51, S::menu_danger_fill}, {52, S::menu_danger_stroke}, {53, S::menu_danger_text},
        {54, S::menu_danger_text_hover}, {55, S::menu_separator},
    };
    // The enumerator's value is the index into the colours, so a plain cast is enough to get the
    // slot number.
    for (auto [number, slot] : named) EXPECT_EQ(static_cast<std::size_t>(slot), number);
}

// Spot checks with literal values, independent of both big tables. Theme 1 has black text on a
// light panel and theme 0 light text on a dark, translucent one, so a mix-up of the first two
// themes shows at once.
TEST(ThemePalette, ThemesDifferWhereTheyShouldAndUnknownThemesAreDark) {
    EXPECT_EQ(theme_palette(1)[PaletteSlot::text], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(theme_palette(1)[PaletteSlot::panel_fill], (Rgba{0xec, 0xe9, 0xd8, 255}));
    EXPECT_EQ(theme_palette(0)[PaletteSlot::text], (Rgba{0xd7, 0xdc, 0xeb, 255}));
    // The stored alpha is below 255, so code that draws this slot has to blend it; treating it as
    // an opaque colour would lose what lies behind the panel.
    EXPECT_EQ(theme_palette(0)[PaletteSlot::panel_fill].a, 215);
    // Only the two translucent Dark slots have an alpha below 255.
    for (std::uint8_t theme = 0; theme < kThemeCount; ++theme) {
        for (std::size_t slot = 0; slot < kPaletteSlots; ++slot) {
            // Slots 0 and 2 of theme 0 have alpha 215 and 220 in the table. Comparing two booleans
            // checks both directions: a translucent slot that became opaque fails just as an
            // opaque one that became translucent.
            const bool translucent_slot = theme == 0 && (slot == 0 || slot == 2);
            EXPECT_EQ(theme_palette(theme).colours[slot].a < 255, translucent_slot) << int(theme) << "/" << slot;
        }
    }
    // Compares addresses, not colours, so an unknown number must yield the very same palette
    // object as theme 0 and not a copy. The value 6 is the first one past the six themes and
    // catches a bound that is off by one; 255 is the largest a std::uint8_t can hold.
    for (std::uint8_t theme : {6, 7, 200, 255}) EXPECT_EQ(&theme_palette(theme), &theme_palette(0)) << int(theme);
}

// Expected values are colours multiplied by their alpha in linear light and then encoded again
// with the sRGB curve. For white at alpha 22 the linear value is 22 / 255 = 0.086, which encodes
// to about 0.325, or 83 of 255. Multiplying the encoded value directly would give 22, much too
// dark, so these cases tell the two methods apart.
TEST(ThemePalette, TranslucentColoursGoThroughLinearLight) {
    const Rgba white{255, 255, 255, 255};
    const Rgba blue{75, 155, 245, 255};  // the Dark accent
    // The cases cover both ends as well as the middle: alpha 255 must return the colour unchanged,
    // alpha 0 must clear all channels, and black must stay black while still taking the new alpha.
    struct Case {
        Rgba colour;
        std::uint8_t alpha;
        Rgba expected;
    } cases[] = {
        {white, 22, {83, 83, 83, 22}},
        {white, 12, {61, 61, 61, 12}},
        {blue, 60, {35, 78, 128, 60}},
        {blue, 20, {17, 44, 76, 20}},
        {blue, 255, blue},
        {blue, 0, {0, 0, 0, 0}},
        {{0, 0, 0, 255}, 128, {0, 0, 0, 128}},
        // The colour's own alpha plays no part.
        {{75, 155, 245, 10}, 60, {35, 78, 128, 60}},
    };
    for (const Case& c : cases) EXPECT_EQ(translucent(c.colour, c.alpha), c.expected) << int(c.alpha);

    // Scaling in linear light takes alpha along.
    EXPECT_EQ(scale_linear(Rgba{30, 130, 220, 255}, 90 / 255.0), (Rgba{15, 79, 138, 90}));
    // A factor of 1 must return the colour exactly, so decoding and encoding again may not shift a
    // channel by rounding. The panel fill is used because it is dark and already translucent.
    EXPECT_EQ(scale_linear(theme_palette(0)[PaletteSlot::panel_fill], 1.0), theme_palette(0)[PaletteSlot::panel_fill]);
    // Alpha has no curve and is scaled directly: 215 * 0.95 = 204.25, rounded to 204.
    EXPECT_EQ(scale_linear(theme_palette(0)[PaletteSlot::panel_fill], 0.95).a, 204);
    // A factor above 1 has to stop at 255 in every channel, alpha included; without the limit the
    // doubled values would not fit into a byte.
    EXPECT_EQ(scale_linear(white, 2.0), white);
}

// The inverse of translucent: each channel is decoded to linear light, divided by the alpha and
// encoded again. It is meant for colours that already carry their alpha in the channels; the
// palette's translucent fill is passed to it below for that reason.
TEST(ThemePalette, StraightAlphaUndoesTheTranslucentForm) {
    const Rgba white{255, 255, 255, 255};
    // The stored 83 was rounded up from about 82.9, so dividing its linear value by 22 / 255 gives
    // slightly more than 1. The expected 255 therefore also checks that the result is held at the
    // top of the range.
    EXPECT_EQ(straight_alpha(Rgba{83, 83, 83, 22}), (Rgba{255, 255, 255, 22}));
    EXPECT_EQ(straight_alpha(white), white);
    // With alpha 0 there is nothing to divide by and the original colour cannot be recovered, so
    // the channels become zero whatever they held before.
    EXPECT_EQ(straight_alpha(Rgba{10, 20, 30, 0}), (Rgba{0, 0, 0, 0}));
    // Round trips stay within one step of the colour.
    for (const Rgba c : {Rgba{75, 155, 245, 255}, Rgba{0xd7, 0xdc, 0xeb, 255}, Rgba{0x30, 0x34, 0x46, 255}}) {
        // Low alphas are the hard cases, since few steps are left to hold the colour. At alpha 20
        // a red of 75 is stored as 17, and undoing that gives about 75.6, so 76 instead of 75.
        // Alphas below 20 lose more precision and are not covered by this tolerance.
        for (std::uint8_t alpha : {20, 60, 120, 215}) {
            const Rgba back = straight_alpha(translucent(c, alpha));
            EXPECT_NEAR(back.r, c.r, 1) << int(alpha);
            EXPECT_NEAR(back.g, c.g, 1) << int(alpha);
            EXPECT_NEAR(back.b, c.b, 1) << int(alpha);
            // Alpha is passed through both ways without any arithmetic that could round it, so it
            // is compared exactly while the channels get a tolerance.
            EXPECT_EQ(back.a, alpha);
        }
    }
    // The translucent Dark panel fill is a dark blue-grey once straightened.
    const Rgba panel = straight_alpha(theme_palette(0)[PaletteSlot::panel_fill]);
    EXPECT_EQ(panel.a, 215);
    // Both channels are divided by the same alpha and the curve only rises, so straightening must
    // keep their order: red is stored as 0x14 and blue as 0x24.
    EXPECT_LT(panel.r, panel.b);
}

}  // namespace
}  // namespace vlm_desktop::ui
