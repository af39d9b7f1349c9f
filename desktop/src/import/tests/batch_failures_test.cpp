// A batch of LaunchBox or Attract Mode files that meets a bad one goes on
// with the rest, and names every file it did not import.
#include <functional>

#include <gtest/gtest.h>

#include "desktop/src/db/system_scan.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/tests/import_fixture.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
namespace fs = std::filesystem;

struct Batch {
    std::string kind;
    std::function<std::string(const std::string& system)> good;  // a list of one game
    std::string extension;
    std::function<ImportResult(const std::vector<std::string>&, const SharedImportState&, const fs::path&)> import;
};

std::vector<Batch> batches() {
    return {
        {"LaunchBox",
         [](const std::string& system) {
             return "<LaunchBox><Game><Title>" + system + " game</Title><Platform>" + system +
                    "</Platform></Game></LaunchBox>";
         },
         ".xml",
         [](const std::vector<std::string>& f, const SharedImportState& s, const fs::path& d) {
             return import_launchbox(f, "", s, d);
         }},
        {"Attract Mode", [](const std::string& system) { return "#Name;Title\r\ngame;" + system + " game\r\n"; },
         ".txt",
         [](const std::vector<std::string>& f, const SharedImportState& s, const fs::path& d) {
             return import_attract_mode(f, "", s, d);
         }},
    };
}

using BatchFailures = ImportFixture;

TEST_F(BatchFailures, ABadFileInTheMiddleLeavesTheOthersAndIsNamed) {
    for (const Batch& batch : batches()) {
        SCOPED_TRACE(batch.kind);
        const fs::path folder = data() / batch.kind;
        const std::string dir = batch.kind + "/";
        // A list without a game and one that is not there.
        const std::vector<std::string> files = {
            write(dir + "3DO" + batch.extension, batch.good("3DO")),
            write(dir + "Platforms" + batch.extension, batch.extension == ".xml" ? "<LaunchBox><Platform>" : "#Name\r\n"),
            (data() / "in" / dir / ("Gone" + batch.extension)).string(),
            write(dir + "Sega CD" + batch.extension, batch.good("Sega CD")),
        };
        state_->report = {};
        auto result = batch.import(files, state_, folder);
        ASSERT_TRUE(result) << result.error().to_string();
        EXPECT_EQ(*result, (std::vector<std::string>{(folder / "Databases" / "3DO.sqlite").string(),
                                                     (folder / "Databases" / "Sega CD.sqlite").string()}));
        EXPECT_EQ(import_report(*state_),
                  (ImportReport{2, 0, {"Platforms" + batch.extension, "Gone" + batch.extension}}));
        EXPECT_EQ(scan_system_databases(folder).size(), 2u);

        // None of several got in: the error names them all. One file
        // alone ends with its own error.
        auto none = batch.import({files[1], files[2]}, state_, folder);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().to_string(),
                  "No se pudo importar ninguno de los archivos: Platforms" + batch.extension + ", Gone" +
                      batch.extension);
        auto one = batch.import({files[2]}, state_, folder);
        ASSERT_FALSE(one);
        EXPECT_EQ(one.error().to_string(), "No se pudo leer: " + files[2]);
    }
}

}  // namespace
}  // namespace vlm_desktop::db
