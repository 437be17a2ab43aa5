#pragma once

#include <QString>

// The crash reporter's folders and files hold error texts, stacks, screen
// shots and machine facts: they are the account's own (folders 0700, files
// 0600), whatever the umask says, and a crash folder an older release left
// open to others is closed again.
namespace PrivateFiles {

// Makes `path` and every missing folder above it with mode 0700 and gives
// `path` itself mode 0700; false when it is not a folder afterwards.
bool makeFolder(const QString &path);

// Gives the file mode 0600; false when that fails.
bool restrictFile(const QString &path);

} // namespace PrivateFiles
