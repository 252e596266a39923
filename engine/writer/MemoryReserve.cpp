/*
 * Reserves address space as an untouched anonymous mmap mapping and frees it with munmap; Hold
 * first releases whatever it held before.
 */
#include "writer/MemoryReserve.h"

#include <sys/mman.h>

bool CMemoryReserve::Hold(size_t bytes) {
    Release();
    void* address = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (address == MAP_FAILED) return false;
    m_address = address;
    m_bytes = bytes;
    return true;
}

void CMemoryReserve::Release() {
    if (m_address != nullptr) ::munmap(m_address, m_bytes);
    m_address = nullptr;
    m_bytes = 0;
}
