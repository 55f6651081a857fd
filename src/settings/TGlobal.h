// TGlobal: the settings reader ("ADMINBD.inf" into InstallationSettings) and the small
// date and number routines shared by the logs and the passes. It does not connect to
// anything or write any log.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "base/Clock.h"
#include "settings/InstallationSettings.h"
#include "settings/MessageBoxes.h"

namespace krv {

class TGlobal {
public:
    // Settings files are looked up in workDir (the working directory by default).
    explicit TGlobal(MessageBoxes& boxes, std::filesystem::path workDir = ".");

    // Reads the settings file into the settings; reports problems in error boxes and
    // never raises.
    void ReadAdminSettings();

    // For the console front ends, before anything else: "" when the settings file can be
    // read (or its spare copy stands in for it, which a read puts in its place), else one
    // line in English that names the file, the folder looked in and what is wrong. Shows
    // no box, changes nothing; the window's reads keep their boxes.
    std::string SettingsFileProblem() const;

    // The installation folder, where the settings files are looked up.
    std::string WorkDir() const { return workDir_.string(); }

    // A copy of the settings as they stand (safe from any thread).
    InstallationSettings Settings() const;

    // ZeroPad(7, 2) = "07", ZeroPad(2024, 2) = "24".
    static std::string ZeroPad(long long number, int width);
    // Month first: "03/05/2024" for 5 March 2024.
    static std::string DateToMDY(const LocalDateTime& date);
    static int DayOfDate(const LocalDateTime& date) { return date.day; }
    static int MonthOfDate(const LocalDateTime& date) { return date.month; }
    static int YearOfDate(const LocalDateTime& date) { return date.year; }

private:
    // The installation folder is checked like its files, before anything in it is
    // believed; false (and the box) when others could write it.
    bool folderTrusted();

    MessageBoxes& boxes_;
    std::filesystem::path workDir_;
    mutable std::mutex mutex_;
    InstallationSettings settings_;
};

}  // namespace krv
