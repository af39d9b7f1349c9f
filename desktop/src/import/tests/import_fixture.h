#pragma once
// Helpers of the collection import tests: a data folder with its
// `Databases` folder, input files written from text, the rows of an
// imported database, and the progress values an import writes.
#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/import/collection_import.h"

namespace vlm_desktop::db::testing {

class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = make_import_state();
        state_->progress_observer = [this](const ImportRunning& r) { progress_.push_back(r); };
    }

    const std::filesystem::path& data() const { return dir_.path(); }
    std::string db_path(const std::string& system) const {
        return (dir_.path() / "Databases" / (system + ".sqlite")).string();
    }

    // Writes an input file below the temporary folder and gives its path.
    std::string write(const std::string& relative, const std::string& text) const {
        std::filesystem::path p = dir_.path() / "in" / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // One text per row: every column through quote(), joined by "|".
    static std::vector<std::string> rows(const std::string& db, const std::string& sql) {
        std::vector<std::string> out;
        auto conn = Connection::open(db, OpenFlags::read_only);
        if (!conn) return {"<cannot open>"};
        auto stmt = conn->prepare(sql);
        if (!stmt) return {"<bad sql: " + stmt.error().to_string() + ">"};
        while (true) {
            auto row = stmt->step();
            if (!row || !*row) break;
            std::string line;
            for (int c = 0; c < sqlite3_column_count(stmt->raw()); ++c) {
                if (c) line += "|";
                line += stmt->is_null(c) ? "NULL" : *stmt->text(c);
            }
            out.push_back(line);
        }
        return out;
    }
    static long long count(const std::string& db, const std::string& sql) {
        auto r = rows(db, sql);
        return r.size() == 1 ? std::stoll(r[0]) : -1;
    }

    // The progress values written so far.
    std::vector<std::pair<std::string, double>> progress() const {
        std::vector<std::pair<std::string, double>> out;
        for (const auto& r : progress_) out.emplace_back(r.message, r.fraction);
        return out;
    }
    // Compares the progress values with fractions given to 3 places.
    void expect_progress(const std::vector<std::pair<std::string, double>>& want) const {
        auto got = progress();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, want[i].first) << "write " << i;
            EXPECT_NEAR(got[i].second, want[i].second, 6e-4) << "write " << i;
        }
    }

    TempDir dir_;
    SharedImportState state_;
    std::vector<ImportRunning> progress_;
};

}  // namespace vlm_desktop::db::testing
