// The backup request's start request and its check.
#include "server/TBackupRequest.h"

#include <ibase.h>

#include "base/KrvError.h"
#include "server/FirebirdText.h"
#include "server/ServiceBuffers.h"

namespace krv {

namespace {

// Maps each option to its isc_spb_bkp_ bit, and StartRequest ORs them together: {MetadataOnly,
// NoTriggers} gives both bits in one mask. A value outside the listed cases reaches the final
// return and adds no bit.
std::uint32_t optionBit(BackupOption option) {
    switch (option) {
        case BackupOption::IgnoreChecksums:
            return isc_spb_bkp_ignore_checksums;
        case BackupOption::IgnoreLimbo:
            return isc_spb_bkp_ignore_limbo;
        case BackupOption::MetadataOnly:
            return isc_spb_bkp_metadata_only;
        case BackupOption::NoGarbageCollect:
            return isc_spb_bkp_no_garbage_collect;
        case BackupOption::OldDescriptions:
            return isc_spb_bkp_old_descriptions;
        case BackupOption::NonTransportable:
            return isc_spb_bkp_non_transportable;
        case BackupOption::Convert:
            return isc_spb_bkp_convert;
        case BackupOption::Expand:
            return isc_spb_bkp_expand;
        case BackupOption::NoTriggers:
            return isc_spb_bkp_no_triggers;
    }
    return 0;
}

}  // namespace

TBackupRequest::TBackupRequest(std::shared_ptr<const FbClient> client)
    : TServiceRequest(std::move(client)) {}

// ServiceStart runs this before it builds the start request, so an empty database name throws
// before anything reaches the server, and the attachment stays as it was.
void TBackupRequest::CheckStartSettings() const {
    if (DatabaseName.empty()) {
        throw KrvError(FirebirdText::kStartParametersMissing);
    }
}

// Options is a set, so each bit is added at most once. The backup files, verbosity and blocking
// factor pass unchanged to BackupStartRequest, which builds the bytes.
std::string TBackupRequest::StartRequest() const {
    BackupStartSettings settings;
    settings.database = DatabaseName;
    settings.backupFiles = BackupFile;
    for (BackupOption option : Options) {
        settings.options |= optionBit(option);
    }
    settings.verbose = Verbose;
    settings.blockingFactor = BlockingFactor;
    return BackupStartRequest(settings);
}

}  // namespace krv
