// What one maintenance run did, as the operator is told it (NotifyStep.h): each company
// that had a turn, failed or not, with the first line of its failure, and the failures
// of the run that belong to no company (the register that cannot be read, a run log
// that cannot be opened). It is made from the lines the passes write to the logs
// (MaintenanceLog::SetLineWatcher) between the start and the end of each turn: the first
// line of a failed turn that reads as a failure is its failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krv {

class RunSummary {
public:
    struct Company {
        std::string name;  // "{CODIGO} - {NOMBRE}", escaped
        bool failed = false;
        std::string failure;  // the first line of its first failure; "" when none was read
    };

    // At most this many failures outside a company's turn are kept.
    static constexpr std::size_t kOtherFailureLimit = 10;

    // A new run: nothing kept.
    void begin();
    // A company's turn starts and ends; a company with two turns in a run (backed up and
    // rebuilt) is one entry, failed when either turn failed.
    void beginTurn(const std::string& company);
    void endTurn(bool succeeded);
    // A line of either log, as a pass wrote it.
    void line(const std::string& message);
    // A failure the passes counted themselves, whatever its words (a refused setting that
    // turned a step off): the turn's failure when a turn is under way and has none yet,
    // else one of the failures outside a company.
    void failure(const std::string& message);

    const std::vector<Company>& companies() const { return companies_; }
    const std::vector<std::string>& otherFailures() const { return otherFailures_; }

    // Whether a log line tells of a failure (" ATENCION: ...", " Advertencia en Backup:
    // ...", " No se pudo ...", " Error en Restore: ..." and the like).
    static bool IsFailureLine(std::string_view message);
    // The first line of a message (a server's error is several), its blanks and control
    // characters at both ends removed, the rest escaped.
    static std::string FirstLine(std::string_view message);

    // The text the notification program reads: a subject line, a blank line, the failed
    // companies with their failure, the companies without one, the failures outside a
    // company, and where the run log is. `failed`: the run counted a failure.
    std::string text(bool failed, const std::string& runLogPath) const;

private:
    Company& entry(const std::string& company);
    // Keeps the first line among the failures outside a company, once.
    void addOther(const std::string& firstLine);

    std::vector<Company> companies_;
    std::vector<std::string> otherFailures_;
    bool inTurn_ = false;
    std::string current_;
    std::string turnFailure_;
};

}  // namespace krv
