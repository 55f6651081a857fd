/*
 * Builds what the operator is told about one maintenance run from the passes' log lines. begin
 * clears it, then each company's turn runs between beginTurn and endTurn, while line and failure
 * feed it text. inTurn_, current_ and turnFailure_ are the state of the turn under way. A failure
 * read during a turn is held for that company until endTurn decides whether the turn failed; one
 * read outside a turn goes to the run's other failures. text renders the result once the run is
 * over.
 */
#include "maintenance/reports/RunSummary.h"

#include <algorithm>
#include <array>

#include "base/ControlEscape.h"

namespace krv {

namespace {

// What the passes' failure lines say (BackupPassText, CycleText, SpaceGuardText,
// OffsiteStepText, RetentionText, LogText); a line holding one of them tells of a failure.
constexpr std::array<std::string_view, 15> kFailureWords = {
    "ATENCION",          "Advertencia",    "Error",          "No terminado",
    "NO se pudo",        "No se pudo",     "no se pudo",     "No se puede",
    "No se reconstruye", "No se renombra", "No se encontró", "no se ejecutó",
    "terminó con error", "no terminó",     "insuficiente",
};

// Every byte up to the space (tab, CR, LF, NUL included) and DEL counts as blank; the cast keeps
// bytes above 0x7F, such as UTF-8 letters, from comparing as negative and being trimmed.
bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7F';
}

}  // namespace

// Clears everything, including a turn left open, so one object can serve run after run.
void RunSummary::begin() {
    companies_.clear();
    otherFailures_.clear();
    inTurn_ = false;
    current_.clear();
    turnFailure_.clear();
}

// Linear search by the exact name, so the same company is never listed twice; a new entry starts
// not failed with no failure, at the end, keeping the order of first turns.
RunSummary::Company& RunSummary::entry(const std::string& company) {
    const auto found = std::find_if(companies_.begin(), companies_.end(),
                                    [&company](const Company& c) { return c.name == company; });
    if (found != companies_.end()) {
        return *found;
    }
    companies_.push_back({company, false, {}});
    return companies_.back();
}

void RunSummary::beginTurn(const std::string& company) {
    // Registers the company now, so it is listed among those without failures even when its turn
    // writes no line at all.
    entry(company);
    inTurn_ = true;
    current_ = company;
    // Cleared so a failure read in an earlier turn is not charged to this one.
    turnFailure_.clear();
}

void RunSummary::endTurn(bool succeeded) {
    // An end without a turn under way, or a second end, changes nothing.
    if (!inTurn_) {
        return;
    }
    inTurn_ = false;
    if (succeeded) {
        return;
    }
    Company& company = entry(current_);
    // Only the first failed turn sets the failure: a company whose backup and rebuild both fail
    // keeps the backup's line. When no failure line was read, failure stays "" and text prints
    // "ver el log".
    if (!company.failed) {
        company.failed = true;
        company.failure = turnFailure_;
    }
}

void RunSummary::line(const std::string& message) {
    // Lines that do not read as a failure are dropped here; failure() itself takes any text.
    if (!IsFailureLine(message)) {
        return;
    }
    failure(message);
}

void RunSummary::failure(const std::string& message) {
    if (inTurn_) {
        // Only the first failure of a turn is kept; later ones in the same turn are dropped.
        if (turnFailure_.empty()) {
            turnFailure_ = FirstLine(message);
        }
    } else {
        addOther(FirstLine(message));
    }
}

void RunSummary::addOther(const std::string& firstLine) {
    // A failure told in both logs, or again by the second pass's preparation, is one.
    if (otherFailures_.size() < kOtherFailureLimit &&
        std::find(otherFailures_.begin(), otherFailures_.end(), firstLine) ==
            otherFailures_.end()) {
        otherFailures_.push_back(firstLine);
    }
}

bool RunSummary::IsFailureLine(std::string_view message) {
    // A case-sensitive substring test, which is why "No se pudo", "NO se pudo" and "no se pudo"
    // are listed apart; " Advertencia en Backup: ..." matches through "Advertencia".
    return std::any_of(
        kFailureWords.begin(), kFailureWords.end(),
        [message](std::string_view word) { return message.find(word) != std::string_view::npos; });
}

std::string RunSummary::FirstLine(std::string_view message) {
    std::size_t start = 0;
    // Example: "\r\n  Error X\nmore" skips the CR, LF and spaces to start at "Error", then ends at
    // the next LF, giving "Error X".
    while (start < message.size() && isBlankOrControl(message[start])) {
        ++start;
    }
    std::size_t end = message.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
        end = message.size();
    }
    while (end > start && isBlankOrControl(message[end - 1])) {
        --end;
    }
    // Escaping comes after trimming, so only control characters inside the line are escaped.
    return EscapeControls(message.substr(start, end - start));
}

std::string RunSummary::text(bool failed, const std::string& runLogPath) const {
    std::vector<const Company*> failedCompanies;
    std::vector<const Company*> goodCompanies;
    // Splits the companies in their order of first turn, keeping that order inside each group.
    for (const Company& company : companies_) {
        (company.failed ? failedCompanies : goodCompanies).push_back(&company);
    }
    const std::string total = std::to_string(companies_.size());
    std::string text;
    // The subject counts failed companies when there are any; the run's own failed flag is used
    // only when no company failed. Example: 2 failed of 5 gives "krvbackup: fallas en 2 de 5
    // empresas".
    if (!failedCompanies.empty()) {
        text = "krvbackup: fallas en " + std::to_string(failedCompanies.size()) + " de " + total +
               " empresas";
    } else if (failed) {
        text = "krvbackup: la ejecución tuvo fallas";
    } else {
        text = "krvbackup: ejecución sin fallas, " + total + " empresas";
    }
    text += "\n\n";
    if (!failedCompanies.empty()) {
        text += "Con fallas:\n";
        for (const Company* company : failedCompanies) {
            text += "  " + company->name + ": " +
                    (company->failure.empty() ? std::string("ver el log") : company->failure) +
                    "\n";
        }
        text += "\n";
    }
    // The failures outside a company come between the failed companies and those without failures.
    if (!otherFailures_.empty()) {
        text += "Otras fallas de la ejecución:\n";
        for (const std::string& failure : otherFailures_) {
            text += "  " + failure + "\n";
        }
        text += "\n";
    }
    if (!goodCompanies.empty()) {
        text += "Sin fallas:\n";
        for (const Company* company : goodCompanies) {
            text += "  " + company->name + "\n";
        }
        text += "\n";
    }
    // An empty path is shown as "(no se sabe)".
    text +=
        "Log de la ejecución: " + (runLogPath.empty() ? std::string("(no se sabe)") : runLogPath) +
        "\n";
    return text;
}

}  // namespace krv
