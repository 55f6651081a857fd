// The scheduled backup pass when the server refuses its due-company query.
#include <gtest/gtest.h>

#include <filesystem>

#include "Register.h"

namespace krv::test {
namespace {

class PassFailuresTest : public RegisterFixture {};

TEST_F(PassFailuresTest, AnUnreadableBackupTimeFailsTheQueryAndEndsThePass) {
    createRegister(true);
    // Backed up today, so its backup times are compared with the clock; the server
    // cannot read "ab:cd" as a time.
    addCompany({1,
                "001",
                "EMPRESA UNO",
                "2024",
                dir.folder() + "EMP1.GDB",
                {{"REALIZABACKUP", "\"S\""},
                 {"DIAMESBACKUP", "\"00\""},
                 {"FECHAULTBACKUP", "\"TODAY\""},
                 {"HORAULTBACKUP", "\"00:01\""},
                 {"HORABACKUP01", "\"ab:cd\""}}});
    writeSettings(backupFolder);

    EXPECT_THROW(datos().RealizarBackup(), std::exception);

    EXPECT_EQ(activityMessages(),
              (std::vector<std::string>{
                  "[raw] ",
                  " Inicia Backup ",
                  "[raw] ",
                  " No se pudo consultar lista Empresas para Backup ... ",
                  " Conexión: localhost:" + adminPath + "  Clave: ********",
                  " Advertencia en Backup: conversion error from string \"01/01/1900 ab:cd\"",
              }));
    EXPECT_FALSE(std::filesystem::exists(backupFolder + "Log Backup KRV 202405.txt"));
}

}  // namespace
}  // namespace krv::test
