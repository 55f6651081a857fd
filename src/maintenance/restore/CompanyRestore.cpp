// TDatosLic's side of `--restore`: the register's rows, the state of a backup's proof,
// the restore into a kept file with its proof, and the rebuild's checks before a restore
// in place.
#include "base/ControlEscape.h"
#include "base/KrvError.h"
#include "maintenance/pass/MaintenanceSql.h"
#include "maintenance/pass/TDatosLic.h"
#include "maintenance/rebuild/CycleText.h"
#include "maintenance/verify/VerifyText.h"
#include "settings/TextRoutines.h"

namespace krv {

namespace {

// Every company of the register with its fiscal year; the code is matched by the
// program, never put into the statement.
constexpr const char* kRestoreCompaniesQuery =
    "SELECT EMPRESAID, CODIGO, NOMBRE, ANOFIS, ARCHIVO FROM EMPRESAS ORDER BY EMPRESAID";

}  // namespace

std::vector<RestoreChoice::CompanyRow> TDatosLic::RestoreCompanies() {
    const RowSet rows = ConsultarRegistro(kRestoreCompaniesQuery);
    std::vector<RestoreChoice::CompanyRow> companies;
    for (const auto& row : rows.rows) {
        RestoreChoice::CompanyRow c;
        c.empresaId = TrimBlanks(row.at(0).AsShownText());
        c.codigo = TrimBlanks(row.at(1).AsShownText());
        c.nombre = TrimBlanks(row.at(2).AsShownText());
        c.anofis = TrimBlanks(row.at(3).AsShownText());
        c.archivo = row.at(4).AsString();
        companies.push_back(c);
    }
    return companies;
}

std::optional<VerifyRecord> TDatosLic::ProofRecordOf(const std::string& backupFile) const {
    std::string refusal;
    const std::vector<VerifyRecord> records = VerifyState(VerifyStatePath()).Read(&refusal);
    if (!refusal.empty()) {
        throw KrvError(refusal);
    }
    return VerifyState::Find(records, backupFile);
}

TDatosLic::VerifyResult TDatosLic::RestoreAndProve(const std::string& company,
                                                   const std::string& databasePath,
                                                   const std::string& backupFile,
                                                   const std::string& newFile) {
    const VerifySettingsRead read = verifySettings();
    if (!read.error.empty()) {
        throw KrvError(VerifyText::kRefused + read.error);
    }
    return proveBackup(read.settings, company, databasePath, backupFile, newFile);
}

PreflightOutcome TDatosLic::InPlacePreflight(const std::string& archivo) {
    // The admin database is known by its server's word, as the cycle knows it.
    std::string adminFile;
    std::string adminUnknown;
    try {
        const RowSet admin = readRegister(MaintenanceSql::kAdminDatabaseFileQuery);
        adminFile = TrimBlanks(admin.rows.at(0).at(0).AsString());
    } catch (const std::exception& e) {
        adminUnknown = e.what();
    }
    PreflightOutcome outcome = RebuildPreflight(adminFile, adminUnknown).check(archivo);
    if (!outcome.problem.empty()) {
        return outcome;
    }
    if (const std::optional<CycleJournals::Pending> blocking =
            journals().blocking(outcome.realPath)) {
        outcome.problem = CycleText::kUnresolvedJournal + EscapeControls(blocking->path);
        return outcome;
    }
    try {
        const DatabaseHeader header = companyDatabase().Header(outcome.realPath);
        if (header.shutDown) {
            outcome.problem = CycleText::kAlreadyShutDown + EscapeControls(outcome.realPath) +
                              " (" + EscapeControls(header.attributes) + ")";
        }
    } catch (const std::exception& e) {
        outcome.problem =
            CycleText::kHeaderUnreadable + EscapeControls(outcome.realPath) + ": " + e.what();
    }
    return outcome;
}

}  // namespace krv
