/*
 * Packs report entries into a zip file with libzip, optionally AES-256 encrypted, and unpacks them
 * again. Every failure throws Exception through fail with a message naming the action, the path
 * and libzip's reason, and the archive is discarded before that, so nothing partial is written.
 */
#include "ReportArchive.h"

#include "platform/Exception.h"
#include "platform/crash/PrivateFiles.h"

#include <QFile>

#include <zip.h>

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    // The message reads as the action, the quoted path, a colon and the reason.
    throw Exception(QStringLiteral("%1 \"%2\": %3").arg(what, path, reason));
}

QString openError(int code)
{
    zip_error_t details;
    zip_error_init_with_code(&details, code);
    const QString reason = QString::fromUtf8(zip_error_strerror(&details));
    zip_error_fini(&details);
    return reason;
}

// The archive's last error; the archive is given up.
QString discarded(zip_t *archive)
{
    const QString reason = QString::fromUtf8(zip_strerror(archive));
    zip_discard(archive);
    return reason;
}

} // namespace

namespace ReportArchive {

void write(const QString &path, const QList<Entry> &entries, const QString &password)
{
    const QString what = QStringLiteral("Could not pack the error report");
    // The old file is removed first because ZIP_EXCL makes zip_open fail on an existing one.
    QFile::remove(path);
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive)
        fail(what, path, openError(error));
    const QByteArray secret = password.toUtf8();
    for (const Entry &entry : entries) {
        // libzip reads the buffer when the archive is closed; entries outlive that.
        zip_source_t *source
            = zip_source_buffer(archive, entry.content.constData(), entry.content.size(), 0);
        const zip_int64_t index = source
            ? zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8)
            : -1;
        // zip_file_add does not take ownership of a source it failed to add, so it is freed here
        // before the archive is discarded.
        if (index < 0) {
            if (source)
                zip_source_free(source);
            fail(what, path, discarded(archive));
        }
        // An empty password leaves the entry unencrypted; otherwise each entry gets its own
        // AES-256 setting with the same password.
        if (!secret.isEmpty()
            && zip_file_set_encryption(archive, index, ZIP_EM_AES_256, secret.constData()) < 0) {
            fail(what, path, discarded(archive));
        }
    }
    if (zip_close(archive) < 0) {
        fail(what, path, discarded(archive));
    }
    // libzip gives a new archive the umask's mode.
    if (!PrivateFiles::restrictFile(path))
        fail(what, path, QStringLiteral("its mode could not be set to 0600"));
}

QList<Entry> read(const QString &path, const QString &password)
{
    const QString what = QStringLiteral("Could not unpack the error report");
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        fail(what, path, openError(error));
    const QByteArray secret = password.toUtf8();
    // A null default password reads unencrypted archives; an encrypted entry then fails to open.
    zip_set_default_password(archive, secret.isEmpty() ? nullptr : secret.constData());
    QList<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_file_t *file
            = zip_stat_index(archive, i, 0, &stat) == 0 ? zip_fopen_index(archive, i, 0) : nullptr;
        if (!file) {
            fail(what, path, discarded(archive));
        }
        // Each entry is read whole into a buffer sized by its stat; a shorter read fails the whole
        // unpack.
        QByteArray content(qsizetype(stat.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file, content.data(), stat.size);
        zip_fclose(file);
        if (got != zip_int64_t(stat.size)) {
            zip_discard(archive);
            fail(what, path,
                QStringLiteral("entry \"%1\" could not be read").arg(QString::fromUtf8(stat.name)));
        }
        entries.append({ QString::fromUtf8(stat.name), content });
    }
    // Discarding is enough after reading, as nothing was changed.
    zip_discard(archive);
    return entries;
}

} // namespace ReportArchive
