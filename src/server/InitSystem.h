// The init systems that run services on Linux, as the POSIX service layer sees them: does
// a service exist, what state is it in, the commands that start and stop it, and which
// active services depend on it. Two of them: systemd, when it is the running init system,
// and the LSB init scripts of /etc/init.d otherwise. POSIX only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krv {

class InitSystem {
public:
    virtual ~InitSystem() = default;

    // Tells the services of one init system apart from those of another.
    virtual std::string kind() const = 0;
    // True when the service is installed. The name has been checked to be a plain name.
    virtual bool exists(const std::string& service) = 0;
    // The service's state, one of ServiceState's settled or pending states; nothing
    // when the init system cannot tell.
    virtual std::optional<std::uint32_t> state(const std::string& service) = 0;
    // The commands that start and stop the service; each runs until the init system has
    // done its work.
    virtual std::vector<std::string> startCommand(const std::string& service) const = 0;
    virtual std::vector<std::string> stopCommand(const std::string& service) const = 0;
    // The active services that depend on it, those that depend on them first; nothing
    // when the list cannot be read.
    virtual std::optional<std::vector<std::string>> activeDependents(
        const std::string& service) = 0;
};

// How long a query of the init system (a status, a property) may take.
inline constexpr std::chrono::milliseconds kInitQueryLimit{30000};

// The LSB init scripts of a folder: "<folder>/<name> start|stop|status". A status exit
// code of 0 is running, 1 to 3 stopped, anything else unknown. No dependents.
class LsbInitScripts final : public InitSystem {
public:
    explicit LsbInitScripts(std::string folder = "/etc/init.d") : folder_(std::move(folder)) {}

    std::string kind() const override { return "lsb:" + folder_; }
    bool exists(const std::string& service) override;
    std::optional<std::uint32_t> state(const std::string& service) override;
    std::vector<std::string> startCommand(const std::string& service) const override;
    std::vector<std::string> stopCommand(const std::string& service) const override;
    std::optional<std::vector<std::string>> activeDependents(const std::string& service) override;

private:
    std::string script(const std::string& service) const { return folder_ + "/" + service; }
    std::string folder_;
};

// systemd through systemctl. States from the unit's ActiveState; dependents are the
// active services that require, bind to or are requisite of it, directly or not.
class Systemd final : public InitSystem {
public:
    explicit Systemd(std::string systemctl = DefaultSystemctl())
        : systemctl_(std::move(systemctl)) {}
    static std::string DefaultSystemctl();

    std::string kind() const override { return "systemd"; }
    bool exists(const std::string& service) override;
    std::optional<std::uint32_t> state(const std::string& service) override;
    std::vector<std::string> startCommand(const std::string& service) const override;
    std::vector<std::string> stopCommand(const std::string& service) const override;
    std::optional<std::vector<std::string>> activeDependents(const std::string& service) override;

    // The service state of an ActiveState value; nothing for a value it does not know.
    static std::optional<std::uint32_t> StateOfActiveState(const std::string& activeState);

private:
    std::optional<std::string> property(const std::string& unit, const std::string& name);
    bool collectDependents(const std::string& unit, std::vector<std::string>& visited,
                           std::vector<std::string>& ordered, int depth);
    std::string systemctl_;
};

// True when systemd is the running init system (sd_booted(3)'s test).
bool SystemdIsRunning();

// The init system in charge of this machine's services.
std::unique_ptr<InitSystem> MakeInitSystem();

}  // namespace krv
