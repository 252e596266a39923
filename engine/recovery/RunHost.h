#pragma once

#include <cstdint>

#include "ruvex.h"

/// The recovery switches of one run.
struct CRepairOptions {
    bool m_bEmptyCells = false;
    bool m_bArrayFormulas = true;
    bool m_bSharedFormulas = false;
    /// The look of the workbook goes along with its values; off, every cell has the default look.
    bool m_bFormatting = false;
};

/// What the builder and the record handlers reach of their run: the host's callback and the
/// recovery switches. The run owns one and hands it down, so nothing below the run depends
/// on the run itself.
class CRunHost {
public:
    CRunHost(HostCallback callback, void* context) : m_pfnCallback(callback), m_pContext(context) {}

    /// Sends a message to the host, if there is one, and ignores its answer.
    void Notify(int32_t code, const void* payload) const {
        if (m_pfnCallback != nullptr) m_pfnCallback(code, payload, m_pContext);
    }
    /// Asks the host whether to stop; false when there is no host.
    bool QueryAbort() const {
        return m_pfnCallback != nullptr && m_pfnCallback(MSG_QUERY_ABORT, nullptr, m_pContext) != 0;
    }
    HostCallback m_pfnCallback;
    void* m_pContext;
    CRepairOptions m_options;
};
