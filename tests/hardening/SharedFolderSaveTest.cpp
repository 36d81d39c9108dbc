// Saving in folders that several users share, each case run by root and by nobody (uid 65534,
// in a forked child) on real folders: links planted by someone else, files the saver may not
// write, files that belong to someone else (group-writable, in read-only or foreign sticky
// folders, with ACLs or hard links), names near the length limit and the file-size limit.
// After each the files involved are exactly as the case says, down to inode, owner, group,
// mode and ACL, and nothing is left beside them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "TempDir.h"
#include "Users.h"
#include "iconkit/qzIcon.h"
#include "platform/system/Exceptions.h"
#include "platform/system/FileStream.h"

using platform::TFileStream;
using platform::WriteRoad;
using testing_support::OtherGid;
using testing_support::OtherUid;
using testing_support::readFile;
using testing_support::runAs;
using testing_support::SharedGid;
using testing_support::TempDir;
using testing_support::User;
using testing_support::writeFile;

namespace {

// Gives a complete 32 by 32 icon file as bytes. The colour and mask arrays each get 32 * 32 = 1024
// entries, to agree with the width and height set just before.
std::string iconBytes(platform::TColor colour) {
    platform::IconImage im;
    im.width = 32;
    im.height = 32;
    im.colour.assign(32 * 32, colour);
    im.mask.assign(32 * 32, 0);
    platform::TMemoryStream stream;
    qzIcon::TqzIcon().WriteIconStream(stream, platform::TIcon(std::move(im)), false);
    return stream.Data();
}

// Built on first use and then kept. A forked child that is the first to call it builds its own
// copy, and the parent builds another for its checks, so the comparisons rely on iconBytes giving
// the same bytes every time.
const std::string& newContent() {
    static const std::string bytes = iconBytes(0x00336699);
    return bytes;
}
// Plain text of 48 bytes rather than an icon, so it cannot be mistaken for newContent(). The
// file-size test also needs it to be shorter than its limit of 100.
const std::string oldContent = "the old content, which a refused save must leave";

// What a saving child reports.
enum Outcome {
    // saveAndReport adds the stream's road to this value, so these three names hold only while
    // WriteRoad numbers Create, Replace and InPlace 0, 1 and 2. A change of order there must be
    // followed here.
    Created = 10,  // the road taken, 10 + WriteRoad
    Replaced = 11,
    InPlace = 12,
    CreateRefused = 20,  // "Cannot create file <path>"
    WriteRefused = 21,   // "Cannot write file <path>"
    WrongMessage = 22,
    OtherError = 23,
};

// Takes an int, not an Outcome, because runAs can give back numbers outside the enum. Those get
// the default text, and so do the 95 and 96 of the file-size test, so read the number that
// EXPECT_EQ prints as well.
const char* outcomeName(int code) {
    switch (code) {
        case Created: return "created";
        case Replaced: return "replaced";
        case InPlace: return "written in place";
        case CreateRefused: return "Cannot create file";
        case WriteRefused: return "Cannot write file";
        case WrongMessage: return "a wrong message";
        case OtherError: return "another error";
        default: return "a crash or a failed switch of user";
    }
}

// Runs a whole save (open, write, commit) and turns its result into a number that a child can hand
// to its parent. An exception may come from any of the three steps, and its type decides which
// refusal is reported.
int saveAndReport(const std::string& path, const std::string& bytes = newContent()) {
    try {
        TFileStream stream(path, platform::fmCreate);
        stream.Write(bytes.data(), bytes.size());
        stream.Commit();
        return Created + int(stream.Road());
    } catch (const platform::EFCreateError& e) {
        // The whole text is compared with the path as the caller gave it. A save through a link
        // that named the link's target in its message would therefore count as WrongMessage.
        return std::string(e.what()) == "Cannot create file " + path ? CreateRefused : WrongMessage;
    } catch (const platform::EWriteError& e) {
        return std::string(e.what()) == "Cannot write file " + path ? WriteRefused : WrongMessage;
    } catch (...) {
        return OtherError;
    }
}

// Gives the raw access ACL, or an empty string if the read fails, which includes a file that has
// no ACL. With a 4-byte header and 8 bytes an entry, 256 bytes hold up to 31 entries; a longer ACL
// would also read as empty. The ACLs made here take 4 + 5 * 8 = 44 bytes.
std::string aclOf(const std::string& path) {
    std::string value(256, '\0');
    const ssize_t n = lgetxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size());
    if (n < 0) return {};
    // Cut to the length read, or the zero bytes of the buffer would count as part of the ACL.
    value.resize(size_t(n));
    return value;
}

