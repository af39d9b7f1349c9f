#pragma once
// What another program (the cabinet, most often) writes to the current
// system while this one runs: favourites, plays, play times, games added or
// removed. A thread watches the open system's file for commits this process
// did not make (common/sqlite_commits.h) and wakes the frame, which reads the
// list again and the selected game's details. This program's own writes,
// and the checkpoints of its handles, wake nothing.
#include <memory>
#include <string>

namespace vlm_desktop::app {

struct DesktopApp;

// The watching thread of one file; it stops and is joined when the last
// holder lets go.
class OtherWritesWatch;
std::shared_ptr<OtherWritesWatch> watch_other_writes(const std::string& db_path);

// The frame's step: the watch follows the open system (started for it,
// stopped without one), and once another program has committed to its file
// the list jobs' kept rows are dropped and the view is read again, when no
// list job, edit or write of this program's own is under way. The selected
// game stays selected where it is still listed, and its details are read
// again unless its editor or note is open.
void follow_other_writes(DesktopApp& app);

// The watch lets go of the open system's file (before a rename, which needs
// the file to itself, or a deletion); the next frame watches what is open then.
void stop_watching_other_writes(DesktopApp& app);

}  // namespace vlm_desktop::app
