#pragma once

#include <QString>

#include <optional>

// Who may use a site's files. Its databases hold password hashes and
// connection strings, so by default only the account that runs the site can
// read them; a site where several operating-system accounts run stations
// shares them with one group instead.
namespace server {

enum class SiteSharing {
    Private, // files 0600, folders 0700
    Group, // files 0660, folders 2770: new files take the folder's group
};

// The sharing of an existing site, read off one of its folders: shared when
// the folder's group may write in it.
SiteSharing siteSharingOf(const QString &folder);

// An operating-system group that shares a site's files.
struct SiteGroup {
    QString name;
};

// The group of that name; throws Exception naming it when there is none.
SiteGroup siteGroupNamed(const QString &name);

// Makes the folder and its missing parents with the site's folder mode,
// owned by `group` when one is given. Folders that exist are left as they
// are. Throws EDatabaseError naming the folder that could not be made.
void makeSiteFolder(
    const QString &path, SiteSharing sharing, const std::optional<SiteGroup> &group = std::nullopt);

// Creates the empty file with the site's file mode unless it exists.
// Throws EDatabaseError naming the file.
void createSiteFile(const QString &path, SiteSharing sharing);

// Makes the file runnable by whoever may read it: the site's account, or its
// group. Throws Exception naming the file.
void makeSiteProgram(const QString &path, SiteSharing sharing);

// While it lives, the files and folders the process makes are closed to
// everyone the site's sharing leaves out, whatever the caller's umask.
class SiteUmask {
public:
    explicit SiteUmask(SiteSharing sharing);
    ~SiteUmask();
    SiteUmask(const SiteUmask &) = delete;
    SiteUmask &operator=(const SiteUmask &) = delete;

private:
    unsigned m_previous;
};

} // namespace server
