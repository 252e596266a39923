#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ruvex.h"

/// One message as the host saw it, with its payload copied while it was valid.
struct HostMessage {
    int32_t code = 0;
    int progress = -1;    // MSG_PROGRESS
    std::string text;     // path, log line or sheet name
    uint32_t row = 0;     // MSG_CELL_WRITTEN
    uint32_t column = 0;  // MSG_CELL_WRITTEN
    uint64_t offset = 0;  // MSG_UNREADABLE_BYTES
    uint64_t size = 0;    // MSG_UNREADABLE_BYTES
    bool operator==(const HostMessage&) const = default;
};

/// A host callback that records every message. `abortAnswer` decides what MSG_QUERY_ABORT
/// gets (0 by default); recording of abort polls and progress can be switched off for
/// long runs.
class CHostRecorder {
public:
    static int32_t Callback(int32_t code, const void* payload, void* context);

    std::vector<int32_t> Codes() const;
    /// The messages without MSG_QUERY_ABORT and without MSG_PROGRESS except 0 and 100.
    std::vector<HostMessage> Milestones() const;
    size_t Count(int32_t code) const;
    /// Records the request and writes password into it, when there is one.
    int32_t AnswerPassword(const RuvexPasswordRequest& request);

    std::vector<HostMessage> messages;
    std::function<int32_t()> abortAnswer;
    /// The answer to MSG_QUERY_PASSWORD, which is recorded with the method it names; none:
    /// the host has no password.
    std::optional<std::string> password;
    bool recordPolls = true;
};
