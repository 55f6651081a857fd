// What the monitoring check (RegisterCheck.h) and retention (RetentionPass.h) read of an
// installation: the company register through a connection of their own, and the places
// and states that the data module knows. They change nothing. TDatosLic is the one
// implementation; the passes themselves do not go through it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maintenance/rebuild/CycleJournal.h"
#include "server/RowSet.h"
#include "settings/EnvironmentSettings.h"

namespace krv {

class RegisterQuery {
public:
    virtual ~RegisterQuery() = default;
    // Runs a query on the admin database with the settings as they stand, without
    // changing anything (no folder, no run log, no schedule columns). Raises KrvError.
    virtual RowSet ConsultarRegistro(const std::string& sql) = 0;
    // The backup folder and the database server as the last query took them.
    virtual const std::string& BackupFolder() const = 0;
    virtual const std::string& DatabaseServer() const = 0;
    // The journals of interrupted rebuilds that are still there.
    virtual std::vector<CycleJournals::Pending> PendingJournals() const = 0;
    // The state text of the database service of this machine; nothing is started or
    // stopped. Never raises.
    virtual std::string EstadoServicio() = 0;
    // The file whose lock a run holds, and the state file of the off-site copies.
    virtual std::string InstallationLockPath() const = 0;
    virtual std::string OffsiteStatePath() const = 0;
    // The state file of the backups' proofs (VerifyState.h).
    virtual std::string VerifyStatePath() const = 0;
    // The state file of the notifications of the operator (NotifyState.h).
    virtual std::string NotifyStatePath() const = 0;
    // The schedule's state file: where the last selections ended, the rebuilds missed
    // (ScheduleState.h).
    virtual std::string ScheduleStatePath() const = 0;
    // The environment's settings, as the front end read them.
    virtual const EnvironmentSettings& Settings() const = 0;
};

}  // namespace krv
