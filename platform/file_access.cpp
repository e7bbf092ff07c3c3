#include "platform/file_access.h"

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#elif RELAY_USE_WINDOWS_CALLS
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <QDir>
#include <memory>
#include <string>
#else
#include <QFileInfo>
#include <QTemporaryFile>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

std::optional<FileAccess> fileAccess(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return FileAccess{S_ISREG(status.st_mode), static_cast<unsigned>(status.st_mode & 07777),
                      status.st_uid == ::geteuid()};
}

#elif RELAY_USE_WINDOWS_CALLS

namespace {

constexpr ACCESS_MASK kReading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
constexpr ACCESS_MASK kWriting =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

struct LocalFreed {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// The SID of a well-known account or group, in a buffer of its own.
std::unique_ptr<BYTE[]> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    auto sid = std::make_unique<BYTE[]>(size);
    if (!::CreateWellKnownSid(type, nullptr, sid.get(), &size)) {
        return nullptr;
    }
    return sid;
}

// This process's user, from its token.
std::unique_ptr<BYTE[]> processUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return nullptr;
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<BYTE[]>(size);
    const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    ::CloseHandle(token);
    if (!got) {
        return nullptr;
    }
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
    auto copy = std::make_unique<BYTE[]>(::GetLengthSid(sid));
    ::CopySid(::GetLengthSid(sid), copy.get(), sid);
    return copy;
}

bool sameSid(PSID a, const std::unique_ptr<BYTE[]>& b) {
    return b && ::EqualSid(a, b.get());
}

// The accounts that may own and reach a secret file: this process's user, SYSTEM and the
// Administrators, who may take any file anyway.
struct Trusted {
    std::unique_ptr<BYTE[]> sids[3] = {processUser(), wellKnownSid(WinLocalSystemSid),
                                       wellKnownSid(WinBuiltinAdministratorsSid)};

    bool has(PSID sid) const {
        for (const auto& one : sids) {
            if (sameSid(sid, one)) {
                return true;
            }
        }
        return false;
    }
};

// 044 and 022 for the rights that the access list gives anyone but the trusted.
unsigned othersBits(PACL dacl, PSID owner, const Trusted& trusted) {
    if (dacl == nullptr) {
        return 066;  // no access list: everyone may do everything
    }
    unsigned bits = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace) ||
            static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = &allowed->SidStart;
        if (!::EqualSid(sid, owner) && !trusted.has(sid)) {
            bits |= (allowed->Mask & kReading) != 0 ? 044 : 0;
            bits |= (allowed->Mask & kWriting) != 0 ? 022 : 0;
        }
    }
    return bits;
}

}  // namespace

std::optional<FileAccess> fileAccess(const QString& path) {
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::unique_ptr<void, LocalFreed> freed(descriptor);
    const bool regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    // Only a trusted owner: the other groups of this user's token (Everyone, Authenticated
    // Users, Users, ...) take in anyone, so a file they own may be anyone's.
    const Trusted trusted;
    return FileAccess{regular, 0600 | othersBits(dacl, owner, trusted), trusted.has(owner)};
}

bool isTrustedOwner(const QString& sid) {
    PSID owner = nullptr;
    if (!::ConvertStringSidToSidW(reinterpret_cast<LPCWSTR>(sid.utf16()), &owner)) {
        return false;
    }
    const std::unique_ptr<void, LocalFreed> freed(owner);
    return Trusted().has(owner);
}

#else

namespace {

unsigned modeBits(QFileDevice::Permissions permissions) {
    static constexpr struct {
        QFileDevice::Permission permission;
        unsigned bit;
    } kBits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200},
        {QFileDevice::ExeOwner, 0100},  {QFileDevice::ReadGroup, 040},
        {QFileDevice::WriteGroup, 020}, {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},
        {QFileDevice::ExeOther, 01},
    };
    unsigned mode = 0;
    for (const auto& row : kBits) {
        if (permissions.testFlag(row.permission)) {
            mode |= row.bit;
        }
    }
    return mode;
}

// The owner id of a file this process makes: its user's, as the file system records it.
uint thisUsersOwnerId() {
    QTemporaryFile probe;
    return probe.open() ? QFileInfo(probe.fileName()).ownerId() : uint(-2);
}

}  // namespace

std::optional<FileAccess> fileAccess(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const uint owner = info.ownerId();
    const bool ownerKnown = owner != uint(-2);
    return FileAccess{info.isFile(), modeBits(info.permissions()),
                      !ownerKnown || owner == thisUsersOwnerId()};
}

#endif

#if !RELAY_USE_WINDOWS_CALLS

bool isTrustedOwner(const QString&) {
    return false;
}

#endif

}  // namespace relay::platform
