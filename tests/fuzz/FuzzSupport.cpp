#include "FuzzSupport.h"

#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <typeinfo>

#include "common/EngineError.h"

namespace {

class CMemoryFile final : public CSystemFile {
  public:
    explicit CMemoryFile(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    long ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        if (offset >= m_bytes.size()) return 0;
        const size_t n = std::min<size_t>(out.size(), m_bytes.size() - offset);
        std::memcpy(out.data(), m_bytes.data() + offset, n);
        return long(n);
    }
    uint64_t Length() override { return m_bytes.size(); }

  private:
    std::span<const uint8_t> m_bytes;
};

struct CScratch {
    CScratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/celdrake-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~CScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

FileOpener MemoryOpener(std::span<const uint8_t> bytes) {
    return [bytes](const std::string&) -> std::unique_ptr<CSystemFile> {
        return std::make_unique<CMemoryFile>(bytes);
    };
}

const std::string& ScratchDirectory() {
    static CScratch scratch;
    return scratch.path;
}

namespace {

// The engine signals refusals only with CEngineException, and its callers contain those.
// Any other exception (std::out_of_range, std::length_error, ...) means code ran past what
// it checked, even when some catch-all later hides it from the user, so it ends the run here.
[[noreturn]] void ForeignException(const char* what) {
    std::fprintf(stderr, "foreign exception thrown: %s\n", what);
    std::abort();
}

}  // namespace

// Exceptions thrown by the engine's own code.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto realThrow = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    if (*type != typeid(CEngineException)) ForeignException(type->name());
    // Defining __cxa_throw here displaces the sanitizer's own hook, so do its work too:
    // the frames the exception unwinds must not stay poisoned.
    __asan_handle_no_return();
    realThrow(object, type, destroy);
    std::abort();
}

// Exceptions that the standard library's inline code (vector::at, string::substr, reserve,
// ...) raises through these helpers, whose own throw is out of the hook's reach.
namespace std {
void __throw_bad_alloc() {
    ForeignException("std::bad_alloc");
}
void __throw_bad_array_new_length() {
    ForeignException("std::bad_array_new_length");
}
void __throw_logic_error(const char* what) {
    ForeignException(what);
}
void __throw_invalid_argument(const char* what) {
    ForeignException(what);
}
void __throw_length_error(const char* what) {
    ForeignException(what);
}
void __throw_out_of_range(const char* what) {
    ForeignException(what);
}
void __throw_out_of_range_fmt(const char* what, ...) {
    ForeignException(what);
}
void __throw_bad_function_call() {
    ForeignException("std::bad_function_call");
}
}  // namespace std
