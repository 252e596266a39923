/*
 * Records the messages a host callback receives so that tests can inspect them, and answers the
 * two queries: abort polls through abortAnswer and password requests from password. Callback is
 * static and finds the recorder through its context pointer. Codes, Milestones and Count read the
 * recorded list afterwards.
 */
#include "support/HostRecorder.h"

#include <algorithm>

int32_t CHostRecorder::Callback(int32_t code, const void* payload, void* context) {
    auto* self = static_cast<CHostRecorder*>(context);
    // Polls are recorded only when recordPolls is set; with no abortAnswer the answer is 0.
    if (code == MSG_QUERY_ABORT) {
        if (self->recordPolls) self->messages.push_back({code});
        return self->abortAnswer ? self->abortAnswer() : 0;
    }
    HostMessage m{code};
    switch (code) {
        case MSG_PROGRESS:
            m.progress = *static_cast<const uint8_t*>(payload);
            // Without recordPolls only progress 0 and 100 are kept.
            if (!self->recordPolls && m.progress != 0 && m.progress != 100) return 0;
            break;
        case MSG_CANNOT_START:
        case MSG_BEGIN_FILE:
        case MSG_LOG_LINE:
        case MSG_SHEET_STARTED:
        case MSG_ENCRYPTED: m.text = static_cast<const char*>(payload); break;
        // AnswerPassword records the request itself.
        case MSG_QUERY_PASSWORD: return self->AnswerPassword(*static_cast<const RuvexPasswordRequest*>(payload));
        case MSG_CELL_WRITTEN: {
            const auto* report = static_cast<const RuvexCellReport*>(payload);
            m.row = report->row;
            m.column = report->column;
            m.text = report->preview;
            break;
        }
        case MSG_UNREADABLE_BYTES: {
            const auto* range = static_cast<const RuvexByteRange*>(payload);
            m.offset = range->offset;
            m.size = range->size;
            break;
        }
        default: break;
    }
    self->messages.push_back(m);
    return 0;
}

int32_t CHostRecorder::AnswerPassword(const RuvexPasswordRequest& request) {
    messages.push_back({MSG_QUERY_PASSWORD, -1, request.method});
    // The password needs room for its terminator: eight characters need a capacity of at least 9;
    // an unset or longer password answers 0.
    if (!password || password->size() >= request.capacity) return 0;
    std::copy(password->begin(), password->end(), request.buffer);
    request.buffer[password->size()] = '\0';
    return 1;
}

std::vector<int32_t> CHostRecorder::Codes() const {
    std::vector<int32_t> codes;
    for (const auto& m : messages) codes.push_back(m.code);
    return codes;
}

std::vector<HostMessage> CHostRecorder::Milestones() const {
    std::vector<HostMessage> out;
    for (const auto& m : messages) {
        // Milestones drops polls and in-between progress, whatever recordPolls recorded.
        if (m.code == MSG_QUERY_ABORT) continue;
        if (m.code == MSG_PROGRESS && m.progress != 0 && m.progress != 100) continue;
        out.push_back(m);
    }
    return out;
}

size_t CHostRecorder::Count(int32_t code) const {
    return size_t(std::count_if(messages.begin(), messages.end(), [code](const HostMessage& m) { return m.code == code; }));
}
