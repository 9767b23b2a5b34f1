// The run's holder file as a plain user meets it: a holder file this user may not open
// (another user's, or the user's own without rights) keeps the run from starting, with a
// message naming the file, instead of letting a second run go beside the first.
//
// The tests run as root in CI, and root opens every file: each case then claims the file
// in a child process that has given up root for the account "nobody".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calc/RunGuard.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestTenant.h"

namespace qav::calc {
namespace {

using ::testing::HasSubstr;

// What claiming the file gives: whether it was taken, and the refusal.
struct Claimed {
    bool taken = false;
    std::string refusal;
};

Claimed claimNow(const std::string& path)
{
    Claimed c;
    std::unique_ptr<RunHolderFile> file = RunHolderFile::claim(path, "RECHNER-B", "src_Test", c.refusal);
    c.taken = file != nullptr;
    return c;
}

// Claims the file as the user `uid` in a child process (the caller is root), handing the
// outcome back through a pipe.
Claimed claimAs(uid_t uid, gid_t gid, const std::string& path)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {false, "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string out = "setuid failed";
        if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
            const Claimed c = claimNow(path);
            out = std::string(c.taken ? "1" : "0") + c.refusal;
        }
        ssize_t written = ::write(pipeFds[1], out.data(), out.size());
        ::_exit(written == ssize_t(out.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string in;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        in.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (in.empty() || (in[0] != '0' && in[0] != '1'))
        return {false, in};
    return {in[0] == '1', in.substr(1)};
}

TEST(RunHolderFile, AFileThisUserCannotOpenIsRefusedNamingIt)
{
    test::TempDir dir;
    const std::string holder = dir.file("tenant.Lauf.lock");
    const bool root = ::geteuid() == 0;
    const struct passwd* plain = root ? ::getpwnam("nobody") : nullptr;
    if (root && !plain)
        GTEST_SKIP() << "no account \"nobody\" to run as a plain user";
    if (const std::string closed = root ? test::folderClosedToOthersAbove(dir.path()) : ""; !closed.empty())
        GTEST_SKIP() << "the user \"nobody\" may not pass " << closed << " to reach the test's folder " << dir.path();
    const uid_t uid = plain ? plain->pw_uid : ::geteuid();
    const gid_t gid = plain ? plain->pw_gid : ::getegid();
    // The plain user's tenant folder.
    ASSERT_EQ(::chown(dir.path().c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
    struct Case {
        const char* name;
        bool otherUser; // owned by root; else by the plain user
        mode_t mode;
    } cases[] = {
        {"another user's file, mode 600", true, 0600},
        {"another user's file, mode 644", true, 0644},
        {"the user's own file, mode 000", false, 0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && !root)
            continue; // only root can leave another user's file here
        { std::ofstream(holder) << ""; }
        ASSERT_EQ(::chown(holder.c_str(), c.otherUser ? 0 : uid, c.otherUser ? 0 : gid), 0);
        ASSERT_EQ(::chmod(holder.c_str(), c.mode), 0);
        const Claimed claimed = root ? claimAs(uid, gid, holder) : claimNow(holder);
        EXPECT_FALSE(claimed.taken);
        EXPECT_THAT(claimed.refusal, HasSubstr("Die Sperrdatei \"" + holder + "\" kann nicht geöffnet werden"));
        EXPECT_THAT(claimed.refusal, HasSubstr("die Berechnung wird nicht gestartet"));
        struct stat st {};
        ASSERT_EQ(::stat(holder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << "the file is left as it was";
        EXPECT_EQ(st.st_uid, c.otherUser ? 0u : uid);
        std::filesystem::remove(holder);
    }
    // The user's own file that can be opened is taken, as is one made now.
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "own file, mode 600" : "no file yet");
        if (present) {
            { std::ofstream(holder) << ""; }
            ASSERT_EQ(::chown(holder.c_str(), uid, gid), 0);
            ASSERT_EQ(::chmod(holder.c_str(), 0600), 0);
        }
        const Claimed claimed = root ? claimAs(uid, gid, holder) : claimNow(holder);
        EXPECT_TRUE(claimed.taken) << claimed.refusal;
        EXPECT_EQ(claimed.refusal, "");
        std::filesystem::remove(holder);
    }
}

} // namespace
} // namespace qav::calc
