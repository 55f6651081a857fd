// The restore request's start request and the check that the restore got to its end.
#include "server/TRestoreRequest.h"

#include <ibase.h>

#include "base/KrvError.h"
#include "server/FirebirdText.h"
#include "server/ServiceBuffers.h"
#include "server/TDatabaseConnection.h"

namespace krv {

namespace {

// Maps each option to its isc_spb_res_ bit, and StartRequest ORs the bits together. A value
// outside the listed cases adds no bit.
std::uint32_t optionBit(RestoreOption option) {
    switch (option) {
        case RestoreOption::DeactivateIndexes:
            return isc_spb_res_deactivate_idx;
        case RestoreOption::NoShadow:
            return isc_spb_res_no_shadow;
        case RestoreOption::NoValidity:
            return isc_spb_res_no_validity;
        case RestoreOption::OneAtATime:
            return isc_spb_res_one_at_a_time;
        case RestoreOption::Replace:
            return isc_spb_res_replace;
        case RestoreOption::CreateNewDB:
            return isc_spb_res_create;
        case RestoreOption::UseAllSpace:
            return isc_spb_res_use_all_space;
    }
    return 0;
}

// The shutdown mode of a database: 0 when it is online.
constexpr const char* kShutdownModeQuery = "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE";

}  // namespace

TRestoreRequest::TRestoreRequest(std::shared_ptr<const FbClient> client)
    : TServiceRequest(std::move(client)) {}

std::string TRestoreRequest::StartRequest() const {
    RestoreStartSettings settings;
    settings.backupFiles = BackupFile;
    settings.databases = DatabaseName;
    for (RestoreOption option : Options) {
        settings.options |= optionBit(option);
    }
    settings.verbose = Verbose;
    settings.pageSize = PageSize;
    settings.pageBuffers = PageBuffers;
    return RestoreStartRequest(settings);
}

void TRestoreRequest::CheckCompleted() const {
    // The check is skipped when the caller clears RequireOnline or gives no database name. Only
    // the first database file is opened, through the same server and login as the request.
    if (!RequireOnline || DatabaseName.empty() || DatabaseName.front().empty()) {
        return;
    }
    RowSet result;
    try {
        TDatabaseConnection database(client());
        database.DatabaseName = ServerPrefix() + DatabaseName.front();
        database.UserName = LoginValue("user_name");
        database.Password = LoginValue("password");
        database.Open();
        result = database.Execute(kShutdownModeQuery, true);
    } catch (const ServerUnreachable& e) {
        throw ServerError(FirebirdText::kRestoreNotVerified + std::string(e.what()), true, {});
    } catch (const ServerError& e) {
        // The server's own reason stays with its message.
        throw ServerError(FirebirdText::kRestoreNotVerified + std::string(e.what()), e.ServerSide(),
                          e.IoErrorArguments());
    } catch (const KrvError& e) {
        throw KrvError(FirebirdText::kRestoreNotVerified + std::string(e.what()));
    }
    // The connection was dropped at the end of the try block. The restore counts as complete only
    // for exactly one row whose first field reads "0"; any other mode, no row or two rows all
    // throw kRestoreIncomplete.
    if (result.rows.size() != 1 || result.rows[0].empty() || result.rows[0][0].AsString() != "0") {
        throw KrvError(FirebirdText::kRestoreIncomplete);
    }
}

}  // namespace krv