// An access ACL in the kernel's xattr form: the owner, group and others from `mode`, plus one
// named user with `perm`, and the mask that lets that user's entry count.
std::string aclWithUser(mode_t mode, uid_t user, unsigned perm) {
    std::string acl;
    // Numbers are stored low byte first whatever the machine, so put32(2) appends 02 00 00 00.
    auto put16 = [&](unsigned v) { acl += char(v & 0xFF), acl += char(v >> 8); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    auto entry = [&](unsigned tag, unsigned p, uint32_t id) { put16(tag), put16(p), put32(id); };
    put32(2);
    // The kernel wants the entries in this order of tags and refuses an ACL that is out of order.
    // An entry that names no particular user carries 0xFFFFFFFF as its id.
    entry(0x01, (mode >> 6) & 7, 0xFFFFFFFF);           // owner
    entry(0x02, perm, user);                            // the named user
    entry(0x04, (mode >> 3) & 7, 0xFFFFFFFF);           // owning group
    // The mask caps the named user's entry, so it must include `perm`. For mode 0640 and perm 6 it
    // is 4 | 6 = 6. With a mask present, stat shows the mask as the group bits, so that file then
    // reads as 0660; stateOf runs after the scene is built and records this mode as the one to
    // keep.
    entry(0x10, ((mode >> 3) & 7) | perm, 0xFFFFFFFF);  // mask
    entry(0x20, mode & 7, 0xFFFFFFFF);                  // others
    return acl;
}

// False tells the case to set Scene::skip. Call it after the file's chmod, because a later chmod
// would change the mask.
bool setAcl(const std::string& path, const std::string& acl) {
    return setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

// The default values describe a path with nothing there, which is what stateOf returns when lstat
// fails.
struct FileState {
    bool exists = false;
    bool link = false;
    std::string linkTarget;
    ino_t ino = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    nlink_t nlink = 0;
    std::string content;
    std::string acl;
};

// Looks at the path itself and does not follow a link. A planted link is thus recorded with its
// own inode and owner, and the file it aims at has to be watched under its own path.
FileState stateOf(const std::string& path) {
    FileState s;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.link = S_ISLNK(st.st_mode);
    s.ino = st.st_ino;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    // Keeps the set-id and sticky bits along with the permissions and drops the file type.
    s.mode = st.st_mode & 07777;
    s.nlink = st.st_nlink;
    if (s.link) {
        std::error_code ec;
        s.linkTarget = std::filesystem::read_symlink(path, ec).string();
    } else if (S_ISREG(st.st_mode)) {
        // Read for regular files only, so a link's record has empty content and no ACL instead of
        // those of its target.
        s.content = readFile(path);
        s.acl = aclOf(path);
    }
    return s;
}

// What a watched path must be after the save.
enum class After {
    Kept,     // exactly as before: content, inode, owner, group, mode, ACL, links
    Written,  // the new content in the same inode, with the same owner, group, mode, ACL, links
    Swapped,  // the new content in a new inode, with the same owner, group, mode and ACL
    NewFile,  // a new file of the saver's with the new content and mode 0644 (umask 022)
    Absent,   // still nothing there
};

// One path to compare before and after the save. It need not exist beforehand: Absent and NewFile
// are for paths where nothing was.
struct Watch {
    std::string path;
    After after;
};

// What a case hands to the test: the save to make, what to compare afterwards and the outcome to
// expect. The cases fill it by position, so the order of the fields matters.
struct Scene {
    std::string target;                // the path saved to
    // Their names are listed before and after the save, so a leftover temporary file shows up even
    // though no Watch mentions it.
    std::vector<std::string> folders;  // folders that must hold nothing new
    std::vector<Watch> watch;
    int expected = 0;   // the child's outcome
    bool skip = false;  // this file system cannot make the scene (no ACLs)
};

// Folders of the scenes, all under one base that everyone may enter.
struct Place {
    std::string base;
    // Makes a folder with exactly this mode. The mode given to mkdir would be cut by the umask, so
    // the chmod at the end sets it, which modes such as 01777 and 02770 need. A failure is
    // recorded but does not stop the build, and the path is returned either way.
    std::string make(const std::string& name, mode_t mode, uid_t uid, gid_t gid) const {
        const std::string path = base + "/" + name;
        if (mkdir(path.c_str(), 0700) != 0 || chown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0)
            ADD_FAILURE() << "cannot make " << path;
        return path;
    }
    // Writes the content first and sets the owner and mode afterwards, so that even a 0444 file
    // gets its content before it becomes read-only.
    std::string file(const std::string& path, uid_t uid, gid_t gid, mode_t mode,
                     const std::string& content = oldContent) const {
        writeFile(path, content);
        if (chown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0) ADD_FAILURE() << path;
        return path;
    }
    // Makes a link at `at` that points to `to`, which need not exist. lchown changes the link
    // itself and not its target, since the owner of the link is what the cases turn on. The uid
    // serves as its group too.
    void link(const std::string& to, const std::string& at, uid_t uid) const {
        if (symlink(to.c_str(), at.c_str()) != 0 || lchown(at.c_str(), uid, uid) != 0) ADD_FAILURE() << at;
    }
};

// `build` is a plain function pointer, so the lambdas in the table cannot capture anything and get
// all they need from the place and the saver. The name also becomes the test's name.
struct SaveCase {
    const char* name;
    // Builds the scene for this saver.
    Scene (*build)(const Place& place, const User& saver);
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is printed by its name
// and not as the bytes of the struct.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

bool isRoot(const User& u) { return u.uid == 0; }

// A folder of the saver's own, outside the shared ones, for the files that planted links aim at.
std::string homeOf(const Place& p, const User& saver) { return p.make("home", 0755, saver.uid, saver.gid); }

// Where the two savers differ, it is because root passes the permission checks and can give a new
// file any owner and group. Root can then replace a file that nobody has to write in place or is
// refused.
const SaveCase cases[] = {
    // Links.
    {"a link another user planted in a sticky folder that everyone may write",
     [](const Place& p, const User& saver) {
         // The victim belongs to the saver, who could write it directly, so the refusal comes from
         // the link alone: it lies in a sticky folder that everyone may write, and its owner is
         // neither the saver nor the folder's owner. Root is refused too.
         const std::string shared = p.make("tmp", 01777, 0, 0), home = homeOf(p, saver);
         const std::string victim = p.file(home + "/victim.ico", saver.uid, saver.gid, 0644);
         p.link(victim, shared + "/x.ico", OtherUid);
         return Scene{shared + "/x.ico",
                      {shared, home},
                      {{shared + "/x.ico", After::Kept}, {victim, After::Kept}},
                      CreateRefused};
     }},
    {"a link another user planted there, to a file that does not exist yet",
     [](const Place& p, const User& saver) {
         // The link dangles. Following it would create new.ico in the saver's own folder, so that
         // path is watched as Absent.
         const std::string shared = p.make("tmp", 01777, 0, 0), home = homeOf(p, saver);
         p.link(home + "/new.ico", shared + "/x.ico", OtherUid);
         return Scene{shared + "/x.ico", {shared, home}, {{home + "/new.ico", After::Absent}}, CreateRefused};
     }},
    {"a link another user planted there, to a folder on the way",
     [](const Place& p, const User& saver) {
         // Here the link is a folder in the middle of the path: shared/d leads to home, so
         // shared/d/x.ico would reach the victim. Looking at the last part of the path alone would
         // miss it.
         const std::string shared = p.make("tmp", 01777, 0, 0), home = homeOf(p, saver);
         const std::string victim = p.file(home + "/x.ico", saver.uid, saver.gid, 0644);
         p.link(home, shared + "/d", OtherUid);
         return Scene{shared + "/d/x.ico", {shared, home}, {{victim, After::Kept}}, CreateRefused};
     }},
    {"a link of the saver's own in a sticky folder that everyone may write is followed",
     [](const Place& p, const User& saver) {
         const std::string shared = p.make("tmp", 01777, 0, 0), home = homeOf(p, saver);
         // The new file must land beside the victim and take its place there; put at the link's
         // path, it would replace the link, which is watched as Kept. Mode 0640 differs from the
         // usual 0644, so a mode that was not carried over would show.
         const std::string victim = p.file(home + "/own.ico", saver.uid, saver.gid, 0640);
         p.link(victim, shared + "/x.ico", saver.uid);
         return Scene{
             shared + "/x.ico", {shared, home}, {{shared + "/x.ico", After::Kept}, {victim, After::Swapped}}, Replaced};
     }},
    {"a link of the sticky folder's owner is followed",
     [](const Place& p, const User& saver) {
         // The link's owner and the folder's owner are the same user here, and that is enough for
         // the link to be followed even though the saver is someone else.
         const std::string shared = p.make("tmp", 01777, OtherUid, OtherUid), home = homeOf(p, saver);
         const std::string victim = p.file(home + "/own.ico", saver.uid, saver.gid, 0644);
         p.link(victim, shared + "/x.ico", OtherUid);
         return Scene{shared + "/x.ico", {shared, home}, {{victim, After::Swapped}}, Replaced};
     }},
    {"a link another user made in a folder everyone may write but that is not sticky is followed",
     [](const Place& p, const User& saver) {
         const std::string open = p.make("open", 0777, 0, 0), home = homeOf(p, saver);
         const std::string victim = p.file(home + "/own.ico", saver.uid, saver.gid, 0644);
         p.link(victim, open + "/x.ico", OtherUid);
         return Scene{open + "/x.ico", {open, home}, {{victim, After::Swapped}}, Replaced};
     }},
    // Files the saver cannot write.
    {"a file of root's with mode 0644 in a folder everyone may write",
     [](const Place& p, const User& saver) {
         // The folder would let nobody rename a new file over this one. The save has to be refused
         // because the file itself gives no write permission, not because the folder stands in the
         // way.
         const std::string open = p.make("open", 0777, 0, 0);
         const std::string f = p.file(open + "/x.ico", 0, 0, 0644);
         return Scene{
             f, {open}, {{f, isRoot(saver) ? After::Swapped : After::Kept}}, isRoot(saver) ? Replaced : CreateRefused};
     }},
    {"the saver's own file with mode 0464 (only its group may write)",
     [](const Place& p, const User& saver) {
         // The owner is checked against the owner bits alone, here 4, so belonging to the group
         // does not help. Root passes these checks, and since one write bit is set the file does
         // not count as read-only.
         const std::string home = homeOf(p, saver);
         const std::string f = p.file(home + "/x.ico", saver.uid, saver.gid, 0464);
         return Scene{
             f, {home}, {{f, isRoot(saver) ? After::Swapped : After::Kept}}, isRoot(saver) ? Replaced : CreateRefused};
     }},
    {"a file without any write bit, whoever saves",
     [](const Place& p, const User& saver) {
         // Root's power to write the file anyway must not be used: a mode with no write bit at all
         // refuses both savers.
         const std::string home = homeOf(p, saver);
         const std::string f = p.file(home + "/x.ico", saver.uid, saver.gid, 0444);
         return Scene{f, {home}, {{f, After::Kept}}, CreateRefused};
     }},
    {"a new file in a folder the saver cannot write",
     [](const Place& p, const User& saver) {
         const std::string locked = p.make("locked", 0755, OtherUid, OtherUid);
         return Scene{locked + "/x.ico",
                      {locked},
                      {{locked + "/x.ico", isRoot(saver) ? After::NewFile : After::Absent}},
                      isRoot(saver) ? Created : CreateRefused};
     }},
    // Files of someone else's, and files the saver could replace only by changing them.
    {"a group-writable file of another user in a shared group folder",
     [](const Place& p, const User& saver) {
         // Others have no access, so nobody's right to write comes from SharedGid. A replacement
         // would belong to nobody, who cannot give it back to OtherUid, so the bytes go into the
         // existing file.
         const std::string shared = p.make("team", 02770, 0, SharedGid);
         const std::string f = p.file(shared + "/x.ico", OtherUid, SharedGid, 0660);
         return Scene{
             f, {shared}, {{f, isRoot(saver) ? After::Swapped : After::Written}}, isRoot(saver) ? Replaced : InPlace};
     }},
    {"a writable file in a read-only folder",
     [](const Place& p, const User& saver) {
         // Nobody cannot make a new file in its own 0555 folder, nor rename one there, so writing
         // into the old file is what remains.
         const std::string ro = p.make("ro", 0555, saver.uid, saver.gid);
         const std::string f = p.file(ro + "/x.ico", saver.uid, saver.gid, 0644);
         // Root may write any folder, so it replaces the file as usual.
         return Scene{
             f, {ro}, {{f, isRoot(saver) ? After::Swapped : After::Written}}, isRoot(saver) ? Replaced : InPlace};
     }},
    {"a writable file of another user in a sticky folder of a third",
     [](const Place& p, const User& saver) {
         // The sticky bit stops nobody from replacing a file when it owns neither the file nor the
         // folder, but mode 0666 still lets it write the content.
         const std::string sticky = p.make("sticky", 01777, OtherUid + 10, OtherUid + 10);
         const std::string f = p.file(sticky + "/x.ico", OtherUid, OtherUid, 0666);
         return Scene{
             f, {sticky}, {{f, isRoot(saver) ? After::Swapped : After::Written}}, isRoot(saver) ? Replaced : InPlace};
     }},
    {"a file of another user whose ACL lets the saver write it",
     [](const Place& p, const User& saver) {
         const std::string open = p.make("open", 0777, 0, 0);
         const std::string f = p.file(open + "/x.ico", OtherUid, OtherUid, 0640);
         Scene s{f, {open}, {{f, isRoot(saver) ? After::Swapped : After::Written}}, isRoot(saver) ? Replaced : InPlace};
         // Mode 0640 gives nobody nothing on a file of OtherUid's, so the entry with 6 is its
         // whole right to write. The test is skipped where the ACL cannot be set, as nobody would
         // then be refused.
         s.skip = !setAcl(f, aclWithUser(0640, saver.uid, 6));
         return s;
     }},
    {"the saver's own file with an ACL for another user",
     [](const Place& p, const User& saver) {
         const std::string home = homeOf(p, saver);
         const std::string f = p.file(home + "/x.ico", saver.uid, saver.gid, 0640);
         Scene s{f, {home}, {{f, After::Swapped}}, Replaced};
         // The saver can replace this file, but the new one must carry the entry for OtherUid; the
         // comparison of ACLs after the save checks that.
         s.skip = !setAcl(f, aclWithUser(0640, OtherUid, 4));
         return s;
     }},
    {"the saver's own file with a second hard link",
     [](const Place& p, const User& saver) {
         const std::string home = homeOf(p, saver);
         const std::string f = p.file(home + "/x.ico", saver.uid, saver.gid, 0644);
         // A rename over x.ico would leave y.ico with the old bytes and split the pair. This holds
         // for root as well, so both savers must write in place and both names must show the new
         // content.
         if (link(f.c_str(), (home + "/y.ico").c_str()) != 0) ADD_FAILURE() << "link";
         return Scene{f, {home}, {{f, After::Written}, {home + "/y.ico", After::Written}}, InPlace};
     }},
    {"the saver's own file in a group the saver is not in",
     [](const Place& p, const User& saver) {
         // An owner who is not root can give a file only to groups it belongs to. A replacement
         // made by nobody would lose OtherGid, so the file is written in place.
         const std::string home = homeOf(p, saver);
         const std::string f = p.file(home + "/x.ico", saver.uid, OtherGid, 0664);
         return Scene{
             f, {home}, {{f, isRoot(saver) ? After::Swapped : After::Written}}, isRoot(saver) ? Replaced : InPlace};
     }},
    {"a hard link another user planted in a sticky folder that everyone may write",
     [](const Place& p, const User& saver) {
         const std::string shared = p.make("tmp", 01777, 0, 0), away = p.make("away", 0755, OtherUid, OtherUid);
         const std::string victim = p.file(away + "/victim.ico", OtherUid + 1, OtherUid + 1, 0666);
         // x.ico is now a second name for a file of a stranger's with mode 0666, which the saver
         // could write. Unlike the 0666 file in the third user's sticky folder, this one has two
         // links, and the save is refused for root too.
         if (link(victim.c_str(), (shared + "/x.ico").c_str()) != 0) ADD_FAILURE() << "link";
         (void)saver;
         return Scene{shared + "/x.ico", {shared, away}, {{victim, After::Kept}}, CreateRefused};
     }},
};

class SharedFolderSave : public testing::TestWithParam<SaveCase> {};

// For each saver it builds the scene in a fresh folder, records the watched paths and the folder
// listings, saves in a child as that user, and compares from the parent. The records must be taken
// after the build and before the child runs.
TEST_P(SharedFolderSave, EachUserGetsWhatTheCaseSaysAndNothingElseChanges) {
    if (!testing_support::canSwitchUsers()) GTEST_SKIP() << "needs root to run as two users";
    for (const User& saver : testing_support::bothUsers()) {
        SCOPED_TRACE(saver.name);
        TempDir dir;
        // Nobody has to pass through this folder to reach the scene, so it needs search permission
        // for others.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const Place place{dir.path()};
        const Scene scene = GetParam().build(place, saver);
        // The skip leaves the whole test, so the other saver's turn is not run either.
        if (scene.skip) GTEST_SKIP() << "this file system keeps no ACLs";
        std::map<std::string, FileState> before;
        for (const Watch& w : scene.watch) before[w.path] = stateOf(w.path);
        std::map<std::string, std::set<std::string>> namesBefore;
        // A set, because directory_iterator gives the names in no fixed order.
        auto names = [](const std::string& folder) {
            std::set<std::string> found;
            for (const auto& e : std::filesystem::directory_iterator(folder))
                found.insert(e.path().filename().string());
            return found;
        };
        for (const std::string& f : scene.folders) namesBefore[f] = names(f);

        const int outcome = runAs(saver, [&] { return saveAndReport(scene.target); });
        EXPECT_EQ(outcome, scene.expected) << "got " << outcomeName(outcome) << ", not " << outcomeName(scene.expected);

        for (const Watch& w : scene.watch) {
            SCOPED_TRACE(w.path);
            const FileState& was = before[w.path];
            const FileState now = stateOf(w.path);
            switch (w.after) {
                case After::Kept:
                    EXPECT_EQ(now.exists, was.exists);
                    EXPECT_EQ(now.link, was.link);
                    EXPECT_EQ(now.linkTarget, was.linkTarget);
                    EXPECT_EQ(now.ino, was.ino);
                    EXPECT_EQ(now.content, was.content);
                    break;
                case After::Written:
                case After::Swapped:
                    // Both need the new bytes; the inode tells them apart. The new file has to
                    // exist while the old one still holds its inode number, so a swap cannot show
                    // the old number again by reuse.
                    EXPECT_EQ(now.content, newContent());
                    if (w.after == After::Written)
                        EXPECT_EQ(now.ino, was.ino) << "written into the same file";
                    else
                        EXPECT_NE(now.ino, was.ino) << "a new file took its place";
                    // For the file with a second hard link this is 2 before and after, so the pair
                    // is still one file.
                    EXPECT_EQ(now.nlink, was.nlink);
                    break;
                case After::NewFile:
                    EXPECT_EQ(now.content, newContent());
                    EXPECT_EQ(now.uid, saver.uid);
                    // What a creation mode of 0666 leaves under umask 022: 0666 & ~022 = 0644.
                    EXPECT_EQ(now.mode, 0644u);
                    break;
                case After::Absent: EXPECT_FALSE(now.exists); break;
            }
            // NewFile and Absent are left out because their record from before is empty and has no
            // owner or mode to compare with.
            if (w.after == After::Kept || w.after == After::Written || w.after == After::Swapped) {
                EXPECT_EQ(now.uid, was.uid) << "owner";
                EXPECT_EQ(now.gid, was.gid) << "group";
                EXPECT_EQ(now.mode, was.mode) << std::oct << "mode " << now.mode << " was " << was.mode;
                EXPECT_EQ(now.acl, was.acl) << "ACL";
            }
        }
        for (const std::string& f : scene.folders) {
            // A NewFile path is the one name a save may add, and only to the folder it lies in.
            // The folders and paths are compared as text, so a case must spell both the same way.
            std::set<std::string> expected = namesBefore[f];
            for (const Watch& w : scene.watch)
                if (w.after == After::NewFile && std::filesystem::path(w.path).parent_path() == f)
                    expected.insert(std::filesystem::path(w.path).filename().string());
            EXPECT_EQ(names(f), expected) << f << ": nothing new beside the files of the case";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedFolderSave, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                             // GoogleTest accepts letters, digits and underscores here, so every
                             // other character becomes an underscore. Two cases whose names differ
                             // only in spaces or punctuation would get the same test name, which
                             // is not allowed.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Uses the stream's own test for temporary names, so it finds leftovers for any target in the
// folder.
std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (TFileStream::IsTemporaryName(name)) found.push_back(name);
    }
    return found;
}

}  // namespace

// Names up to the file system's limit save, new and over an existing file, with and without
// O_TMPFILE (a hidden temporary name is then cut to fit); one byte more is the kernel's refusal.
TEST(SharedFolderSave, NamesUpToTheLengthLimitSaveOnEveryRoad) {
    if (!testing_support::canSwitchUsers()) GTEST_SKIP() << "needs root to run as two users";
    for (const User& saver : testing_support::bothUsers()) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(saver.name) + (named ? ", named temporaries" : ", O_TMPFILE"));
            TempDir dir;
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            const std::string home = Place{dir.path()}.make("home", 0755, saver.uid, saver.gid);
            // The last of these is the usual limit of 255 bytes for a name. A temporary name adds
            // a dot, a 9-byte mark and 16 digits, which leaves 255 - 26 = 229 bytes for the
            // target's name, so all four lengths are too long to fit whole.
            for (const size_t length : {size_t(230), size_t(240), size_t(254), size_t(255)}) {
                // A name of `length` bytes that ends in ".ico", with a two-byte character where a
                // cut would fall.
                std::string name = std::string(length - 4, 'n') + ".ico";
                // The two bytes replace two n's, so the length stays the same. They sit at 228 and
                // 229, and a cut after 229 bytes would fall between them. At length 234 there are
                // 230 n's, just enough to hold them; at 230 they would overwrite part of ".ico".
                if (length >= 234) name.replace(228, 2, "\xc3\xa9");
                ASSERT_EQ(name.size(), length);
                const std::string path = home + "/" + name;
                // The switch is set inside the child, so it ends with that process and the
                // parent's streams are not affected.
                const int created = runAs(saver, [&] {
                    TFileStream::UseNamedTemporaries(named);
                    return saveAndReport(path, oldContent);
                });
                EXPECT_EQ(created, Created) << length << " bytes: " << outcomeName(created);
                const int replaced = runAs(saver, [&] {
                    TFileStream::UseNamedTemporaries(named);
                    return saveAndReport(path);
                });
                EXPECT_EQ(replaced, Replaced) << length << " bytes: " << outcomeName(replaced);
                EXPECT_EQ(readFile(path), newContent()) << length;
            }
            // 252 + 4 = 256 bytes, one over the limit.
            const std::string tooLong = home + "/" + std::string(252, 'n') + ".ico";
            EXPECT_EQ(runAs(saver, [&] { return saveAndReport(tooLong); }), CreateRefused);
            EXPECT_EQ(temporariesIn(home), std::vector<std::string>{});
            // One file for each of the four lengths: the second save replaced the first, and the
            // name that was too long added nothing.
            EXPECT_EQ(testing_support::entryCount(home), 4u);
        }
    }
}

