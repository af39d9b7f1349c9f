// The workbook writer's refusals, as a spreadsheet would refuse them, and
// the exports' worker threads handing results over in order.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "desktop/src/app/collection/export_workers.h"
#include "desktop/src/app/collection/xlsx_book.h"

namespace vlm_desktop::app {
namespace {

// Counts pieces, not bytes: a two-byte character repeated 32,767 times gives 65,534 bytes.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A cell's limit counts characters, not bytes; a row past the sheet's
// last is refused, and the first refusal is the one kept.
TEST(XlsxSheetWriter, RefusesWhatASpreadsheetCannotHold) {
    const std::string e_acute = "\xC3\x89";
    struct Case {
        const char* what;
        std::string text;
        std::uint32_t row;
        const char* error;  // nullptr: written
    };
    // Each limit is tried on both sides. Rows count from 0, so with kMaxRows at 1,048,576 the last
    // row that can be written is 1,048,575.
    const Case cases[] = {
        {"32,767 two-byte characters", repeated(e_acute, 32767), 4, nullptr},
        {"one more", repeated(e_acute, 32768), 4, "String exceeds Excel's limit of 32,767 characters."},
        {"bytes that are no UTF-8 count once each", repeated("\xFF", 32768), 4,
         "String exceeds Excel's limit of 32,767 characters."},
        {"the last row", "x", xlsx::SheetWriter::kMaxRows - 1, nullptr},
        {"past the last row", "x", xlsx::SheetWriter::kMaxRows, "Worksheet row or column index out of range."},
    };
    for (const auto& c : cases) {
        xlsx::SheetWriter sheet(xlsx::SheetLayout{.last_row = c.row, .last_column = 0});
        // For the row past the end this is already the refused step, so both texts below are
        // ignored and the row's error stays.
        sheet.row(c.row, 15);
        sheet.text(0, c.text, 0);
        // On a sheet that has not failed yet, these 40,000 characters are the first refusal; on a
        // failed one they change nothing.
        sheet.text(0, repeated("y", 40000), 0);  // a later refusal does not replace the first
        auto part = sheet.finish("sheet.xml");
        if (!c.error) {
            EXPECT_TRUE(sheet.failed()) << c.what << ": the later text is refused";
            EXPECT_EQ(sheet.error(), "String exceeds Excel's limit of 32,767 characters.") << c.what;
            continue;
        }
        // A sheet with a refused step yields no part at all, not a shortened one.
        EXPECT_FALSE(part) << c.what;
        ASSERT_TRUE(sheet.failed()) << c.what;
        EXPECT_EQ(sheet.error(), c.error) << c.what;
    }
}

TEST(XlsxSheetName, RefusedAsASpreadsheetRefusesThem) {
    // The accented name is there because folding only ASCII letters would not find "ÑANDÚ" equal
    // to it.
    const std::vector<std::string> taken{"Systems", "Ñandú"};
    const std::pair<std::string, const char*> cases[] = {
        {"Arcade", nullptr},
        {std::string(31, 'x'), nullptr},
        {std::string(32, 'x'), "Worksheet name exceeds Excel's limit of 31 characters."},
        {repeated("\xC3\x89", 31), nullptr},  // characters, not bytes
        {"a/b", "Worksheet name cannot contain invalid characters: '[ ] : * ? / \\'"},
        {"'quoted", "Worksheet name cannot start or end with an apostrophe."},
        {"SYSTEMS", "Worksheet name is already in use."},
        {"ÑANDÚ", "Worksheet name is already in use."},
    };
    for (const auto& [name, error] : cases) {
        const auto refused = xlsx::refused_sheet_name(name, taken);
        if (error) {
            EXPECT_EQ(refused.value_or("(served)"), error) << name;
        } else {
            // The message is evaluated only when the check fails, and then `refused` holds a
            // value, so the dereference is valid.
            EXPECT_FALSE(refused) << name << ": " << *refused;
        }
    }
}

// Equal looks share one number, and a difference in the fill alone is enough for a new one.
TEST(XlsxStyles, EachLookOnce) {
    xlsx::Styles styles;
    const xlsx::Look cell{.size = 10, .fill = 0xE8EEF7, .border = 0xCCCCCC, .vertical = xlsx::Vertical::center};
    xlsx::Look other = cell;
    other.fill = 0xFFFFFF;
    const std::uint32_t first = styles.add(cell);
    EXPECT_NE(first, 0u) << "0 is the default format";
    EXPECT_EQ(styles.add(cell), first);
    EXPECT_NE(styles.add(other), first);
    // A look with nothing set equals the default format the list starts with, so it gets 0 and
    // adds no entry.
    EXPECT_EQ(styles.add({}), 0u);
}

// Results come in position order whatever order the threads finish in;
// a position whose work throws gets the error's result, and the others
// are still worked on.
TEST(OrderedWorkers, ResultsInOrderAndErrorsInTheirPlace) {
    // Atomic because the work function runs on several threads at once.
    std::atomic<int> calls{0};
    constexpr std::size_t kPositions = 200;
    OrderedWorkers<std::string> workers(
        kPositions, 4,
        [&](std::size_t p) {
            ++calls;
            // Throws at 5, 42, 79, 116, 153 and 190, after the call was counted.
            if (p % 37 == 5) throw std::runtime_error("no " + std::to_string(p));
            std::string s;
            // Early positions have the most to do, 100,000 characters at 0 against 500 at 199, so
            // later ones tend to finish first and the order has to come from the hand-over.
            for (std::size_t i = 0; i < (kPositions - p) * 500; ++i) s += static_cast<char>('a' + i % 26);
            return std::to_string(p) + ":" + std::to_string(s.size());
        },
        [](const char* what) { return std::string(what); });
    for (std::size_t p = 0; p < kPositions; ++p) {
        const std::string want =
            p % 37 == 5 ? "no " + std::to_string(p) : std::to_string(p) + ":" + std::to_string((kPositions - p) * 500);
        ASSERT_EQ(workers.take(p), want);
    }
    // Exactly one call per position: the throwing ones are neither skipped nor tried again.
    EXPECT_EQ(calls.load(), static_cast<int>(kPositions));
}

TEST(OrderedWorkers, StoppingEarlyWaitsOnlyForWhatIsUnderWay) {
    // Declared outside the block below so that it outlives the workers, which count through a
    // reference to it.
    std::atomic<int> calls{0};
    {
        OrderedWorkers<int> workers(
            1000, 2, [&](std::size_t p) { return ++calls, static_cast<int>(p); }, [](const char*) { return -1; });
        // Only the first result is taken; the block then ends and destroys the workers with 999
        // positions not collected.
        EXPECT_EQ(workers.take(0), 0);
    }
    // Read after the workers are gone, so the count is final. Its exact value depends on thread
    // timing, hence only an upper bound.
    EXPECT_LT(calls.load(), 1000) << "positions past the window are never started";
}

}  // namespace
}  // namespace vlm_desktop::app
