#include "maintenance/reports/RegisterCheck.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <utility>

#include "base/Clock.h"
#include "base/ControlEscape.h"
#include "base/Utf8Text.h"
#include "maintenance/offsite/OffsiteCheck.h"
#include "maintenance/pass/BackupNames.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/reports/ScheduleCheck.h"
#include "maintenance/retention/Retention.h"
#include "maintenance/space/FreeSpace.h"
#include "maintenance/verify/BackupVerify.h"
#include "maintenance/verify/VerifyCounts.h"
#include "maintenance/verify/VerifyState.h"
#include "platform/FileSystem.h"
#include "platform/InstallationLock.h"
#include "platform/VolumeSpace.h"
#include "server/ControlServicios.h"

namespace krv {

namespace {

constexpr const char* kUnprepared =
    "the company register has no backup schedule yet: no backup pass has prepared it (the "
    "first run of krvbackup adds the schedule columns to EMPRESAS)";

std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(' ');
    const std::size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// "2024-05-03 00:00:00.0000" and "14:30" as "2024-05-03 14:30"; empty for never.
std::string moment(const FieldValue& date, const FieldValue& time) {
    if (date.IsNull()) {
        return {};
    }
    std::string text = date.AsString().substr(0, 10);
    if (!time.IsNull()) {
        text += " " + trimmed(time.AsString());
    }
    return text;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void readRegister(RegisterQuery& datos, CheckFacts& facts) {
    RowSet rows;
    try {
        rows = datos.ConsultarRegistro(MaintenanceSql::kRegisterCheckQuery);
    } catch (const std::exception& e) {
        facts.registerProblem = "cannot read the company register: " + EscapeControls(e.what());
        try {
            const bool hasEmpresas = datos.ConsultarRegistro(MaintenanceSql::kEmpresasQuery)
                                         .rows.at(0)
                                         .at(0)
                                         .AsString() == "1";
            const bool prepared = datos.ConsultarRegistro(MaintenanceSql::kScheduleColumnsQuery)
                                      .rows.at(0)
                                      .at(0)
                                      .AsString() == "6";
            if (hasEmpresas && !prepared) {
                facts.registerProblem = kUnprepared;
            }
        } catch (const std::exception&) {
        }
        return;
    }
    for (const auto& row : rows.rows) {
        if (row.at(8).AsString() != "S") {
            continue;
        }
        CompanyBackupState c;
        c.codigo = EscapeControls(trimmed(row.at(0).AsShownText()));
        c.nombre = EscapeControls(trimmed(row.at(1).AsShownText()));
        c.lastBackup = moment(row.at(2), row.at(3));
        c.lastRebuild = moment(row.at(4), row.at(5));
        c.overdue = row.at(6).AsString() == "S";
        c.empresaId = EscapeControls(trimmed(row.at(10).AsString()));
        const std::optional<std::int64_t> last = UnixSecondsOf(c.lastBackup);
        const std::optional<std::int64_t> now = UnixSecondsOf(row.at(9).AsString().substr(0, 19));
        if (last && now) {
            c.backupAgeSeconds = std::max<std::int64_t>(0, *now - *last);
        }
        c.databasePath = row.at(7).AsString();
        facts.companies.push_back(c);
    }
}

// The newest backup of each company with a recorded backup, and the volumes with the
// reserve of the settings.
void lookAtFiles(const std::string& backupFolder, const EnvironmentSettings& settings,
                 CheckFacts& facts) {
    std::vector<std::string> folders{backupFolder};
    bool folderRead = false;
    const std::vector<std::string> names = FolderEntryNames(backupFolder, folderRead);
    for (CompanyBackupState& c : facts.companies) {
        folders.push_back(folderOf(c.databasePath));
        if (c.lastBackup.empty()) {
            // Never backed up: reported as overdue, no file is expected.
            continue;
        }
        c.backupFileLooked = true;
        const std::string newest =
            NewestBackupName(names, BackupNames::CompanyFilesOf(c.databasePath).namePart);
        if (!newest.empty()) {
            c.newestBackup = backupFolder + newest;
            c.newestBackupBytes = FileSizeOf(c.newestBackup).value_or(0);
        }
    }

    const FreeReserve& reserve = settings.freeReserve;
    facts.reserveProblem = settings.refusalOf({Setting::kFreeReserve});
    std::vector<std::uint64_t> seen;
    for (const std::string& folder : folders) {
        std::string error;
        const std::optional<VolumeSpace> space = VolumeOf(folder, error);
        if (!space || std::find(seen.begin(), seen.end(), space->device) != seen.end()) {
            continue;
        }
        seen.push_back(space->device);
        facts.volumes.push_back(
            {folder, space->freeBytes, space->totalBytes,
             facts.reserveProblem.empty() ? reserve.BytesOf(space->totalBytes) : 0});
    }
}

// What the proofs' state file says of each company's newest backup and last proof.
void lookAtProofs(const std::string& backupFolder, const std::string& statePath,
                  CheckFacts& facts) {
    facts.nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::string refusal;
    const std::vector<VerifyRecord> records = VerifyState(statePath).Read(&refusal);
    if (!refusal.empty()) {
        facts.verifyStateProblem = EscapeControls(refusal);
        return;
    }
    for (CompanyBackupState& c : facts.companies) {
        if (c.newestBackup.empty()) {
            continue;
        }
        if (const std::optional<FileStamp> stamp = FileStampOf(c.newestBackup)) {
            c.newestBackupSeconds = stamp->modifiedSeconds;
        }
        if (const std::optional<VerifyRecord> own = VerifyState::Find(records, c.newestBackup)) {
            c.newestProved = own->proved();
            c.newestProofFailed = own->failed();
            c.newestProofDetail = own->detail;
        }
        const std::string namePart = BackupNames::CompanyFilesOf(c.databasePath).namePart;
        for (const VerifyRecord& r : records) {
            if (r.result.empty() || r.backupFile.rfind(backupFolder, 0) != 0 ||
                (c.lastProofSeconds && *c.lastProofSeconds >= r.whenSeconds)) {
                continue;
            }
            const std::string name = r.backupFile.substr(backupFolder.size());
            for (const BackupNameReading& reading : ReadBackupName(name)) {
                if (reading.namePart == namePart) {
                    c.lastProofSeconds = r.whenSeconds;
                    c.lastProofSucceeded = r.proved();
                }
            }
        }
    }
}

// What tells whether the proofs have stopped: the times of every backup file of the
// companies and the last proof of any of them that succeeded.
void lookAtProofsGoingOn(const std::string& backupFolder, const std::string& statePath,
                         const EnvironmentSettings& settings, CheckFacts& facts) {
    const VerifySettingsRead verify = VerifySettingsOf(settings);
    facts.proofsOn = !verify.error.empty() || verify.settings.budget.count() > 0;
    std::string refusal;
    const std::vector<VerifyRecord> records = VerifyState(statePath).Read(&refusal);
    if (!refusal.empty()) {
        return;  // addProofs says the state file was not read
    }
    for (const VerifyRecord& r : records) {
        if (r.proved() && r.backupFile.rfind(backupFolder, 0) == 0) {
            facts.lastGoodProofSeconds =
                std::max(facts.lastGoodProofSeconds.value_or(r.whenSeconds), r.whenSeconds);
        }
    }
    std::vector<std::string> nameParts;
    for (const CompanyBackupState& c : facts.companies) {
        nameParts.push_back(BackupNames::NamePart(c.databasePath));
    }
    bool folderRead = false;
    for (const std::string& name : FolderEntryNames(backupFolder, folderRead)) {
        for (const BackupNameReading& reading : ReadBackupName(name)) {
            if (std::find(nameParts.begin(), nameParts.end(), reading.namePart) ==
                nameParts.end()) {
                continue;
            }
            if (const std::optional<FileStamp> stamp = FileStampOf(backupFolder + name)) {
                facts.backupFileSeconds.push_back(stamp->modifiedSeconds);
            }
            break;
        }
    }
}

// A perfdata label: quoted, without "=" and with a quote doubled (Nagios plugin guidelines).
std::string perfLabel(const std::string& label) {
    std::string quoted = "'";
    for (char c : EscapeControls(label)) {
        if (c == '=' || c == '|') {
            quoted += '_';
        } else if (c == '\'') {
            quoted += "''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

// The report as it is put together: the problems by severity, for the first line, and the
// lines after it.
struct Report {
    std::vector<std::string> critical;
    std::vector<std::string> warning;
    std::string details;
};

// A company's line: its last backup and rebuild, and whether its backup is overdue.
std::string companyLine(const CompanyBackupState& c) {
    return c.codigo + " " + c.nombre + ": last backup " +
           (c.lastBackup.empty() ? "never" : c.lastBackup) + ", last rebuild " +
           (c.lastRebuild.empty() ? "never" : c.lastRebuild) + (c.overdue ? ", OVERDUE" : ", ok") +
           "\n";
}

int overdueCount(const std::vector<CompanyBackupState>& companies) {
    return static_cast<int>(std::count_if(companies.begin(), companies.end(),
                                          [](const CompanyBackupState& c) { return c.overdue; }));
}

// A line per company; warnings for the backups overdue, missing or empty.
void addCompanies(const std::vector<CompanyBackupState>& companies, Report& report) {
    std::vector<std::string> overdue;
    std::vector<std::string> missing;
    std::vector<std::string> empty;
    for (const CompanyBackupState& c : companies) {
        if (c.overdue) {
            overdue.push_back(c.codigo + " " + c.nombre);
        }
        if (c.backupFileLooked && c.newestBackup.empty()) {
            missing.push_back(c.codigo + " " + c.nombre);
        } else if (c.backupFileLooked && c.newestBackupBytes == 0) {
            empty.push_back(c.codigo + " " + c.nombre + " (" + EscapeControls(c.newestBackup) +
                            ")");
        }
        report.details += companyLine(c);
    }
    if (!overdue.empty()) {
        report.warning.push_back(std::to_string(overdue.size()) + " of " +
                                 std::to_string(companies.size()) +
                                 " companies with backups overdue: " + joined(overdue, ", "));
    }
    if (!missing.empty()) {
        report.warning.push_back("no backup file of " + joined(missing, ", "));
    }
    if (!empty.empty()) {
        report.warning.push_back("newest backup file empty: " + joined(empty, ", "));
    }
}

// The proofs of the newest backups: CRITICAL when one failed, WARNING when one older than
// 48 hours has none; a line for each company whose backups have had a proof.
void addProofs(const CheckFacts& facts, Report& report) {
    if (!facts.verifyStateProblem.empty()) {
        report.warning.push_back("backup proof state not read: " + facts.verifyStateProblem);
        return;
    }
    constexpr std::int64_t kProofDueSeconds = 48 * 60 * 60;
    std::vector<std::string> failed;
    std::vector<std::string> unproved;
    for (const CompanyBackupState& c : facts.companies) {
        const std::string name = c.codigo + " " + c.nombre;
        if (c.newestProofFailed) {
            // The state file keeps the log's words; the check speaks English.
            failed.push_back(name + " (" + EscapeControls(c.newestBackup) + ": " +
                             CountSummaryInEnglish(c.newestProofDetail) + ")");
        } else if (!c.newestProved && c.newestBackupSeconds &&
                   facts.nowSeconds - *c.newestBackupSeconds > kProofDueSeconds) {
            unproved.push_back(name);
        }
        if (c.lastProofSeconds) {
            const LocalDateTime local = toLocal(
                std::chrono::system_clock::time_point(std::chrono::seconds(*c.lastProofSeconds)));
            char when[32];
            std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", local.year, local.month,
                          local.day, local.hour, local.minute);
            report.details +=
                name + ": last backup proof " + when +
                (c.lastProofSucceeded ? ", ok" : ", FAILED") +
                (c.newestProved || c.newestProofFailed ? "" : "; newest backup not proved yet") +
                "\n";
        }
    }
    if (!failed.empty()) {
        report.critical.push_back("proof of the newest backup failed: " + joined(failed, ", "));
    }
    if (!unproved.empty()) {
        report.warning.push_back("newest backup without proof for 48 hours: " +
                                 joined(unproved, ", "));
    }
}

// The notification of the operator: a WARNING from a notification that failed until one
// succeeds, and a line saying how the last one ended.
void addNotification(const NotifyFacts& notify, Report& report) {
    if (!notify.stateProblem.empty()) {
        report.warning.push_back("notification state not read: " + notify.stateProblem);
        return;
    }
    if (!notify.last) {
        return;
    }
    const NotifyRecord& last = *notify.last;
    const std::string lastOk = last.lastOkMoment.empty() ? "never" : last.lastOkMoment;
    if (last.succeeded) {
        report.details += "last notification of the operator " + last.moment + ", ok\n";
        return;
    }
    report.warning.push_back("last notification of the operator failed (" + last.moment +
                             "; last one that succeeded: " + lastOk + ")");
    report.details +=
        "last notification of the operator " + last.moment + ", FAILED: " + last.detail + "\n";
}

// The proofs have stopped (a machine switched off every night, a window never reached, a
// server that cannot prove): no proof of any company succeeded since a backup that has
// waited 48 hours, while backups are still made. The newest backup's own age cannot
// tell, with daily backups; a new installation, whose first backups wait for their
// first night, is not warned.
void addProofsStopped(const CheckFacts& facts, Report& report) {
    constexpr std::int64_t kProofDueSeconds = 48 * 60 * 60;
    if (!facts.proofsOn || !facts.verifyStateProblem.empty() || facts.backupFileSeconds.empty()) {
        return;
    }
    const std::int64_t newest =
        *std::max_element(facts.backupFileSeconds.begin(), facts.backupFileSeconds.end());
    const bool waited = std::any_of(
        facts.backupFileSeconds.begin(), facts.backupFileSeconds.end(), [&facts](std::int64_t b) {
            return (!facts.lastGoodProofSeconds || b > *facts.lastGoodProofSeconds) &&
                   facts.nowSeconds - b > kProofDueSeconds;
        });
    if (!waited || facts.nowSeconds - newest > kProofDueSeconds) {
        return;
    }
    std::string last = "never";
    if (facts.lastGoodProofSeconds) {
        const LocalDateTime local = toLocal(std::chrono::system_clock::time_point(
            std::chrono::seconds(*facts.lastGoodProofSeconds)));
        char when[32];
        std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", local.year, local.month,
                      local.day, local.hour, local.minute);
        last = when;
    }
    report.warning.push_back(
        "no backup proof succeeded for 48 hours while backups were made "
        "(last good proof: " +
        last + ")");
}

// The database server: another machine, or the state of the local database service.
void addServer(const CheckFacts& facts, Report& report) {
    if (!facts.remoteServer.empty()) {
        report.details += "files not looked at: the database server " + facts.remoteServer +
                          " is another machine\n";
    }
    if (facts.serviceState.empty()) {
        return;
    }
    report.details += "database service " + facts.serviceName + ": " + facts.serviceState + "\n";
    if (facts.serviceState != ServiceText::kRunning) {
        const std::string problem =
            "database service " + facts.serviceName + " not running (" + facts.serviceState + ")";
        // A run in progress stops the service around a swap.
        (facts.runInProgress ? report.warning : report.critical)
            .push_back(problem + (facts.runInProgress ? " during a run" : ""));
    }
}

// A line per volume; a problem for one with less than the reserve, or twice it, free.
void addVolumes(const CheckFacts& facts, Report& report) {
    const bool reserveKnown = facts.reserveProblem.empty();
    if (!reserveKnown) {
        report.critical.push_back(facts.reserveProblem);
    }
    for (const VolumeState& v : facts.volumes) {
        report.details += "free space: " + EscapeControls(v.folder) + " " +
                          FormatBytes(v.freeBytes) + " of " + FormatBytes(v.totalBytes) +
                          (reserveKnown ? ", reserve " + FormatBytes(v.reserveBytes) : "") + "\n";
        const std::string free = EscapeControls(FormatBytes(v.freeBytes) + " free on " + v.folder) +
                                 " (reserve " + FormatBytes(v.reserveBytes) + ")";
        if (reserveKnown && v.freeBytes < v.reserveBytes) {
            report.critical.push_back("free space below the reserve: " + free);
        } else if (reserveKnown && v.freeBytes / 2 < v.reserveBytes) {
            report.warning.push_back("free space below twice the reserve: " + free);
        }
    }
}

// A volume's perfdata: its free bytes, with the warning and critical thresholds (twice the
// reserve, the reserve) when the reserve is known, and its size.
std::string volumePerfdata(const VolumeState& v, bool reserveKnown) {
    std::string thresholds = ";";
    if (reserveKnown) {
        thresholds =
            std::to_string(2 * v.reserveBytes) + ":;" + std::to_string(v.reserveBytes) + ":";
    }
    return perfLabel("free " + v.folder) + "=" + std::to_string(v.freeBytes) + "B;" + thresholds +
           ";0;" + std::to_string(v.totalBytes);
}

// The seconds since the oldest of the companies' last backups; none when none has one.
std::optional<std::int64_t> oldestBackupAge(const std::vector<CompanyBackupState>& companies) {
    std::optional<std::int64_t> oldest;
    for (const CompanyBackupState& c : companies) {
        if (c.backupAgeSeconds && (!oldest || *c.backupAgeSeconds > *oldest)) {
            oldest = c.backupAgeSeconds;
        }
    }
    return oldest;
}

// What follows "|" on the first line: the companies overdue, each volume's free space and
// the oldest backup's age.
std::string perfdata(const CheckFacts& facts) {
    std::string text = perfLabel("overdue") + "=" + std::to_string(overdueCount(facts.companies)) +
                       ";0;;0;" + std::to_string(facts.companies.size());
    for (const VolumeState& v : facts.volumes) {
        text += " " + volumePerfdata(v, facts.reserveProblem.empty());
    }
    if (const std::optional<std::int64_t> age = oldestBackupAge(facts.companies)) {
        text += " " + perfLabel("oldest backup age") + "=" + std::to_string(*age) + "s;;;0;";
    }
    return text;
}

}  // namespace

std::string NewestBackupName(const std::vector<std::string>& names, const std::string& namePart) {
    // The names retention reads as this company's backups; the newest by its minute, then
    // by the number of a name taken in that minute.
    std::string newest;
    std::pair<long long, int> newestKey{-1, 0};
    for (const std::string& name : names) {
        for (const BackupNameReading& reading : ReadBackupName(name)) {
            const std::pair<long long, int> key = reading.stamp.orderKey();
            if (reading.namePart == namePart && key > newestKey) {
                newestKey = key;
                newest = name;
            }
        }
    }
    return newest;
}

std::optional<std::int64_t> UnixSecondsOf(const std::string& moment) {
    std::tm at{};
    int second = 0;
    int read = std::sscanf(moment.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &at.tm_year, &at.tm_mon,
                           &at.tm_mday, &at.tm_hour, &at.tm_min, &second);
    if (read < 5) {
        return std::nullopt;
    }
    at.tm_year -= 1900;
    at.tm_mon -= 1;
    at.tm_sec = read == 6 ? second : 0;
    at.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&at);
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
}

CheckFacts GatherCheckFacts(RegisterQuery& datos) {
    CheckFacts facts;
    facts.runInProgress = InstallationLock::HeldByAnother(datos.InstallationLockPath());
    readRegister(datos, facts);
    ReadOffsiteFacts(facts, datos.OffsiteStatePath());
    facts.notify = ReadNotifyFacts(datos.NotifyStatePath());
    ReadScheduleFacts(facts, datos.ScheduleStatePath());
    // A journal that no running instance is working on: a rebuild that was cut short and
    // not put right. The company it names is not rebuilt until an operator resolves it.
    const std::vector<CycleJournals::Pending> journals =
        facts.runInProgress ? std::vector<CycleJournals::Pending>() : datos.PendingJournals();
    if (!journals.empty()) {
        // What each company's ARCHIVO leads to through its links: a turn's journal names
        // the real file.
        std::vector<std::string> realPaths;
        for (const CompanyBackupState& c : facts.companies) {
            std::string error;
            realPaths.push_back(ResolveLinks(c.databasePath, error).value_or(c.databasePath));
        }
        for (const CycleJournals::Pending& pending : journals) {
            const std::string& named = pending.entry.databasePath;
            std::string problem;
            for (std::size_t i = 0; i < facts.companies.size() && !named.empty(); ++i) {
                const CompanyBackupState& c = facts.companies[i];
                if (c.databasePath == named || realPaths[i] == named) {
                    problem += (problem.empty() ? "" : ", ") + c.codigo + " - " + c.nombre;
                }
            }
            if (!problem.empty()) {
                problem = "rebuilds of " + problem + " are refused, ";
            }
            problem += "an interrupted rebuild is not put right: " +
                       EscapeControls(named.empty() ? std::string("?") : named) + " (journal " +
                       EscapeControls(pending.path) + ")";
            facts.journalProblem += (facts.journalProblem.empty() ? "" : "; ") + problem;
        }
    }
    if (!IsLocalServer(datos.DatabaseServer())) {
        facts.remoteServer = EscapeControls(datos.DatabaseServer());
        for (CompanyBackupState& c : facts.companies) {
            c.newestBackup.clear();
        }
        return facts;
    }
    facts.serviceName = EscapeControls(ServiceNameOr(datos.Settings().serviceName));
    facts.serviceState = datos.EstadoServicio();
    lookAtFiles(datos.BackupFolder(), datos.Settings(), facts);
    lookAtProofs(datos.BackupFolder(), datos.VerifyStatePath(), facts);
    lookAtProofsGoingOn(datos.BackupFolder(), datos.VerifyStatePath(), datos.Settings(), facts);
    return facts;
}

RegisterCheckResult FormatCheck(const CheckFacts& facts) {
    Report report;
    if (!facts.journalProblem.empty()) {
        report.critical.push_back(facts.journalProblem);
    }
    if (!facts.registerProblem.empty()) {
        report.critical.push_back(facts.registerProblem);
    }
    addCompanies(facts.companies, report);
    addProofs(facts, report);
    addNotification(facts.notify, report);
    addProofsStopped(facts, report);
    addServer(facts, report);
    addVolumes(facts, report);

    RegisterCheckResult result;
    std::string summary;
    if (!report.critical.empty()) {
        result.status = 2;
        summary = "KRVBACKUP CRITICAL - " + joined(report.critical, "; ");
    } else if (!report.warning.empty()) {
        result.status = 1;
        summary = "KRVBACKUP WARNING - " + joined(report.warning, "; ");
    } else {
        result.status = 0;
        summary = "KRVBACKUP OK - " + std::to_string(facts.companies.size()) +
                  " companies with backups, none overdue";
    }
    result.report = summary + " | " + perfdata(facts) + "\n" + report.details;
    AddOffsiteCheck(result, facts);
    AddScheduleCheck(result, facts);
    return result;
}

RegisterCheckResult CheckRegister(RegisterQuery& datos) {
    const CheckFacts facts = GatherCheckFacts(datos);
    RegisterCheckResult result = FormatCheck(facts);
    // Every value was made UTF-8 where it was taken; what an older state file or a
    // message of the system may still hold is not let through either.
    result.report = Utf8OrEscaped(result.report);
    return result;
}

void AddCheckWarning(RegisterCheckResult& result, const std::string& part) {
    std::size_t lineEnd = result.report.find('\n');
    if (lineEnd == std::string::npos) {
        lineEnd = result.report.size();
    }
    std::size_t at = result.report.find(" |", 0);
    if (at == std::string::npos || at > lineEnd) {
        at = lineEnd;
    }
    if (result.status == 0) {
        result.status = 1;
        const std::string tail = result.report.substr(at);
        result.report = "KRVBACKUP WARNING - " + part + tail;
        return;
    }
    result.report.insert(at, "; " + part);
}

}  // namespace krv
