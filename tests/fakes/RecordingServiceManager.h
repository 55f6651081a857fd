// A pass-through in front of a real service manager that records what the logic saw:
// the states reported, the starts and stops accepted or refused, the pauses, and the
// handles left open. A hook sees every status read (tests release a held init command
// from there).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/ServiceManager.h"

namespace krv::test {

class RecordingServiceManager final : public ServiceManager {
public:
    explicit RecordingServiceManager(ServiceManager& inner) : inner_(inner) {}

    // "Query <state>", "Query failed", "Start accepted|refused", "Stop accepted|refused
    // <state>", "Sleep <ms>".
    std::vector<std::string> calls;
    // Every state the service manager reported, by a status read or a stop control.
    std::vector<std::uint32_t> states;
    std::function<void(const ServiceStatus&)> onStatus;
    int openHandles = 0;

    int countOf(const std::string& call) const {
        int count = 0;
        for (const std::string& c : calls) {
            count += c == call ? 1 : 0;
        }
        return count;
    }
    int sleeps() const {
        int count = 0;
        for (const std::string& c : calls) {
            count += c.rfind("Sleep ", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    ServiceHandle openManager(const std::string& machine,
                              const std::optional<std::string>& database,
                              std::uint32_t access) override {
        return counted(inner_.openManager(machine, database, access));
    }
    ServiceHandle openService(ServiceHandle manager, const std::string& name,
                              std::uint32_t access) override {
        return counted(inner_.openService(manager, name, access));
    }
    bool queryStatus(ServiceHandle service, ServiceStatus& status) override {
        const bool read = inner_.queryStatus(service, status);
        if (!read) {
            calls.push_back("Query failed");
            return false;
        }
        calls.push_back("Query " + std::to_string(status.currentState));
        states.push_back(status.currentState);
        if (onStatus) {
            onStatus(status);
        }
        return true;
    }
    bool start(ServiceHandle service) override {
        const bool accepted = inner_.start(service);
        calls.push_back(accepted ? "Start accepted" : "Start refused");
        return accepted;
    }
    bool controlStop(ServiceHandle service, ServiceStatus& status) override {
        const bool accepted = inner_.controlStop(service, status);
        calls.push_back((accepted ? "Stop accepted " : "Stop refused ") +
                        std::to_string(status.currentState));
        states.push_back(status.currentState);
        return accepted;
    }
    bool enumActiveDependents(ServiceHandle service, std::vector<std::string>& names) override {
        return inner_.enumActiveDependents(service, names);
    }
    bool closeHandle(ServiceHandle handle) override {
        const bool closed = inner_.closeHandle(handle);
        openHandles -= closed ? 1 : 0;
        return closed;
    }
    std::uint32_t tickCount() override { return inner_.tickCount(); }
    void sleep(std::uint32_t milliseconds) override {
        calls.push_back("Sleep " + std::to_string(milliseconds));
        inner_.sleep(milliseconds);
    }

private:
    ServiceHandle counted(ServiceHandle handle) {
        openHandles += handle != kNoHandle ? 1 : 0;
        return handle;
    }
    ServiceManager& inner_;
};

}  // namespace krv::test
