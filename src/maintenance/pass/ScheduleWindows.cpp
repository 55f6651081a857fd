// The windows of the selections (Schedule.h): the server's clock, the state file that
// keeps where the last selections ended, and which companies each selection takes.
#include <algorithm>
#include <string>

#include "base/ControlEscape.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/ScheduleText.h"
#include "maintenance/pass/TDatosLic.h"
#include "maintenance/rebuild/CycleText.h"
#include "settings/TextRoutines.h"

namespace krv {

namespace {

// std::stoi throws for text that is no number (std::invalid_argument) or too large
// (std::out_of_range); nothing here catches it.
int whole(const FieldValue& value) {
    return std::stoi(TrimBlanks(value.AsString()));
}

// Only exactly "S" after trimming counts; "s", "SI" or an empty field count as no.
bool yes(const FieldValue& value) {
    return TrimBlanks(value.AsString()) == "S";
}

}  // namespace

// Pairs the server's minute with a steady-clock instant so EndRun can add the elapsed time without
// asking the server again. runStart_ is set only on the first call, so later reads in the same run
// do not move the start that the grace is measured from.
Schedule::Minute TDatosLic::serverMinute(std::string* anno) {
    LimpiarConsulta(QEmpresas);
    QEmpresas.SQL = MaintenanceSql::kServerClockQuery;
    QEmpresas.Open();
    const Schedule::CivilMinute at{
        whole(QEmpresas.FieldByName("ANNO")), whole(QEmpresas.FieldByName("MES")),
        whole(QEmpresas.FieldByName("DIA")), whole(QEmpresas.FieldByName("HORA")),
        whole(QEmpresas.FieldByName("MINUTO"))};
    if (anno != nullptr) {
        *anno = std::to_string(at.year);
    }
    LimpiarConsulta(QEmpresas);
    clockRead_ = ClockReading{Schedule::MinuteOf(at), std::chrono::steady_clock::now()};
    if (!runStart_) {
        runStart_ = clockRead_->server;
    }
    return clockRead_->server;
}

// Nothing is written when the server clock was never read. The file is read again so the ends and
// missed records the selections wrote are kept; errors are swallowed.
void TDatosLic::EndRun() {
    if (!clockRead_) {
        return;
    }
    try {
        // Whole minutes on the steady clock, truncated: server 10:17 read, 45.5 minutes later
        // gives lastRunEnd 11:02.
        const auto since = std::chrono::duration_cast<std::chrono::minutes>(
            std::chrono::steady_clock::now() - clockRead_->at);
        ScheduleRecords records;
        std::string refusal;
        records = ScheduleState(ScheduleStatePath()).Read(&refusal);
        if (refusal.empty()) {
            // Said when the selection read it; the file is not rewritten.
            records.lastRunEnd = clockRead_->server + since.count();
            writeSchedule(records);
        }
    } catch (const std::exception&) {
    }
}

// Hours 1 and minutes 15 give 75; zero or a negative total falls back to 30.
Schedule::Minute TDatosLic::firstWindowMinutes() const {
    // The interval the front end set (30 minutes); the same when none was set.
    const Schedule::Minute minutes =
        MaintenanceValues::WholeNumber(values_.MaintenanceHours()) * 60 +
        MaintenanceValues::WholeNumber(values_.MaintenanceMinutes());
    return minutes > 0 ? minutes : 30;
}

// On a refused file the records are emptied, so WindowOf falls back to the first minutes, and
// false tells the caller not to write the file back.
bool TDatosLic::readSchedule(ScheduleRecords& records) {
    std::string refusal;
    records = ScheduleState(ScheduleStatePath()).Read(&refusal);
    if (refusal.empty()) {
        return true;
    }
    ++failures_;
    log_.AddActivity(ScheduleText::kStateRefused + refusal);
    records = {};
    return false;
}

// A failed write is counted and said, not thrown; the next selection then reads the older end, and
// its window reaches back from there.
void TDatosLic::writeSchedule(const ScheduleRecords& records) {
    try {
        ScheduleState(ScheduleStatePath()).Write(records);
    } catch (const std::exception& e) {
        ++failures_;
        log_.AddActivity(ScheduleText::kStateFailed + std::string(e.what()));
    }
}

// With backupEnd 10:00 and clock 10:17 the window is (10:00, 10:17], and a HORABACKUP of 10:05
// makes the company due.
std::vector<std::string> TDatosLic::dueBackups(Schedule::Minute clock) {
    ScheduleRecords records;
    const bool believed = readSchedule(records);
    const Schedule::Window window =
        Schedule::WindowOf(records.backupEnd, clock, firstWindowMinutes());

    LimpiarConsulta(QEmpresas);
    QEmpresas.SQL = MaintenanceSql::kBackupCandidates;
    QEmpresas.Open();
    std::vector<std::string> keys;
    for (QEmpresas.First(); !QEmpresas.Eof(); QEmpresas.Next()) {
        Schedule::BackupCandidate company;
        company.diaMesBackup = QEmpresas.FieldByName("DIAMESBACKUP").AsString();
        company.times = {QEmpresas.FieldByName("HORABACKUP01").AsString(),
                         QEmpresas.FieldByName("HORABACKUP02").AsString(),
                         QEmpresas.FieldByName("HORABACKUP03").AsString()};
        company.overdue = yes(QEmpresas.FieldByName("VENCIDA"));
        // A time set that is no time of day never makes the company due: said, a failure.
        for (std::size_t n = 0; n < company.times.size(); ++n) {
            const std::string& time = company.times[n];
            if (Schedule::IsTimeSet(time) && !Schedule::TimeOfDay(time)) {
                ++failures_;
                log_.AddActivity(ScheduleText::kBadBackupTime + std::string("HORABACKUP0") +
                                 std::to_string(n + 1) + ScheduleText::kOf + companyOf(QEmpresas) +
                                 ScheduleText::kBadValue + EscapeControls(TrimBlanks(time)) +
                                 ScheduleText::kNotCounted);
            }
        }
        if (Schedule::BackupDue(company, window)) {
            keys.push_back(TrimBlanks(QEmpresas.FieldByName("EMPRESAID").AsString()));
        }
    }
    LimpiarConsulta(QEmpresas);
    // A refused file is left as it was, not overwritten with an end that never read it.
    if (believed) {
        // The next selection begins where this one ends.
        records.backupEnd = window.nextAfter;
        writeSchedule(records);
    }
    return keys;
}

TDatosLic::DueRebuilds TDatosLic::dueRebuilds(Schedule::Minute clock) {
    ScheduleRecords records;
    const bool believed = readSchedule(records);
    // A first selection of rebuilds takes the 30 minutes that end at the clock's minute,
    // as the weekday selection always did (0.020833 of a day), one minute less than the
    // backup pass's first window, which always took the clock's minute and the 30 before.
    const Schedule::Window window =
        Schedule::WindowOf(records.rebuildEnd, clock, firstWindowMinutes() - 1);
    // A refused grace makes every rebuild that falls in the window missed rather than started (see
    // the test below).
    const std::string graceRefusal = settings_.refusalOf({Setting::kRebuildGrace});
    if (!graceRefusal.empty()) {
        ++failures_;
        log_.AddActivity(ScheduleText::kGraceRefused + graceRefusal);
    }

    LimpiarConsulta(QEmpresas);
    QEmpresas.SQL = MaintenanceSql::kRebuildCandidates;
    QEmpresas.Open();
    DueRebuilds due;
    static constexpr const char* kWeekdays[] = {
        "RESTOREDOMINGO", "RESTORELUNES",   "RESTOREMARTES", "RESTOREMIERCOLES",
        "RESTOREJUEVES",  "RESTOREVIERNES", "RESTORESABADO"};
    for (QEmpresas.First(); !QEmpresas.Eof(); QEmpresas.Next()) {
        Schedule::RebuildCandidate company;
        company.time = QEmpresas.FieldByName("HORARESTORE").AsString();
        for (std::size_t day = 0; day < company.weekdays.size(); ++day) {
            company.weekdays[day] = yes(QEmpresas.FieldByName(kWeekdays[day]));
        }
        // A blank or ":" time is skipped silently; a set but unreadable time is counted and said
        // at each selection, and the company is never rebuilt by the schedule.
        if (!Schedule::TimeOfDay(company.time)) {
            if (!Schedule::IsTimeSet(company.time)) {
                continue;  // no time: no scheduled rebuild
            }
            // Never rebuilt by the schedule: said at each selection, a failure.
            ++failures_;
            log_.AddActivity(ScheduleText::kBadRebuildTime + companyOf(QEmpresas) +
                             ScheduleText::kBadValue + EscapeControls(TrimBlanks(company.time)) +
                             ScheduleText::kNotCounted);
            continue;
        }
        const std::optional<Schedule::Minute> at = Schedule::RebuildMoment(company, window);
        if (!at) {
            continue;
        }
        const std::string empresaId = TrimBlanks(QEmpresas.FieldByName("EMPRESAID").AsString());
        const std::string name = companyOf(QEmpresas);
        // Minutes from the scheduled moment to this selection's clock, used only in the messages.
        // The grace test instead measures from runStart_ (the clock when serverMinute never set
        // it) against lastRunEnd: scheduled 10:00, last run ended 10:10, this run started 10:20
        // gives 10 minutes, which a grace of 15 lets start.
        const Schedule::Minute late = clock - *at;
        const std::string scheduled = Schedule::MinuteText(*at);
        if (!graceRefusal.empty() ||
            Schedule::LatenessForGrace(*at, runStart_.value_or(clock), records.lastRunEnd) >
                settings_.rebuildGrace.count()) {
            due.missed.push_back(
                {name, ScheduleText::kMissed + name + ScheduleText::kScheduledAt + scheduled +
                           ScheduleText::kMinutesBefore + std::to_string(late) +
                           ScheduleText::kGraceWas +
                           (graceRefusal.empty() ? std::to_string(settings_.rebuildGrace.count())
                                                 : std::string("?")) +
                           ScheduleText::kNextTime});
            // One missed record per company: an earlier one with the same EMPRESAID gives way to
            // this one. It reaches the file only when the file was believed.
            records.missed.erase(std::remove_if(records.missed.begin(), records.missed.end(),
                                                [&empresaId](const MissedRebuild& m) {
                                                    return m.empresaId == empresaId;
                                                }),
                                 records.missed.end());
            records.missed.push_back({empresaId, *at, name});
            continue;
        }
        // A rebuild whose moment is the clock's own minute starts without a late line.
        if (late > 0) {
            log_.AddActivity(ScheduleText::kLate + scheduled + ScheduleText::kLateBy +
                             std::to_string(late) + ScheduleText::kLateMinutes + name);
        }
        due.keys.push_back(empresaId);
    }
    LimpiarConsulta(QEmpresas);
    if (believed) {
        records.rebuildEnd = window.nextAfter;
        writeSchedule(records);
    }
    return due;
}

// Each missed rebuild counts as a failure and a failed turn in the summary; its line goes to the
// run log only when that log could be begun.
void TDatosLic::reportMissed(const std::vector<MissedReport>& missed) {
    if (missed.empty()) {
        return;
    }
    const bool runLog = log_.BeginPassRunLog(backupFolder_, CycleText::kCycleRunLogHeader);
    for (const MissedReport& m : missed) {
        summary_.beginTurn(m.company);
        log_.AddActivity(m.line);
        if (runLog) {
            log_.WriteRunLog(m.line);
        }
        ++failures_;
        summary_.endTurn(false);
    }
}

// The file is rewritten only when it was believed and held a missed record for this company;
// otherwise it is left untouched.
void TDatosLic::forgetMissed(const std::string& empresaId) {
    ScheduleRecords records;
    std::string refusal;
    records = ScheduleState(ScheduleStatePath()).Read(&refusal);
    if (!refusal.empty()) {
        return;  // said when the selection read it; the file is not rewritten
    }
    const auto named = [&empresaId](const MissedRebuild& m) { return m.empresaId == empresaId; };
    if (std::none_of(records.missed.begin(), records.missed.end(), named)) {
        return;
    }
    records.missed.erase(std::remove_if(records.missed.begin(), records.missed.end(), named),
                         records.missed.end());
    writeSchedule(records);
}

}  // namespace krv
