// The record counts of a backup and its restore: see VerifyCounts.h.
#include "maintenance/verify/VerifyCounts.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace krv {

namespace {

// Strips every byte at or below a space, so tabs, carriage returns and other control bytes go too.
// The unsigned cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative and
// being stripped.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// The line without the tool's "gbak:" prefix.
std::string_view message(std::string_view line) {
    // The prefix is removed only at the very start, and the rest is then trimmed. That trim drops
    // the indentation, which is why line() looks at the raw text again for it.
    constexpr std::string_view kPrefix = "gbak:";
    if (line.substr(0, kPrefix.size()) == kPrefix) {
        line.remove_prefix(kPrefix.size());
    }
    return trimmed(line);
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "N records written" / "N records restored": N; nothing for another line.
std::optional<std::int64_t> recordCount(std::string_view text) {
    for (std::string_view tail :
         {std::string_view(" records written"), std::string_view(" records restored")}) {
        if (endsWith(text, tail)) {
            const std::string_view number = trimmed(text.substr(0, text.size() - tail.size()));
            std::int64_t value = 0;
            const auto [end, error] =
                std::from_chars(number.data(), number.data() + number.size(), value);
            if (error == std::errc() && end == number.data() + number.size() && !number.empty()) {
                return value;
            }
        }
    }
    return std::nullopt;
}

constexpr char kHex[] = "0123456789ABCDEF";

// Control bytes, DEL and the three characters the encoding itself uses are written as %XX. For
// example, a table named A;B is stored as A%3BB.
bool special(unsigned char c) {
    return c < ' ' || c == 0x7F || c == '%' || c == '=' || c == ';';
}

// Only upper-case digits are read, matching kHex, so "%3b" makes DecodeCounts reject the whole
// text.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

void VerboseCounter::line(std::string_view text) {
    const std::string_view said = message(text);
    // A "data for table" line makes that table the one later counts belong to. It also enters the
    // table at 0, so a table that never reports a count is still compared.
    for (std::string_view start : {std::string_view("writing data for table "),
                                   std::string_view("restoring data for table ")}) {
        if (startsWith(said, start)) {
            current_ = std::string(trimmed(said.substr(start.size())));
            counts_[current_];  // 0 until a count comes
            return;
        }
    }
    // The backup's own "writing table constraints" stands at the start of its line; its
    // table lines are indented.
    const std::string_view raw = startsWith(text, "gbak:") ? text.substr(5) : text;
    // Indentation is judged on the line as received after "gbak:", since message() has already
    // trimmed it away.
    const bool indented = !raw.empty() && static_cast<unsigned char>(raw.front()) <= ' ';
    for (std::string_view start :
         {std::string_view("writing table "), std::string_view("restoring table ")}) {
        // "restoring table" lines always count; "writing table" lines count only when indented. So
        // "gbak:writing table constraints" adds no table called constraints, while "gbak:
        // writing table CLIENTES" adds CLIENTES. Clearing current_ stops later counts from landing
        // on the previous data table.
        if (startsWith(said, start) && (start[0] == 'r' || indented)) {
            counts_[std::string(trimmed(said.substr(start.size())))];
            current_.clear();
            return;
        }
    }
    // Counts arriving while no data table is current are ignored. After "writing data for table
    // X", the lines "20000 records written" then "35000 records written" leave X at 35000.
    if (const std::optional<std::int64_t> count = recordCount(said); count && !current_.empty()) {
        // A long table's count comes more than once as it grows; the last one is its total.
        counts_[current_] = *count;
    }
}

// Writes name=count entries joined by ';', in the map's own order. A with 3 and B;C with 0 give
// "A=3;B%3BC=0", and an empty map gives an empty string.
std::string EncodeCounts(const TableCounts& counts) {
    std::string text;
    for (const auto& [table, records] : counts) {
        if (!text.empty()) {
            text += ';';
        }
        for (char c : table) {
            const auto byte = static_cast<unsigned char>(c);
            if (special(byte)) {
                text += '%';
                text += kHex[byte >> 4];
                text += kHex[byte & 0xF];
            } else {
                text += c;
            }
        }
        text += '=' + std::to_string(records);
    }
    return text;
}

// The inverse of EncodeCounts. Any malformed entry rejects the whole text, while an empty text
// gives an empty map rather than nothing. A trailing ';' ends the loop cleanly, but a leading one
// leaves an empty entry with no '=' and is refused.
std::optional<TableCounts> DecodeCounts(std::string_view text) {
    TableCounts counts;
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        const std::string_view entry = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The last '=' splits name from count; an '=' inside a name is always escaped by
        // EncodeCounts.
        const std::size_t equals = entry.rfind('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        std::string table;
        for (std::size_t i = 0; i < equals; ++i) {
            if (entry[i] != '%') {
                table += entry[i];
                continue;
            }
            // Two hex digits must come before the '='. In "A%3=5", '%' sits at 1 and the '=' at 3,
            // so 1 + 2 >= 3 and the text is refused.
            if (i + 2 >= equals || hexValue(entry[i + 1]) < 0 || hexValue(entry[i + 2]) < 0) {
                return std::nullopt;
            }
            table += static_cast<char>(hexValue(entry[i + 1]) * 16 + hexValue(entry[i + 2]));
            i += 2;
        }
        const std::string_view number = entry.substr(equals + 1);
        std::int64_t records = 0;
        const auto [last, error] =
            std::from_chars(number.data(), number.data() + number.size(), records);
        // The count must be digits filling the rest of the entry; "A=" or "A=5x" is refused.
        if (error != std::errc() || last != number.data() + number.size() || number.empty()) {
            return std::nullopt;
        }
        // If a name repeats, the later entry wins.
        counts[table] = records;
    }
    return counts;
}

namespace {

// The summary's words, in the order CompareCounts writes them.
constexpr std::string_view kTableWord = "tabla ";
constexpr std::string_view kWrittenWord = " escritos, ";
constexpr std::string_view kRestoredWord = " restaurados";
constexpr std::string_view kNotInBackup = "no estaba en el backup, ";
constexpr std::string_view kNotRestored = "no se restauro";
constexpr std::string_view kTablesWord = " tablas, ";
constexpr std::string_view kRecordsWord = " registros";

// Empty text is not all digits, and signs are not accepted.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One difference, "tabla T: <12 escritos|no estaba en el backup>, <11 restaurados|no se
// restauro>", in English; nothing when it is not one.
std::optional<std::string> differenceInEnglish(std::string_view part) {
    if (part.substr(0, kTableWord.size()) != kTableWord) {
        return std::nullopt;
    }
    // rfind finds the last ": ", so a name holding ": " stays whole. "tabla A: B: 3 escritos, 2
    // restaurados" reads as table "A: B".
    const std::size_t colon = part.rfind(": ");
    if (colon == std::string_view::npos || colon < kTableWord.size()) {
        return std::nullopt;
    }
    std::string english =
        "table " + std::string(part.substr(kTableWord.size(), colon - kTableWord.size())) + ": ";
    std::string_view rest = part.substr(colon + 2);
    if (rest.substr(0, kNotInBackup.size()) == kNotInBackup) {
        english += "not in the backup, ";
        rest.remove_prefix(kNotInBackup.size());
    } else if (const std::size_t end = rest.find(kWrittenWord);
               end != std::string_view::npos && allDigits(rest.substr(0, end))) {
        english += std::string(rest.substr(0, end)) + " written, ";
        rest.remove_prefix(end + kWrittenWord.size());
    } else {
        return std::nullopt;
    }
    // The rest must be exactly "no se restauro" or digits followed by " restaurados"; anything
    // else leaves the summary untranslated.
    if (rest == kNotRestored) {
        return english + "not restored";
    }
    if (rest.size() > kRestoredWord.size() &&
        rest.substr(rest.size() - kRestoredWord.size()) == kRestoredWord &&
        allDigits(rest.substr(0, rest.size() - kRestoredWord.size()))) {
        return english + std::string(rest.substr(0, rest.size() - kRestoredWord.size())) +
               " restored";
    }
    return std::nullopt;
}

}  // namespace

// "12 tablas, 3456 registros" becomes "12 tables, 3456 records". Otherwise each difference is
// translated in turn, and if any part fails to parse, the whole summary is returned as it was, so
// a summary never comes out half translated.
std::string CountSummaryInEnglish(std::string_view summary) {
    // "12 tablas, 3456 registros"
    if (const std::size_t tables = summary.find(kTablesWord);
        tables != std::string_view::npos && allDigits(summary.substr(0, tables))) {
        const std::string_view records = summary.substr(tables + kTablesWord.size());
        if (records.size() > kRecordsWord.size() &&
            records.substr(records.size() - kRecordsWord.size()) == kRecordsWord &&
            allDigits(records.substr(0, records.size() - kRecordsWord.size()))) {
            return std::string(summary.substr(0, tables)) + " tables, " +
                   std::string(records.substr(0, records.size() - kRecordsWord.size())) +
                   " records";
        }
    }
    // "tabla T: ...; tabla U: ..."
    std::string english;
    std::size_t start = 0;
    while (start <= summary.size()) {
        // The split is on "; tabla ", not on "; " alone, so a "; " inside a table name does not
        // cut a difference in two.
        std::size_t end = summary.find("; " + std::string(kTableWord), start);
        const std::string_view part = summary.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::optional<std::string> difference = differenceInEnglish(part);
        if (!difference) {
            return std::string(summary);
        }
        english += (english.empty() ? "" : "; ") + *difference;
        if (end == std::string_view::npos) {
            break;
        }
        // Skipping only the "; " leaves "tabla " at the start of the next part, where
        // differenceInEnglish expects it.
        start = end + 2;
    }
    return english;
}

// Both counts are merged by name into one sorted map, so tables come out in name order whichever
// side they came from.
CountComparison CompareCounts(const TableCounts& written, const TableCounts& restored) {
    CountComparison result;
    std::map<std::string, TableComparison> tables;
    for (const auto& [table, records] : written) {
        tables[table].written = records;
    }
    for (const auto& [table, records] : restored) {
        tables[table].restored = records;
    }
    std::int64_t total = 0;
    std::string differences;
    for (auto& [table, comparison] : tables) {
        comparison.table = table;
        if (!comparison.same()) {
            result.same = false;
            differences +=
                (differences.empty() ? "" : "; ") + std::string("tabla ") + table + ": " +
                (comparison.written ? std::to_string(*comparison.written) + " escritos"
                                    : std::string("no estaba en el backup")) +
                ", " +
                (comparison.restored ? std::to_string(*comparison.restored) + " restaurados"
                                     : std::string("no se restauro"));
        } else {
            // Only matching tables add to the total, and the total is shown only when every table
            // matched.
            total += *comparison.written;
        }
        result.tables.push_back(comparison);
    }
    // Two matching tables with 10 and 5 records give "2 tablas, 15 registros". Any difference
    // replaces the summary with the differences alone, such as "tabla B: 5 escritos, 4
    // restaurados".
    result.summary = result.same ? std::to_string(result.tables.size()) + " tablas, " +
                                       std::to_string(total) + " registros"
                                 : differences;
    return result;
}

}  // namespace krv
