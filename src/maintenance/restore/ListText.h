// The words of `krvbackup --list` (BackupList.h), in the command line's language.
#pragma once

namespace krv::ListText {

// Lines of a company.
inline constexpr const char* kDatabase = "  database  ";
inline constexpr const char* kNoDatabase = "  database  (none in the register)";
inline constexpr const char* kNamedAfter = "  files named after ";
inline constexpr const char* kLinksNotFollowed = "  its links could not be followed: ";
inline constexpr const char* kBackupsIn = "  backups in ";
inline constexpr const char* kNoBackups = "  backups   none";
inline constexpr const char* kFolderNotRead = "  the folder could not be read";
inline constexpr const char* kFormerCopiesIn = "  former copies in ";
inline constexpr const char* kNoFormerCopies = "  former copies  none";
inline constexpr const char* kProof = "      proof     ";
inline constexpr const char* kOffsite = "      off-site  ";
inline constexpr const char* kSizeUnknown = "?";

// A proof.
inline constexpr const char* kProvedOn = "proved on ";
inline constexpr const char* kProvedByRebuildOn = "proved by a rebuild on ";
inline constexpr const char* kFailedOn = "failed on ";
inline constexpr const char* kNotProved = "not proved yet";
inline constexpr const char* kProofUnknown = "unknown (the proofs' state file is refused)";

// An off-site copy.
inline constexpr const char* kCopied = "copied";
inline constexpr const char* kCopyFailed = "failed: ";
inline constexpr const char* kNoCopy = "none";
inline constexpr const char* kCopyUnknown = "unknown (only the last copy is recorded)";
inline constexpr const char* kCopyStateRefused = "unknown (the off-site state file is refused)";

// Lines before the companies: a state file that is refused, and why.
inline constexpr const char* kProofsRefused = "proofs not known: ";
inline constexpr const char* kOffsiteRefused = "off-site copies not known: ";
inline constexpr const char* kBackupFolderNotRead = "backup folder not read: ";
inline constexpr const char* kNoCompany = "no company in the register";

// The front end's lines on standard error, after "krvbackup: ".
inline constexpr const char* kUnknownCode = "no company with the code ";
inline constexpr const char* kRegisterUnreadable = "cannot read the company register: ";

}  // namespace krv::ListText
