// Which file a fetch from the off-site copy placed, checked rather than believed: of the
// folder's entries after the program ran, the newest regular, non-empty file whose name
// reads as a backup of the company's name part at or before the time, and that was not
// in the folder before (or is another file at that name now). Every other entry the
// program left, and every backup of the company already there, is named with why it is
// not taken. Pure: the folder is read by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/retention/Retention.h"

namespace krv {

// One entry of the folder, as read without following a link at its name.
struct FetchFolderEntry {
    enum class Kind { Regular, Link, Other };
    std::string name;
    Kind kind = Kind::Regular;
    std::uint64_t size = 0;
    std::string identity;  // device and inode of a regular file (FileIdentity)
};

// Why an entry is not taken.
enum class FetchPassOver {
    OtherName,  // its name reads as no backup of the name part
    AfterTime,  // a backup of the company later than the time asked for
    Link,
    NotRegular,
    Empty,
    WasThere,  // the same file was in the folder before the program ran
    Older,     // a newer backup was fetched with it
};

struct FetchPassedOver {
    std::string name;
    FetchPassOver why;

    bool operator==(const FetchPassedOver&) const = default;
};

struct FetchChoice {
    std::string name;  // the file taken; "" when none
    NameStamp stamp;
    std::vector<FetchPassedOver> passedOver;  // in the entries' order, the older fetched last
};

// "yyyy-mm-dd HH:MM" as a stamp of that minute; none for any other text.
std::optional<NameStamp> ReadFetchTime(const std::string& text);

// `atOrBefore` none: the newest.
FetchChoice ChooseFetchedBackup(const std::vector<FetchFolderEntry>& before,
                                const std::vector<FetchFolderEntry>& after,
                                const std::string& namePart,
                                const std::optional<NameStamp>& atOrBefore);

}  // namespace krv
