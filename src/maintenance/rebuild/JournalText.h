// Why a journal's content is not believed, as the logs show it (JournalCheck.h).
#pragma once

namespace krv::JournalText {
inline constexpr const char* kNotInRegister = "la base de datos no es un ARCHIVO del registro: ";
inline constexpr const char* kForeignName = "no es un nombre del ciclo para esa base: ";
inline constexpr const char* kNoDatabase = "no nombra ninguna base de datos";
}  // namespace krv::JournalText
