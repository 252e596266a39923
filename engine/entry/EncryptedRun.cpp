#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "common/EngineError.h"
#include "common/EngineStrings.h"
#include "crypto/WorkbookCipher.h"
#include "entry/DecryptStream.h"
#include "entry/RepairRun.h"
#include "storage/OutputFile.h"

namespace {

/// The longest password a host can hand over, with its terminating zero.
constexpr uint32_t PASSWORD_CAPACITY = 512;

/// The cipher that the host's password opens, when it has one: asked once a run.
std::unique_ptr<CStreamCipher> CipherFromHost(const CRunHost& host, const CFilePass& pass) {
    if (host.m_pfnCallback == nullptr) return nullptr;
    std::array<char, PASSWORD_CAPACITY> buffer{};
    RuvexPasswordRequest request{CipherMethodName(pass.method), buffer.data(), uint32_t(buffer.size())};
    std::unique_ptr<CStreamCipher> cipher;
    if (host.m_pfnCallback(MSG_QUERY_PASSWORD, &request, host.m_pContext) != 0) {
        buffer.back() = '\0';
        cipher = OpenStreamCipher(pass, buffer.data());
    }
    // The password goes no further than this buffer.
    ::explicit_bzero(buffer.data(), buffer.size());
    return cipher;
}

std::string EncryptedLine(const CFilePass& pass) {
    char line[128];
    std::snprintf(line, sizeof line, EngineString(STR_ENCRYPTED), CipherMethodTitle(pass.method));
    return line;
}

}  // namespace

bool CRepairRun::DecryptWorkFiles(CWorkFiles& workFiles) {
    m_bDecrypted = false;
    // The extracted stream, whole or partial, is the last work file: its offsets are the
    // stream's, which decryption goes by.
    const std::string stream = workFiles.List().back();
    CFileEx reader(0, m_services.openFile);
    if (!reader.Open(stream)) return true;
    const auto length = uint32_t(reader.GetLength());
    const std::optional<CFilePass> pass = FindFilePass(reader, length);
    if (!pass) return true;
    Notify(MSG_ENCRYPTED, CipherMethodName(pass->method));
    Notify(MSG_LOG_LINE, EncryptedLine(*pass).c_str());
    std::unique_ptr<CStreamCipher> cipher = OpenStreamCipher(*pass, DEFAULT_PASSWORD);
    if (!cipher) cipher = CipherFromHost(m_host, *pass);
    if (!cipher) {
        Notify(MSG_LOG_LINE, EngineString(STR_WRONG_PASSWORD));
        Notify(MSG_WRONG_PASSWORD, nullptr);
        return false;
    }
    COutputFile out;
    const std::string decrypted = workFiles.CreateFile(out);
    if (decrypted.empty()) throw CEngineException(WriteErrorText(errno, workFiles.Folder()));
    const bool written = DecryptStream(reader, length, *cipher, out);
    if (!out.Close() || !written) throw CEngineException(WriteErrorText(out.Error(), workFiles.Folder()));
    // A raw scan reads the source's encrypted bytes without their stream offsets: only the
    // part of the stream read in order can be decrypted, so that part alone is scanned.
    if (workFiles.List().size() > 1) Notify(MSG_LOG_LINE, EngineString(STR_ENCRYPTED_RAW_SCAN));
    workFiles.ReplaceList({decrypted});
    m_bDecrypted = true;
    return true;
}
