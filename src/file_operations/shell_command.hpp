#pragma once
// Shell command texts that hold paths. Every path put into such a text is quoted with
// shell_quote, whether the text runs through `sh -c` or inside the administrator batch, and
// every path operand follows "--", so a path beginning with "-" is never read as an option.
#include <string>

namespace vosterly {

// The path in single quotes, each single quote inside it written as '\'' (quote, backslash,
// quote, quote); every other character passes unchanged. /tmp/it's gives '/tmp/it'\''s'.
std::string shell_quote(const std::string& path);

// A move that refuses to replace or nest: it fails, saying so on standard error, when
// something (a dangling link included) is already at `target`, since `mv` would replace a
// file there and move a folder into a folder there. Otherwise: mv -- 'source' 'target'.
std::string move_command(const std::string& source, const std::string& target);

// A move to another volume in two steps, as `mv` does it there, but with the copy removed
// again when it fails part-way (a full volume): nothing was at `target` before it, so what is
// there is only the unfinished copy, and the original is untouched. The original is removed
// only after a whole copy. A failed removal leaves both, as `mv` would.
//   refuse && { cp -PRp -- 'source' 'target' || { rm -rf -- 'target'; false; }; } && rm -rf -- 'source'
std::string copy_then_remove_command(const std::string& source, const std::string& target);

// The whole move of a bundle as the administrator's batch makes it, in the steps of a move by
// copy (file_operations/copy_move.hpp), each undone by the batch itself when a later one fails,
// so that the batch stopped at any step leaves the bundle whole in one place:
//   mkdir -p -- 'folder' && refuse 'destination' && refuse 'staged' && refuse 'aside'
//   && { cp -R -- 'source' 'staged' || { rm -rf -- 'staged'; false; }; }
//   && mv -- 'source' 'aside'
//   && { refuse 'destination' && mv -- 'staged' 'destination' || { mv -- 'aside' 'source'; rm -rf -- 'staged'; false; }; }
//   && rm -rf -- 'aside'
std::string staged_move_command(const std::string& folder, const std::string& source, const std::string& staged,
                                const std::string& aside, const std::string& destination);

// The text that fails, with "{target}: File exists" on standard error, when something is at
// `target`; move_command and the copy of a moved plug-in start with it.
std::string refuse_existing_command(const std::string& target);

}  // namespace vosterly
