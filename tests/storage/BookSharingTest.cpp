// Book files in shared folders: a new book gets the permissions its folder implies, and a file
// this user may not use is refused naming what is missing and whose the file is.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "StorageTestSupport.h"
#include "storage/BookSchema.h"
#include "storage/file/FileCheck.h"

namespace qv {
namespace {

using test::TempDir;

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(BookSharing, ANewBookGetsThePermissionsItsFolderImplies) {
    struct Case {
        mode_t folder;
        mode_t umask;
        FileSharing sharing;
        mode_t file;
    } cases[] = {
        {0700, 022, FileSharing::FolderGroup, 0600},   // a private folder
        {0755, 002, FileSharing::FolderGroup, 0600},   // readable by all, shared with no group
        {0770, 002, FileSharing::FolderGroup, 0660},   // group-writable
        {02770, 002, FileSharing::FolderGroup, 0660},  // the office folder: setgid
        {02750, 002, FileSharing::FolderGroup, 0660},  // setgid alone
        {02770, 022, FileSharing::FolderGroup, 0640},  // the umask takes bits away ...
        {02770, 077, FileSharing::FolderGroup, 0600},
        {02777, 000, FileSharing::FolderGroup, 0660},  // ... and others never get any
        {02770, 002, FileSharing::Private, 0600},      // SYSTEM.ADM
        {0777, 000, FileSharing::Private, 0600},
    };
    TempDir dir;
    int n = 0;
    for (const auto& k : cases) {
        const std::string folder = dir.File("f" + std::to_string(++n));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), k.folder), 0);
        const std::string path = folder + "/Buch.MDB";
        const mode_t old = ::umask(k.umask);
        if (k.sharing == FileSharing::FolderGroup) {
            CreateBookFile(path, "pw");  // created, then written again encrypted
        } else {
            Database::CreateDatabase(path, DatabaseLocale, k.sharing)->CloseDatabase();
        }
        ::umask(old);
        EXPECT_EQ(ModeOf(path), k.file)
            << std::oct << "folder " << k.folder << " umask " << k.umask;
    }
}

std::string UserName(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    return pw ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* gr = getgrgid(gid);
    return gr ? gr->gr_name : std::to_string(gid);
}

// Runs the checks as a user who owns none of the test's files: as root (who may read and write
// everything) in a child process as the user nobody, else here. The child's failures fail the
// test.
void AsAnotherUser(const std::function<void()>& checks) {
    if (::geteuid() != 0) {
        checks();
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
            ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
            ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
            ::_exit(3);
        checks();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the checks as the user nobody failed (status " << status << ")";
}

// The refusals as a user who owns none of the files (root's files, seen by nobody), or, run
// by another user, as the owner of files without the bits.
void CheckRefusals(const TempDir& dir, uid_t owner, gid_t group) {
    const std::string whose = " Sie gehört dem Benutzer \"" + UserName(owner) +
                              "\" und der Gruppe \"" + GroupName(group) + "\".";
    const std::string unreadable = dir.File("fremd.MDB");
    const std::string readOnly = dir.File("lesen.MDB");
    const std::string usable = dir.File("frei.MDB");
    const std::string hidden = dir.File("privat/geheim.MDB");
    EXPECT_EQ(AccessProblem(unreadable, false).value_or("<none>"),
              "Sie dürfen die Datei \"" + unreadable + "\" nicht lesen." + whose);
    EXPECT_EQ(AccessProblem(unreadable, true).value_or("<none>"),
              "Sie dürfen die Datei \"" + unreadable + "\" nicht lesen." + whose);
    EXPECT_EQ(AccessProblem(readOnly, false), std::nullopt);
    EXPECT_EQ(AccessProblem(readOnly, true).value_or("<none>"),
              "Sie dürfen die Datei \"" + readOnly + "\" nicht ändern." + whose);
    EXPECT_EQ(AccessProblem(usable, true), std::nullopt);
    EXPECT_EQ(AccessProblem(dir.File("fehlt.MDB"), true), std::nullopt);
    // A folder that may not be searched hides owner and group as well.
    EXPECT_EQ(AccessProblem(hidden, false).value_or("<none>"),
              "Sie dürfen die Datei \"" + hidden + "\" nicht lesen.");
    // The checked open says the same before anything is opened.
    try {
        RequireDatabaseFile(hidden);
        ADD_FAILURE() << "opened " << hidden;
    } catch (const EngineError& e) {
        EXPECT_EQ(e.Description(), "Sie dürfen die Datei \"" + hidden + "\" nicht lesen.");
    }
}

TEST(BookSharing, ARefusalNamesWhatIsMissingAndWhoseTheFileIs) {
    TempDir dir;
    const bool root = ::geteuid() == 0;
    // As root the files are root's and nobody looks at them; else the owner lacks the bits.
    const mode_t unreadable = root ? 0600 : 0000, readOnly = root ? 0644 : 0400,
                 usable = root ? 0666 : 0600;
    for (const auto& [name, mode] :
         {std::pair{"fremd.MDB", unreadable}, {"lesen.MDB", readOnly}, {"frei.MDB", usable}}) {
        std::ofstream(dir.File(name)) << "x";
        ASSERT_EQ(::chmod(dir.File(name).c_str(), mode), 0);
    }
    ASSERT_EQ(::mkdir(dir.File("privat").c_str(), 0700), 0);
    std::ofstream(dir.File("privat/geheim.MDB")) << "x";
    ASSERT_EQ(::chmod(dir.File("privat").c_str(), root ? 0700 : 0000), 0);
    ASSERT_EQ(::chmod(dir.Dir().c_str(), 0755), 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("fremd.MDB").c_str(), &st), 0);
    AsAnotherUser([&] { CheckRefusals(dir, st.st_uid, st.st_gid); });
    ::chmod(dir.File("privat").c_str(), 0700);
}

// A book this user may change in a folder where he may not create files: the open works, a
// write fails for want of the journal, and the message names the book and the folder rather
// than the table being written. Nothing is stored.
void CheckWriteInClosedFolder(const std::string& book, const std::string& folder) {
    auto db = Database::OpenDatabase(book, "pw");
    try {
        db->ExecuteSql("INSERT INTO Users (Name, Password, Level) VALUES ('neu', '', 3)");
        ADD_FAILURE() << "stored in " << book;
    } catch (const EngineError& e) {
        EXPECT_EQ(e.Description(),
                  "Die Datei \"" + book + "\" kann nicht geändert werden: Sie dürfen im Ordner \"" +
                      folder +
                      "\" keine Dateien anlegen, und beim Speichern braucht die Datenbank dort "
                      "eine Hilfsdatei.");
    }
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Users WHERE Name = 'neu'"), 0);
}

TEST(BookSharing, AWriteThatNeedsTheFolderNamesBookAndFolder) {
    TempDir dir;
    const std::string folder = dir.File("buero");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string book = folder + "/Buch.MDB";
    CreateBookFile(book, "pw");
    ASSERT_EQ(::chmod(book.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.Dir().c_str(), 0755), 0);
    AsAnotherUser([&] { CheckWriteInClosedFolder(book, folder); });
    ::chmod(folder.c_str(), 0700);
}

}  // namespace
}  // namespace qv
