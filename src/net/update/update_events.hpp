#pragma once

#include "records/records.hpp"

namespace quorvale::net::update {

// Where "update-status" goes: every window of the program. Called from any thread, sometimes while the
// updater's status mutex is held, so it must not call back into the updater. It never fails: whatever goes
// wrong inside is dropped there.
class UpdateEventSink {
public:
    virtual ~UpdateEventSink() = default;
    virtual void update_status(const records::UpdateStatus& status) = 0;
};

}  // namespace quorvale::net::update
