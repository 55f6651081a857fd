// A scripted stand-in for the Windows service manager, which cannot run here: services
// answer status reads from a script, starts and stop controls are accepted or refused as
// told, and the clock is virtual (a pause moves it), so a 60-second wait takes no time.
// Every call is recorded, and open handles are counted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/ServiceManager.h"

namespace krv::test {

inline ServiceStatus Status(std::uint32_t state, std::uint32_t checkPoint = 0,
                            std::uint32_t waitHint = 0) {
    return ServiceStatus{state, checkPoint, waitHint};
}

// A status read that fails.
inline constexpr std::nullopt_t kReadFails = std::nullopt;

struct ScriptedService {
    bool opens = true;
    // The answers to successive status reads; the last one repeats.
    std::vector<std::optional<ServiceStatus>> reads;
    bool startAccepted = true;
    bool stopAccepted = true;
    // What the service manager writes into the record with the stop control, accepted or
    // refused; nothing leaves the record as it was.
    std::optional<ServiceStatus> stopReport;
    // The active dependents; nothing when their list cannot be read.
    std::optional<std::vector<std::string>> dependents = std::vector<std::string>{};
};

class ScriptedServiceManager final : public ServiceManager {
public:
    bool managerOpens = true;
    std::map<std::string, ScriptedService> services;
    std::vector<std::string> calls;
    // The virtual tick counter at the start; it moves only with pauses.
    std::uint32_t firstTick = 0;
    std::uint64_t slept = 0;

    ServiceHandle openManager(const std::string& machine,
                              const std::optional<std::string>& database,
                              std::uint32_t access) override;
    ServiceHandle openService(ServiceHandle manager, const std::string& name,
                              std::uint32_t access) override;
    bool queryStatus(ServiceHandle service, ServiceStatus& status) override;
    bool start(ServiceHandle service) override;
    bool controlStop(ServiceHandle service, ServiceStatus& status) override;
    bool enumActiveDependents(ServiceHandle service, std::vector<std::string>& names) override;
    bool closeHandle(ServiceHandle handle) override;
    std::uint32_t tickCount() override { return firstTick + static_cast<std::uint32_t>(slept); }
    void sleep(std::uint32_t milliseconds) override;

    int openHandles() const { return static_cast<int>(open_.size()); }
    int readsOf(const std::string& name) const;
    int countOf(const std::string& call) const;

private:
    // The service of an open service handle; empty for a manager or unknown handle.
    std::string serviceOf(ServiceHandle handle) const;

    std::map<ServiceHandle, std::string> open_;  // "" for a service-manager handle
    std::map<std::string, int> reads_;
    ServiceHandle next_ = 100;
};

namespace detail {
// A wait that never ends is a fault of the logic; the stand-in stops it here.
inline constexpr int kReadLimit = 10000;

inline std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}
}  // namespace detail

inline ServiceHandle ScriptedServiceManager::openManager(const std::string& machine,
                                                         const std::optional<std::string>& database,
                                                         std::uint32_t access) {
    calls.push_back("OpenSCManager " + machine + " " + database.value_or("(active)") + " " +
                    detail::hex(access));
    if (!managerOpens) {
        return kNoHandle;
    }
    const ServiceHandle handle = next_++;
    open_[handle] = "";
    return handle;
}

inline ServiceHandle ScriptedServiceManager::openService(ServiceHandle manager,
                                                         const std::string& name,
                                                         std::uint32_t access) {
    calls.push_back("OpenService " + name + " " + detail::hex(access));
    const auto owner = open_.find(manager);
    EXPECT_TRUE(owner != open_.end() && owner->second.empty())
        << "service opened through a handle that is not an open service manager";
    const auto found = services.find(name);
    if (found == services.end() || !found->second.opens) {
        return kNoHandle;
    }
    const ServiceHandle handle = next_++;
    open_[handle] = name;
    return handle;
}

inline std::string ScriptedServiceManager::serviceOf(ServiceHandle handle) const {
    const auto found = open_.find(handle);
    EXPECT_TRUE(found != open_.end() && !found->second.empty())
        << "call on a handle that is not an open service";
    return found == open_.end() ? std::string() : found->second;
}

inline bool ScriptedServiceManager::queryStatus(ServiceHandle service, ServiceStatus& status) {
    const std::string name = serviceOf(service);
    calls.push_back("Query " + name);
    const int index = reads_[name]++;
    if (index >= detail::kReadLimit) {
        ADD_FAILURE() << "the wait for " << name << " does not end";
        return false;
    }
    const std::vector<std::optional<ServiceStatus>>& script = services.at(name).reads;
    const std::optional<ServiceStatus>& answer =
        script.at(std::min<std::size_t>(static_cast<std::size_t>(index), script.size() - 1));
    if (!answer) {
        return false;
    }
    status = *answer;
    return true;
}

inline bool ScriptedServiceManager::start(ServiceHandle service) {
    const std::string name = serviceOf(service);
    calls.push_back("Start " + name);
    return services.at(name).startAccepted;
}

inline bool ScriptedServiceManager::controlStop(ServiceHandle service, ServiceStatus& status) {
    const std::string name = serviceOf(service);
    calls.push_back("Stop " + name);
    const ScriptedService& scripted = services.at(name);
    if (scripted.stopReport) {
        status = *scripted.stopReport;
    }
    return scripted.stopAccepted;
}

inline bool ScriptedServiceManager::enumActiveDependents(ServiceHandle service,
                                                         std::vector<std::string>& names) {
    const std::string name = serviceOf(service);
    calls.push_back("Dependents " + name);
    const ScriptedService& scripted = services.at(name);
    if (!scripted.dependents) {
        return false;
    }
    names = *scripted.dependents;
    return true;
}

inline bool ScriptedServiceManager::closeHandle(ServiceHandle handle) {
    const auto found = open_.find(handle);
    EXPECT_TRUE(found != open_.end()) << "a handle closed that is not open";
    if (found == open_.end()) {
        return false;
    }
    calls.push_back("Close " + (found->second.empty() ? std::string("manager") : found->second));
    open_.erase(found);
    return true;
}

inline void ScriptedServiceManager::sleep(std::uint32_t milliseconds) {
    calls.push_back("Sleep " + std::to_string(milliseconds));
    slept += milliseconds;
}

inline int ScriptedServiceManager::readsOf(const std::string& name) const {
    const auto found = reads_.find(name);
    return found == reads_.end() ? 0 : found->second;
}

inline int ScriptedServiceManager::countOf(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace krv::test
