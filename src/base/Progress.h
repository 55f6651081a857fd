// What a pass is doing right now: the company, the step, and the database server's
// latest output line. Shown by the window while a run lasts; not written to the logs.
#pragma once

#include <string>

#include "base/ProgressText.h"

namespace krv {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Called from the thread that runs the pass; an empty company means "nothing".
    virtual void showProgress(const std::string& company, const std::string& step,
                              const std::string& serverLine) = 0;
};

}  // namespace krv
