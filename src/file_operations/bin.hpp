#pragma once
// The bin: a plain folder (the binPath setting, "~/Documents/vosterly.bin" by default) into
// which plug-ins are moved instead of being deleted. A plug-in moved there is named with the
// UTC time and its file name, "20240131_235959_Comp.vst3"; when that name is taken (two
// plug-ins of one name binned within a second) it gets the first free name of the form
// "20240131_235959_2_Comp.vst3", "..._3_...", so an entry already in the bin is never
// replaced and two plug-ins of one batch never share a name. A file name too long to take the
// stamp in front of it is shortened, its extension kept, so that any plug-in can go to the bin.
#include <cstdint>
#include <expected>
#include <set>
#include <string>

#include "command_interface/command.hpp"

namespace vosterly {

// The file-name part of a bin entry's name: the path's last component (a trailing "/" not
// counting) when it is an ordinary name and valid UTF-8, else "unknown".
std::string bin_entry_file_name(const std::string& path);

// The longest name a folder entry can have on the file systems the bin lives on, in bytes.
inline constexpr std::size_t kMaxEntryNameBytes = 255;

// `name` (valid UTF-8) cut to at most `room` bytes on a character boundary, keeping its
// extension (".vst3", or ".vst3.disabled"); unchanged when it fits.
std::string shortened_entry_name(const std::string& name, std::size_t room);

// Chooses bin destinations, "{bin folder}/{name}", each free in the bin when chosen and
// different from every one this object chose before. Use one object for all the moves of one
// batch whose destinations are chosen before any of them runs (an administrator batch).
class BinNames {
public:
    explicit BinNames(std::string bin_folder) : folder_(std::move(bin_folder)) {}

    // The stamp is the wall-clock time now, in UTC, as "%Y%m%d_%H%M%S".
    std::string destination_for(const std::string& path);

private:
    std::string folder_;
    std::set<std::string> chosen_;
};

// Moves the file or folder at `path` into the bin with one rename that never replaces
// anything, and answers where it went. Errors: those of get_bin_path, "Path does not exist",
// "Failed to move {path} to bin: {cause}" (another volume than the bin's, the bin inside the
// path, ...).
std::expected<std::string, std::string> move_to_bin(const std::string& path);

// The same for an entry that is to go whatever it is: a link goes as the link, a dangling one
// too, and the bin only counts as inside it when it lies inside what the entry itself is.
// "Path does not exist" only when nothing is there. An entry on another volume than the bin
// is copied there and then removed, as `mv` does; a failed copy is removed again and the entry
// stays, with "Failed to move {path} to bin: " and the tool's message.
std::expected<std::string, std::string> move_entry_to_bin(const std::string& path);

// The shell text that moves `source` to `destination` (an entry of the bin, an archived
// plug-in, a moved one put back): a rename when the two lie on one volume, else a copy and
// then the removal of the original, the copy removed again when it fails part-way (a full
// volume), so that no truncated copy stays behind looking like a plug-in. It refuses when
// something is at `destination` already.
std::string bin_move_command(const std::string& source, const std::string& destination);

// Sets the row's deleted_at to now, so the lists leave it out; answers the number of rows
// changed (0 for an unknown id) or the database's error. Takes the database lock itself.
std::expected<int, std::string> mark_plugin_deleted(const std::string& plugin_id);

// The three page commands. Emptying leaves a volume mounted inside the bin where it is, with
// the entry holding it (not counted), and says so on standard error.
CommandResult get_bin_stats_command();
CommandResult empty_bin_command();
CommandResult move_bin_command(const std::string& new_path);

}  // namespace vosterly
