#include "app/ConsoleParts.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "app/HeadlessText.h"
#include "maintenance/verify/VerifyCounts.h"
#include "maintenance/verify/VerifyText.h"

namespace krv {

namespace {

// The last line of a proof in --verify's report, in the command line's language: the
// counts (the log's summary is in Spanish), or what failed.
std::string VerifySummary(const TDatosLic::VerifyResult& r) {
    std::size_t differ = 0;
    std::int64_t records = 0;
    for (const TableComparison& t : r.comparison.tables) {
        differ += t.same() ? 0 : 1;
        records += t.restored.value_or(0);
    }
    const std::string tables = std::to_string(r.comparison.tables.size()) + " tables";
    if (r.proved) {
        return r.countsKnown
                   ? tables + ", " + std::to_string(records) + HeadlessText::kVerifySame
                   : tables + ", " + std::to_string(records) + HeadlessText::kVerifyRestoredOnly;
    }
    if (!r.notMade && r.countsKnown && differ > 0 && r.failure == r.comparison.summary) {
        return HeadlessText::kVerifyDiffer + std::to_string(differ) + " of " + tables;
    }
    return ProofWordsInEnglish(r.failure);
}

}  // namespace

// The program's objects, after each refused setting on `boxes`; none when the data module
// cannot be created, after a line on `to`: `prefix` and the reason.
std::unique_ptr<ProgramCore> MakeCore(ActivitySink& activity, MessageBoxes& boxes,
                                      const EnvironmentSettings& settings, const Clock& clock,
                                      std::ostream& to, const char* prefix) {
    ReportRefusedSettings(settings, boxes);
    try {
        return std::make_unique<ProgramCore>(activity, boxes, clock, settings);
    } catch (const std::exception& e) {
        to << prefix << e.what() << '\n';
        return nullptr;
    }
}

// What is wrong with the settings file, looked at once before a front end starts: "" when
// nothing is. Without it nothing can be done, and each later read would only say so again.
std::string SettingsFileProblem(std::ostream& err) {
    StreamBoxes boxes(err);
    return TGlobal(boxes).SettingsFileProblem();
}

// What a proof says in the logs' words, in the command line's; the server's own words
// as they are.
std::string ProofWordsInEnglish(const std::string& text) {
    static constexpr std::pair<const char*, const char*> kWords[] = {
        {VerifyText::kNoFolder, HeadlessText::kVerifyNoFolder},
        {VerifyText::kLeftoverNotRemoved, HeadlessText::kVerifyLeftover},
        {VerifyText::kValidationFound, HeadlessText::kVerifyValidation},
        {VerifyText::kRefused, HeadlessText::kVerifyRefused},
    };
    if (text == VerifyText::kNoRoomFailure) {
        return HeadlessText::kVerifyNoRoom;
    }
    for (const auto& [logs, english] : kWords) {
        const std::string_view start = logs;
        if (text.compare(0, start.size(), start) == 0) {
            return english + text.substr(start.size());
        }
    }
    return CountSummaryInEnglish(text);
}

void PrintComparison(std::ostream& out, const TDatosLic::VerifyResult& r) {
    if (!r.comparison.tables.empty()) {
        out << "    table                            written   restored\n";
    }
    for (const TableComparison& t : r.comparison.tables) {
        std::string name = t.table;
        if (name.size() < 31) {
            name.resize(31, ' ');
        }
        const std::string written = t.written ? std::to_string(*t.written) : "-";
        const std::string restored = t.restored ? std::to_string(*t.restored) : "-";
        out << "    " << name << ' '
            << std::string(written.size() < 10 ? 10 - written.size() : 0, ' ') << written << ' '
            << std::string(restored.size() < 10 ? 10 - restored.size() : 0, ' ') << restored
            << (t.same() || !t.written ? "" : "   DIFFERS") << '\n';
    }
    out << "    " << VerifySummary(r) << '\n';
}

}  // namespace krv
