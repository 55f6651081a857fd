/*
 * Turns "yyyy-mm-dd HH:MM" into a stamp and picks the fetched file from the folder as it is after
 * the program ran. ChooseFetchedBackup reads each entry's name against the name part and compares
 * it with the time and with the entries seen before. Each entry either becomes a candidate index
 * or is recorded with why it is passed over. The candidate with the greatest order key is taken,
 * and every other candidate is recorded as Older.
 */
#include "maintenance/restore/FetchChoice.h"

#include <algorithm>
#include <cctype>

namespace krv {

namespace {

// Needs at + count within the text; ReadFetchTime checks the length is 16 before any call.
bool digitsAt(const std::string& text, std::size_t at, std::size_t count) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at),
                       text.begin() + static_cast<std::ptrdiff_t>(at + count),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

int numberAt(const std::string& text, std::size_t at, std::size_t count) {
    return std::stoi(text.substr(at, count));
}

// Whether the entry was in the folder before, as the same file.
bool wasThere(const std::vector<FetchFolderEntry>& before, const FetchFolderEntry& entry) {
    // The same file means name, kind, size and identity all match, so a file replaced at the same
    // name counts as new.
    return std::any_of(before.begin(), before.end(), [&entry](const FetchFolderEntry& old) {
        return old.name == entry.name && old.kind == entry.kind && old.size == entry.size &&
               old.identity == entry.identity;
    });
}

}  // namespace

std::optional<NameStamp> ReadFetchTime(const std::string& text) {
    // "yyyy-mm-dd HH:MM"
    if (text.size() != 16 || !digitsAt(text, 0, 4) || text[4] != '-' || !digitsAt(text, 5, 2) ||
        text[7] != '-' || !digitsAt(text, 8, 2) || text[10] != ' ' || !digitsAt(text, 11, 2) ||
        text[13] != ':' || !digitsAt(text, 14, 2)) {
        return std::nullopt;
    }
    NameStamp stamp;
    stamp.year = numberAt(text, 0, 4);
    stamp.month = numberAt(text, 5, 2);
    stamp.day = numberAt(text, 8, 2);
    stamp.hour = numberAt(text, 11, 2);
    stamp.minute = numberAt(text, 14, 2);
    // Each field is checked against its own range only: month 1–12, day 1–31, hour 0–23, minute
    // 0–59.
    if (stamp.month < 1 || stamp.month > 12 || stamp.day < 1 || stamp.day > 31 || stamp.hour > 23 ||
        stamp.minute > 59) {
        return std::nullopt;
    }
    return stamp;
}

FetchChoice ChooseFetchedBackup(const std::vector<FetchFolderEntry>& before,
                                const std::vector<FetchFolderEntry>& after,
                                const std::string& namePart,
                                const std::optional<NameStamp>& atOrBefore) {
    FetchChoice choice;
    std::vector<std::size_t> candidates;  // of `after`
    // Indexed like `after`, and set only for entries read as a backup of the name part; the newest
    // is chosen from it.
    std::vector<NameStamp> stamps(after.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const FetchFolderEntry& entry = after[i];
        std::optional<NameStamp> stamp;
        // When more than one reading matches, the last one wins.
        for (const BackupNameReading& reading : ReadBackupName(entry.name)) {
            if (reading.namePart == namePart) {
                stamp = reading.stamp;
            }
        }
        const bool old = wasThere(before, entry);
        if (!stamp) {
            // Entries left from before are not reported; only what the program added is.
            if (!old) {
                choice.passedOver.push_back({entry.name, FetchPassOver::OtherName});
            }
            continue;
        }
        stamps[i] = *stamp;
        // The time asked is compared by minuteKey, while the newest candidate is chosen by
        // orderKey.
        if (atOrBefore && stamp->minuteKey() > atOrBefore->minuteKey()) {
            if (!old) {
                choice.passedOver.push_back({entry.name, FetchPassOver::AfterTime});
            }
            continue;
        }
        // An old backup at or before the time is reported only when it is a regular, non-empty
        // file.
        if (old) {
            // A backup of the company that the program did not place.
            if (entry.kind == FetchFolderEntry::Kind::Regular && entry.size > 0) {
                choice.passedOver.push_back({entry.name, FetchPassOver::WasThere});
            }
            continue;
        }
        if (entry.kind == FetchFolderEntry::Kind::Link) {
            choice.passedOver.push_back({entry.name, FetchPassOver::Link});
        } else if (entry.kind == FetchFolderEntry::Kind::Other) {
            choice.passedOver.push_back({entry.name, FetchPassOver::NotRegular});
        } else if (entry.size == 0) {
            choice.passedOver.push_back({entry.name, FetchPassOver::Empty});
        } else {
            candidates.push_back(i);
        }
    }
    if (candidates.empty()) {
        return choice;
    }
    // max_element keeps the first of equal keys, so a tie goes to the earliest entry in `after`'s
    // order.
    const auto newest = std::max_element(candidates.begin(), candidates.end(),
                                         [&stamps](std::size_t a, std::size_t b) {
                                             return stamps[a].orderKey() < stamps[b].orderKey();
                                         });
    choice.name = after[*newest].name;
    choice.stamp = stamps[*newest];
    // Added after the loop, so the Older entries come last in passedOver.
    for (std::size_t i : candidates) {
        if (i != *newest) {
            choice.passedOver.push_back({after[i].name, FetchPassOver::Older});
        }
    }
    return choice;
}

}  // namespace krv
