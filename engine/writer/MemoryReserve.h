#pragma once

#include <cstddef>

/// Address space held back and given up on request: a mapping no page of which is ever
/// touched, so it costs neither memory nor time, but counts against a limit on the
/// process's address space until it is released.
class CMemoryReserve {
public:
    CMemoryReserve() = default;
    ~CMemoryReserve() { Release(); }
    CMemoryReserve(const CMemoryReserve&) = delete;
    CMemoryReserve& operator=(const CMemoryReserve&) = delete;

    /// Holds bytes of address space, releasing what was held before; false when the
    /// system refuses it.
    bool Hold(size_t bytes);
    /// Gives the address space back.
    void Release();

private:
    void* m_address = nullptr;
    size_t m_bytes = 0;
};
