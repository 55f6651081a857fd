// Why a file is refused, as the logs show it after "<path>: ".
#pragma once

namespace krv::TrustText {
inline constexpr const char* kIsLink = "es un enlace simbólico, no se usa";
inline constexpr const char* kNotRegular = "no es un archivo regular, no se usa";
// Followed by the path.
inline constexpr const char* kForeignOwner =
    "no pertenece a root ni al usuario del programa, no se usa; corrija con: chown root ";
inline constexpr const char* kWritableByOthers =
    "lo pueden escribir el grupo u otros, no se usa; corrija con: chmod go-w ";
}  // namespace krv::TrustText
