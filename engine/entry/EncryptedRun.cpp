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

/// True when list[i] is a raw scan's file: the first of two.
bool IsRawScanFile(const WorkFileList& list, size_t i) {
    return list.size() == 2 && i == 0;
}

/// The FILEPASS of the workbook: in the extracted stream (the last work file, whole or
/// partial), else in a raw scan's file.
std::optional<CFilePass> FindWorkbookFilePass(const WorkFileList& list, const FileOpener& opener) {
    for (size_t i = list.size(); i-- > 0;) {
        CFileEx reader(0, opener);
        if (!reader.Open(list[i])) continue;
        const auto length = uint32_t(reader.GetLength());
        if (std::optional<CFilePass> pass = FindFilePass(reader, length, IsRawScanFile(list, i))) return pass;
    }
    return std::nullopt;
}

/// path decrypted: the extracted stream in place, by stream offset (it is a work file of
/// the run's own, and writing over its pages costs no new ones); a raw scan's file, which
/// may be the source, into a new work file, by the offsets its sectors are found to have.
/// Returns the file that holds the decrypted bytes. Throws CEngineException when it cannot
/// be written whole.
std::string DecryptWorkFile(CWorkFiles& workFiles, const std::string& path, CStreamCipher& cipher,
                            bool rawScan, const FileOpener& opener) {
    CFileEx reader(0, opener);
    if (!reader.Open(path)) throw CEngineException(path + ": the work file cannot be read again");
    const auto length = uint32_t(reader.GetLength());
    COutputFile out;
    const std::string decrypted = rawScan ? workFiles.CreateFile(out) : path;
    if (!rawScan) out.OpenToOverwrite(path);
    if (decrypted.empty() || !out.IsOpen())
        throw CEngineException(WriteErrorText(out.Error() != 0 ? out.Error() : errno, workFiles.Folder()));
    const bool written = rawScan ? DecryptRawScanFile(reader, length, cipher, out)
                                 : DecryptStream(reader, length, cipher, out);
    if (!out.Close() || !written) throw CEngineException(WriteErrorText(out.Error(), workFiles.Folder()));
    return decrypted;
}

std::string EncryptedLine(const CFilePass& pass) {
    char line[128];
    std::snprintf(line, sizeof line, EngineString(STR_ENCRYPTED), CipherMethodTitle(pass.method));
    return line;
}

}  // namespace

bool CRepairRun::DecryptWorkFiles(CWorkFiles& workFiles) {
    m_bDecrypted = false;
    const WorkFileList list = workFiles.List();
    const std::optional<CFilePass> pass = FindWorkbookFilePass(list, m_services.openFile);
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
    WorkFileList decrypted;
    for (size_t i = 0; i < list.size(); ++i) {
        decrypted.push_back(
            DecryptWorkFile(workFiles, list[i], *cipher, IsRawScanFile(list, i), m_services.openFile));
    }
    if (list.size() > 1) Notify(MSG_LOG_LINE, EngineString(STR_ENCRYPTED_RAW_SCAN));
    workFiles.ReplaceList(std::move(decrypted));
    m_bDecrypted = true;
    return true;
}