// Under a file-size limit (ulimit -f) the process is not killed by SIGXFSZ: each road reports
// "Cannot write file", keeps the old content and leaves nothing beside it. The child sets no
// signal disposition of its own.
TEST(SharedFolderSave, AFileSizeLimitGivesCannotWriteFileOnEveryRoadForEachUser) {
    if (!testing_support::canSwitchUsers()) GTEST_SKIP() << "needs root to run as two users";
    for (const User& saver : testing_support::bothUsers()) {
        SCOPED_TRACE(saver.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const Place place{dir.path()};
        const std::string home = place.make("home", 0755, saver.uid, saver.gid);
        const std::string own = place.file(home + "/own.ico", saver.uid, saver.gid, 0644);
        const std::string linked = place.file(home + "/linked.ico", saver.uid, saver.gid, 0644);
        // The second name is what puts linked.ico on the in-place road, while own.ico, with one
        // link, is replaced.
        ASSERT_EQ(link(linked.c_str(), (home + "/second-name.ico").c_str()), 0);
        struct Row {
            std::string path;
            WriteRoad road;
            bool existed;
        };
        for (const Row& row : {Row{home + "/new.ico", WriteRoad::Create, false}, Row{own, WriteRoad::Replace, true},
                               Row{linked, WriteRoad::InPlace, true}}) {
            const int code = runAs(saver, [&] {
                // 100 bytes is more than the 48 of the old content and must be less than the new.
                // The in-place save therefore gets past the end of the old bytes before it fails,
                // and still has to leave the old content there.
                const rlimit limit{100, 100};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 96;
                try {
                    TFileStream stream(row.path, platform::fmCreate);
                    // The road is already settled when the stream is open. Checking it before the
                    // write makes sure each row fails on the road it is meant to test.
                    if (stream.Road() != row.road) return 95;
                    stream.Write(newContent().data(), newContent().size());
                    stream.Commit();
                    // The casts to int are needed because a lambda without a declared return type
                    // must return the same type from every return statement.
                    return int(Created + int(stream.Road()));
                } catch (const platform::EWriteError& e) {
                    return std::string(e.what()) == "Cannot write file " + row.path ? int(WriteRefused)
                                                                                    : int(WrongMessage);
                } catch (...) {
                    // A refusal to create also ends here, so it cannot pass for the write error
                    // that is expected.
                    return int(OtherError);
                }
            });
            // 153 is 128 + 25, the number of SIGXFSZ on common Linux platforms, and would mean
            // that the signal had killed the child.
            EXPECT_EQ(code, WriteRefused) << row.path << ": " << outcomeName(code) << " (153 is SIGXFSZ)";
            if (row.existed)
                EXPECT_EQ(readFile(row.path), oldContent) << row.path;
            else
                EXPECT_FALSE(std::filesystem::exists(row.path));
        }
        EXPECT_EQ(temporariesIn(home), std::vector<std::string>{});
        // own.ico, linked.ico and second-name.ico; new.ico must not have appeared.
        EXPECT_EQ(testing_support::entryCount(home), 3u);
    }
}

// The check that lets a batch leave a file that already holds its bytes reads through a link
// only where a save would write through it.
TEST(SharedFolderSave, TheSameBytesCheckDoesNotReadThroughAPlantedLink) {
    if (!testing_support::canSwitchUsers()) GTEST_SKIP() << "needs root to run as two users";
    for (const User& saver : testing_support::bothUsers()) {
        SCOPED_TRACE(saver.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const Place place{dir.path()};
        const std::string shared = place.make("tmp", 01777, 0, 0),
                          home = place.make("home", 0755, saver.uid, saver.gid);
        // The file holds the new content from the start, so a "no" for a link to it can come only
        // from the link and not from different bytes.
        const std::string file = place.file(home + "/x.ico", saver.uid, saver.gid, 0644, newContent());
        place.link(file, shared + "/planted.ico", OtherUid);
        place.link(file, shared + "/own.ico", saver.uid);
        const int code = runAs(saver, [&] {
            // Each answer gets its own bit, so one exit code carries all four. The expected 3 is 1
            // + 2; a 7 would mean that the planted link was read through as well, and an 11 that
            // different bytes were taken for the same.
            return (TFileStream::AlreadyHolds(file, newContent()) ? 1 : 0) +
                   (TFileStream::AlreadyHolds(shared + "/own.ico", newContent()) ? 2 : 0) +
                   (TFileStream::AlreadyHolds(shared + "/planted.ico", newContent()) ? 4 : 0) +
                   (TFileStream::AlreadyHolds(file, oldContent) ? 8 : 0);
        });
        EXPECT_EQ(code, 3) << "1: the file, 2: through the saver's own link, 4: through the planted link, 8: "
                              "other bytes";
    }
}
