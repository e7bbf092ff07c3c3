// Who owns a secret file on Windows: only this process's user, SYSTEM and the Administrators
// make it this user's own. The other groups of the user's token (Everyone, Authenticated
// Users, Users) take in anyone, so a file one of them owns may have been written by anyone,
// and is not. Built in the Windows build alone (run under wine by scripts/test-windows.sh).
// Each row judges the owner's SID alone, which wine shows too (its token, like
// LocalSystem's, has Everyone and Authenticated Users among its groups), then gives a file
// of its own that owner through the system and reads it back. Only a real Windows, with an
// administrator's privileges, keeps any owner given: wine keeps none, and there the file's
// part of every row but this user's is skipped.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>

#include "platform/file_access.h"

namespace {

struct LocalFreed {
    void operator()(void* memory) const { ::LocalFree(memory); }
};
using LocalSid = std::unique_ptr<void, LocalFreed>;

// This process's user's SID, as text.
QString thisUsersSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    BYTE buffer[256];
    DWORD size = sizeof buffer;
    LPWSTR text = nullptr;
    QString sid;
    if (::GetTokenInformation(token, TokenUser, buffer, size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        sid = QString::fromWCharArray(text);
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return sid;
}

LocalSid sidOf(const QString& text) {
    PSID sid = nullptr;
    ::ConvertStringSidToSidW(reinterpret_cast<LPCWSTR>(text.utf16()), &sid);
    return LocalSid(sid);
}

// An administrator may give a file any owner once these are enabled; anyone else only
// themselves (a failure here shows in giveOwner()).
void enableOwnerPrivileges() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        return;
    }
    for (const wchar_t* name : {SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME}) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (::LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
            ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        }
    }
    ::CloseHandle(token);
}

// Whether the file's owner is now `owner`, as the system reads it back.
bool giveOwner(const std::wstring& path, PSID owner) {
    if (::SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                                nullptr) != ERROR_SUCCESS) {
        return false;
    }
    PSID kept = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &kept,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool same = ::EqualSid(kept, owner);
    ::LocalFree(descriptor);
    return same;
}

}  // namespace

class FileAccessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { enableOwnerPrivileges(); }

    void onlyATrustedOwnerMakesTheFileThisUsersOwn_data() {
        QTest::addColumn<QString>("owner");  // empty: this process's user
        QTest::addColumn<bool>("owned");
        QTest::newRow("this process's user") << QString() << true;
        QTest::newRow("SYSTEM") << QStringLiteral("S-1-5-18") << true;
        QTest::newRow("Administrators") << QStringLiteral("S-1-5-32-544") << true;
        QTest::newRow("Everyone") << QStringLiteral("S-1-1-0") << false;
        QTest::newRow("Authenticated Users") << QStringLiteral("S-1-5-11") << false;
        QTest::newRow("Users") << QStringLiteral("S-1-5-32-545") << false;
        QTest::newRow("another user") << QStringLiteral("S-1-5-21-1-2-3-1001") << false;
    }

    void onlyATrustedOwnerMakesTheFileThisUsersOwn() {
        QFETCH(QString, owner);
        QFETCH(bool, owned);
        if (owner.isEmpty()) {
            owner = thisUsersSid();
        }
        // The judgement alone, on the SID.
        QCOMPARE(relay::platform::isTrustedOwner(owner), owned);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("relayd.token"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("s3cr3t\n") == 7);
        file.close();
        const LocalSid sid = sidOf(owner);
        QVERIFY(sid);
        if (!giveOwner(QDir::toNativeSeparators(path).toStdWString(), sid.get())) {
            // Wine takes the owner and keeps the one it makes from the Linux file's.
            QSKIP(
                "the system did not keep that owner (wine keeps none; on Windows, run as an "
                "administrator)");
        }

        const std::optional<relay::platform::FileAccess> access = relay::platform::fileAccess(path);
        QVERIFY(access);
        QVERIFY(access->regularFile);
        QCOMPARE(access->ownedByThisUser, owned);
    }
};

QTEST_GUILESS_MAIN(FileAccessTest)
#include "file_access_test.moc"
