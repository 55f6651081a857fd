/*
 * Builds the Prometheus text file for the check, and optionally for the last run, by passing one
 * Families buffer through a fixed series of add functions. Each add function writes a HELP line, a
 * TYPE gauge line and the samples for its family, or writes nothing when its facts are absent: no
 * companies, no recorded off-site copy, no service state, no volumes, no notification, no run.
 * RunFactsIn goes the other way. It scans such a file for the three last-run sample lines, using
 * the same name constants that addRun writes.
 */
#include "maintenance/reports/MetricsFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <vector>

#include "base/Utf8Text.h"
#include "server/ControlServicios.h"

namespace krv {

namespace {

constexpr const char* kLastRunEnd = "krvbackup_last_run_end_timestamp_seconds";
constexpr const char* kLastRunDuration = "krvbackup_last_run_duration_seconds";
constexpr const char* kLastRunFailures = "krvbackup_last_run_failures";

// Families only appends text, so a family's header must be written just before its samples for
// each family's lines to stay together in the file.
class Families {
public:
    void family(const char* name, const char* help) {
        out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " gauge\n";
    }
    // An empty label string writes the bare name, as the single-value gauges such as krvbackup_up
    // and the last-run families do.
    void sample(const char* name, const std::string& labels, const std::string& value) {
        out_ << name;
        if (!labels.empty()) {
            out_ << '{' << labels << '}';
        }
        out_ << ' ' << value << '\n';
    }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// A company row's labels: its key, which tells apart the rows of one company (one per
// fiscal year, with the same code and name), its code and its name.
std::string companyLabels(const CompanyBackupState& c) {
    // Each value goes through PrometheusLabelValue, so a quote, backslash or line feed in a
    // company name cannot end the label early or split the sample line.
    return "empresaid=\"" + PrometheusLabelValue(c.empresaId) + "\",company=\"" +
           PrometheusLabelValue(c.codigo) + "\",name=\"" + PrometheusLabelValue(c.nombre) + "\"";
}

std::string number(double value) {
    // Three decimals are kept, so a duration of 12.34567 seconds is written as 12.346.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Whether the check could do its work.
void addUp(Families& f, const CheckFacts& facts) {
    f.family("krvbackup_up",
             "1 when the check could read the company register and no rebuild is left cut short");
    // Either problem text being non-empty makes the sample 0; it is 1 only when the register was
    // read and no journal problem was reported.
    f.sample("krvbackup_up", "",
             facts.registerProblem.empty() && facts.journalProblem.empty() ? "1" : "0");
}

// A family with one sample per company; none without companies.
template <typename Value>
void perCompany(Families& f, const std::vector<CompanyBackupState>& companies, const char* name,
                const char* help, Value value) {
    // Returning here avoids a HELP and TYPE header with no samples under it.
    if (companies.empty()) {
        return;
    }
    f.family(name, help);
    for (const CompanyBackupState& c : companies) {
        f.sample(name, companyLabels(c), value(c));
    }
}

void addCompanies(Families& f, const std::vector<CompanyBackupState>& companies) {
    perCompany(f, companies, "krvbackup_last_backup_timestamp_seconds",
               "Time of the company's last backup as the register stamps it (0 for never)",
               [](const CompanyBackupState& c) {
                   // When UnixSecondsOf yields nothing for the register stamp, the sample is 0.
                   return std::to_string(UnixSecondsOf(c.lastBackup).value_or(0));
               });
    perCompany(f, companies, "krvbackup_last_rebuild_timestamp_seconds",
               "Time of the company's last rebuild as the register stamps it (0 for never)",
               [](const CompanyBackupState& c) {
                   return std::to_string(UnixSecondsOf(c.lastRebuild).value_or(0));
               });
    perCompany(f, companies, "krvbackup_backup_overdue",
               "1 when the company's backup is overdue by its schedule",
               [](const CompanyBackupState& c) { return std::string(c.overdue ? "1" : "0"); });
    perCompany(f, companies, "krvbackup_newest_backup_size_bytes",
               "Size of the company's newest backup file in the backup folder (0 for none)",
               [](const CompanyBackupState& c) { return std::to_string(c.newestBackupBytes); });
    perCompany(
        f, companies, "krvbackup_last_proof_timestamp_seconds",
        "Time of the company's last backup proof, a restore compared with its backup "
        "(0 for never)",
        [](const CompanyBackupState& c) { return std::to_string(c.lastProofSeconds.value_or(0)); });
    perCompany(f, companies, "krvbackup_last_proof_succeeded",
               "1 when the company's last backup proof succeeded, 0 when it failed or there was "
               "none",
               [](const CompanyBackupState& c) {
                   // A succeeded flag counts only when there is a proof time, so a company with no
                   // proof reads 0 whatever lastProofSucceeded holds.
                   return std::string(c.lastProofSeconds && c.lastProofSucceeded ? "1" : "0");
               });
}

// The off-site copies, for the companies the copies' state file has a record of.
void addOffsite(Families& f, const std::vector<CompanyBackupState>& companies) {
    // Working on a filtered copy means companies with no off-site record get no sample instead of
    // a 0 that would read as a failed copy, and perCompany drops both families when none is
    // recorded.
    std::vector<CompanyBackupState> recorded;
    std::copy_if(companies.begin(), companies.end(), std::back_inserter(recorded),
                 [](const CompanyBackupState& c) { return c.offsiteRecorded; });
    perCompany(
        f, recorded, "krvbackup_last_offsite_copy_succeeded",
        "1 when the company's last off-site copy succeeded, 0 when it failed",
        [](const CompanyBackupState& c) { return std::string(c.offsiteSucceeded ? "1" : "0"); });
    perCompany(f, recorded, "krvbackup_last_offsite_copy_backup_timestamp_seconds",
               "Time, as the register stamps it, of the backup that the company's last "
               "successful off-site copy carried (0 for none)",
               [](const CompanyBackupState& c) {
                   return std::to_string(UnixSecondsOf(c.offsiteLastOkMoment).value_or(0));
               });
}

// The database service, when the check looked at it.
void addService(Families& f, const CheckFacts& facts) {
    // An empty state means the service was not looked at. Any state other than
    // ServiceText::kRunning, including an unknown one, gives 0.
    if (facts.serviceState.empty()) {
        return;
    }
    f.family("krvbackup_database_service_up", "1 when the database service is running");
    f.sample("krvbackup_database_service_up",
             "service=\"" + PrometheusLabelValue(facts.serviceName) + "\"",
             facts.serviceState == ServiceText::kRunning ? "1" : "0");
}

// A family with one sample per volume, labelled by its folder.
void perVolume(Families& f, const std::vector<VolumeState>& volumes, const char* name,
               const char* help, std::uint64_t VolumeState::*bytes) {
    // The member pointer picks which VolumeState field v.*bytes reads, so one loop serves the
    // free, size and reserve families.
    f.family(name, help);
    for (const VolumeState& v : volumes) {
        f.sample(name, "folder=\"" + PrometheusLabelValue(v.folder) + "\"",
                 std::to_string(v.*bytes));
    }
}

// The volumes the passes write on; their reserve only when the setting could be read.
void addVolumes(Families& f, const CheckFacts& facts) {
    if (facts.volumes.empty()) {
        return;
    }
    perVolume(f, facts.volumes, "krvbackup_volume_free_bytes",
              "Bytes the database server may still write on the volume of the folder",
              &VolumeState::freeBytes);
    perVolume(f, facts.volumes, "krvbackup_volume_size_bytes", "Size of the volume of the folder",
              &VolumeState::totalBytes);
    // When the reserve setting could not be read, the reserve family is left out entirely rather
    // than reporting values that were never read.
    if (facts.reserveProblem.empty()) {
        perVolume(f, facts.volumes, "krvbackup_volume_reserve_bytes",
                  "Bytes the passes keep free on the volume (KRV_FREE_RESERVE)",
                  &VolumeState::reserveBytes);
    }
}

// The last notification of the operator, once the state file has one.
void addNotification(Families& f, const NotifyFacts& notify) {
    if (!notify.last) {
        return;
    }
    f.family("krvbackup_last_notification_failed",
             "1 when the last notification of the operator failed (the program failed, was "
             "stopped at its time limit or could not run), 0 when it succeeded");
    // The value is inverted against succeeded: 1 means the last notification failed.
    f.sample("krvbackup_last_notification_failed", "", notify.last->succeeded ? "0" : "1");
}

// The last maintenance run.
void addRun(Families& f, const RunFacts& run) {
    // These names are the constants RunFactsIn matches, so what is written here is exactly what it
    // reads back.
    f.family(kLastRunEnd, "Time the last maintenance run ended");
    f.sample(kLastRunEnd, "", std::to_string(run.endSeconds));
    f.family(kLastRunDuration, "How long the last maintenance run took");
    f.sample(kLastRunDuration, "", number(run.durationSeconds));
    f.family(kLastRunFailures, "Companies or steps that failed in the last maintenance run");
    f.sample(kLastRunFailures, "", std::to_string(run.failures));
}

}  // namespace

std::string PrometheusLabelValue(const std::string& value) {
    std::string escaped;
    // Escaping runs on the output of Utf8OrEscaped, so any backslash it adds for a malformed byte
    // is doubled like every other backslash.
    for (char c : Utf8OrEscaped(value)) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The call order fixes the order of the families in the file; the last-run families come last and
// only when run is present.
std::string MetricsFile(const CheckFacts& facts, const std::optional<RunFacts>& run) {
    Families f;
    addUp(f, facts);
    addCompanies(f, facts.companies);
    addOffsite(f, facts.companies);
    addService(f, facts);
    addVolumes(f, facts);
    addNotification(f, facts.notify);
    if (run) {
        addRun(f, *run);
    }
    return f.text();
}

std::optional<RunFacts> RunFactsIn(const std::string& text) {
    RunFacts run;
    // found counts only the recognised lines whose whole value parsed.
    int found = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        // Comment lines (HELP and TYPE), blank lines and lines without a space are skipped. A
        // labelled sample's name would include its braces, so it never matches one of the three
        // names.
        if (line.empty() || line[0] == '#' || space == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(0, space);
        // The value is everything after the first space, so any further text on the line makes the
        // parse fail at the end check below.
        const std::string value = line.substr(space + 1);
        char* end = nullptr;
        if (name == kLastRunEnd) {
            run.endSeconds = std::strtoll(value.c_str(), &end, 10);
        } else if (name == kLastRunDuration) {
            run.durationSeconds = std::strtod(value.c_str(), &end);
        } else if (name == kLastRunFailures) {
            run.failures = static_cast<int>(std::strtol(value.c_str(), &end, 10));
        } else {
            continue;
        }
        // The end pointer must have moved and must rest on the terminator. For example, "12.346"
        // counts, while "", "12.3x" or "5 1700000000" do not.
        if (end != value.c_str() && *end == '\0') {
            ++found;
        }
    }
    // All three names must have parsed, so a file written without a run, or one cut short, gives
    // nothing.
    return found == 3 ? std::optional<RunFacts>(run) : std::nullopt;
}

}  // namespace krv
