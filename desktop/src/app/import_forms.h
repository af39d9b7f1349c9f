#pragma once
// The single-file import windows (an EmulationStation gamelist.xml, an
// Access database) and the MAME import: how each closes without
// importing, and how its start button turns the form into a job.
#include <optional>
#include <string>

#include "desktop/src/app/import_jobs.h"
#include "desktop/src/db/mame_import.h"

namespace vlm_desktop::app {

struct DesktopApp;

// Escape or the close button: the window closes with its form emptied.
void close_es_import(DesktopApp& app);
void close_mdb_import(DesktopApp& app);

// The start buttons: the window closes, the request is taken from the
// form (the system name trimmed at both ends), the form is emptied and the
// import starts (see `start_import_job` for what refuses it). True when a
// job started.
bool start_es_import_from_form(DesktopApp& app, const ImportStartContext& context = {});
bool start_mdb_import_from_form(DesktopApp& app, const ImportStartContext& context = {});

// The MAME window's start: the window closes, its form is kept, and the
// import runs with the configured MAME (relative paths taken from the
// program's folder) and the system name as typed.
bool start_mame_import_from_form(DesktopApp& app, const db::MameImportOptions& options,
                                 const ImportStartContext& context = {});

}  // namespace vlm_desktop::app
