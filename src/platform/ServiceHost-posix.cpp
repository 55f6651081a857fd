/*
 * Never a service on POSIX: the body is ignored, and the caller runs it itself.
 */
#include "platform/ServiceHost.h"

namespace krv {

std::optional<int> RunAsService(const std::function<int()>&) {
    return std::nullopt;
}

}  // namespace krv
