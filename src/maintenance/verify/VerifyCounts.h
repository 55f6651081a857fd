// The record counts of a backup and of its restore, as the database server's verbose
// output tells them: a backup says "writing table T" for each user table, then "writing
// data for table T" and "N records written"; a restore says "restoring table T ", then,
// for a table with records, "restoring data for table T " and "N records restored". The
// proof of a backup compares the two, so it costs no scan beyond the restore itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// Table name -> records; every table the output named, with 0 for one without data.
using TableCounts = std::map<std::string, std::int64_t>;

// Reads the output lines of one backup or one restore, one at a time.
class VerboseCounter {
public:
    void line(std::string_view text);
    const TableCounts& counts() const { return counts_; }

private:
    TableCounts counts_;
    std::string current_;  // the table whose data the lines are about
};

// The counts as one line of text ("T=12;U=0"), and back; a name's "%", "=", ";" and
// control characters are written "%HH". Nothing for a text that is not such a line.
std::string EncodeCounts(const TableCounts& counts);
std::optional<TableCounts> DecodeCounts(std::string_view text);

// One table of the comparison.
struct TableComparison {
    std::string table;
    std::optional<std::int64_t> written;   // none: the backup did not hold it
    std::optional<std::int64_t> restored;  // none: the restore did not make it
    bool same() const { return written && restored && *written == *restored; }
};

struct CountComparison {
    std::vector<TableComparison> tables;  // by name
    bool same = true;
    // "12 tablas, 3456 registros" or what differs: "tabla T: 12 escritos, 11 restaurados".
    std::string summary;
};

CountComparison CompareCounts(const TableCounts& written, const TableCounts& restored);

// A summary of CompareCounts (as the logs and the state file keep it) in the words of the
// command line and monitoring: "12 tables, 3456 records", "table T: 12 written, 11
// restored". Any other text (the server's own message) as it is.
std::string CountSummaryInEnglish(std::string_view summary);

}  // namespace krv
