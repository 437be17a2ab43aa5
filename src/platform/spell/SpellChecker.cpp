/*
 * TAddictSpell3 keeps the dictionary paths and options and builds a HunspellDictionary on first
 * use. Changing the dictionary folder or the learning dictionary drops the loaded one, so the next
 * check reloads it. CheckWinControl runs a SpellCheckSession over the box's document: a notice if
 * nothing is misspelt, otherwise the modal SpellCheckDialog, which moves the session on one word
 * per button. UseConfiguration reads or seeds the options from one INI section.
 * SetUpSiteSpellChecker points the checker at a workstation folder once the site's main dictionary
 * is there.
 */
#include "SpellChecker.h"

#include "HunspellDictionary.h"
#include "SpellCheckSession.h"

#include "platform/Exception.h"
#include "platform/sysinfo/SystemInfo.h"
#include "platform/ui/IUserPrompts.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

const QString IgnoreWordsWithDigitsKey = QStringLiteral("IgnoreWordsWithDigits");
const QString IgnoreAllCapitalsKey = QStringLiteral("IgnoreAllCapitals");

// The checking dialog over one session; the box shows the word in place.
class SpellCheckDialog : public QDialog {
public:
    // The caller has already moved the session to its first misspelling, which the constructor
    // shows at once.
    SpellCheckDialog(SpellCheckSession &session, QPlainTextEdit *edit, const TAddictSpell3 &checker,
        IUserPrompts &prompts)
        : QDialog(edit->window())
        , m_session(session)
        , m_edit(edit)
        , m_prompts(prompts)
    {
        setObjectName(QStringLiteral("dlgSpellCheck"));
        setWindowTitle(QStringLiteral("Spell Check"));
        setFont(checker.UILanguageFontControls());
        m_word = new QLineEdit(this);
        m_word->setReadOnly(true);
        m_word->setFont(checker.UILanguageFontText());
        m_changeTo = new QLineEdit(this);
        m_suggestions = new QListWidget(this);
        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("Not in dictionary:"), m_word);
        form->addRow(QStringLiteral("Change to:"), m_changeTo);
        form->addRow(QStringLiteral("Suggestions:"), m_suggestions);
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *replace
            = buttons->addButton(QStringLiteral("&Replace"), QDialogButtonBox::ActionRole);
        QPushButton *ignore
            = buttons->addButton(QStringLiteral("&Ignore"), QDialogButtonBox::ActionRole);
        QPushButton *add = buttons->addButton(QStringLiteral("&Add"), QDialogButtonBox::ActionRole);
        buttons->addButton(QDialogButtonBox::Cancel);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);

        // Choosing a suggestion copies it into "Change to", which is what Replace writes.
        connect(m_suggestions, &QListWidget::currentTextChanged, m_changeTo, &QLineEdit::setText);
        connect(replace, &QPushButton::clicked, this, [this] {
            m_session.Replace(m_changeTo->text());
            Advance();
        });
        connect(ignore, &QPushButton::clicked, this, [this] { Advance(); });
        connect(add, &QPushButton::clicked, this, [this] {
            try {
                m_session.Learn();
            } catch (const Exception &error) {
                m_prompts.error(error.message()); // the word is known for this check still
            }
            Advance();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        replace->setDefault(true); // Enter takes the change
        Show();
        m_changeTo->setFocus();
    }

private:
    // accept() runs only when the pass reaches the end of the text, so exec() returns Accepted
    // only then; Cancel rejects.
    void Advance()
    {
        if (m_session.Next())
            Show();
        else
            accept();
    }

    // Selects the word in the box itself. "Change to" starts as the first suggestion, or as the
    // word itself when there is none, so Replace then leaves the text as it was.
    void Show()
    {
        m_edit->setTextCursor(m_session.Cursor());
        m_word->setText(m_session.Word());
        m_suggestions->clear();
        m_suggestions->addItems(m_session.Suggestions());
        m_changeTo->setText(
            m_suggestions->count() ? m_suggestions->item(0)->text() : m_session.Word());
    }

    SpellCheckSession &m_session;
    QPlainTextEdit *m_edit;
    IUserPrompts &m_prompts;
    QLineEdit *m_word;
    QLineEdit *m_changeTo;
    QListWidget *m_suggestions;
};

} // namespace

// Until set up otherwise, the dictionaries are looked for in the program's folder, and the
// learning dictionary is named after the operating-system user.
TAddictSpell3::TAddictSpell3(QObject *parent)
    : QObject(parent)
    , FDictionaryFolder(QCoreApplication::applicationDirPath())
    , FLearningDictionary(
          QDir(QCoreApplication::applicationDirPath())
              .filePath(LoginFileName(SystemInfo::userName()) + QStringLiteral(".adl")))
{
}

TAddictSpell3::~TAddictSpell3() = default;

void TAddictSpell3::SetDictionaryFolder(const QString &folder)
{
    FDictionaryFolder = folder;
    // Dropping the dictionary makes the next Dictionary() call load it from the new place.
    FDictionary.reset();
}

void TAddictSpell3::SetLearningDictionary(const QString &path)
{
    FLearningDictionary = path;
    FDictionary.reset();
}

HunspellDictionary &TAddictSpell3::Dictionary()
{
    if (!FDictionary) {
        // The main dictionary goes in as the site word list, and a missing file there is silently
        // skipped. A missing system dictionary throws from here and out of CheckWinControl.
        FDictionary = std::make_unique<HunspellDictionary>(
            QDir(FDictionaryFolder).filePath(FMainDictionary), FLearningDictionary);
    }
    return *FDictionary;
}

void TAddictSpell3::CheckWinControl(QPlainTextEdit *edit, IUserPrompts &prompts)
{
    // The session lives on this stack frame, and the dialog only holds a reference to it.
    SpellCheckSession session(edit->document(), Dictionary(), FOptions);
    if (!session.Next()) {
        prompts.information(QStringLiteral("No spelling errors were found."));
        return;
    }
    SpellCheckDialog dialog(session, edit, *this, prompts);
    // A cancelled check gives no notice.
    if (dialog.exec() == QDialog::Accepted)
        prompts.information(QStringLiteral("The spelling check is complete."));
}

void TAddictSpell3::UseConfiguration(const QString &file, const QString &identity)
{
    FConfigurationFile = file;
    FConfigurationID = identity;
    // Tested before QSettings opens the file, since the settings object may create it.
    const bool made = !QFileInfo::exists(file);
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(identity);
    if (made) {
        settings.setValue(IgnoreWordsWithDigitsKey, FOptions.ignoreWordsWithDigits);
        settings.setValue(IgnoreAllCapitalsKey, FOptions.ignoreAllCapitals);
        return; // written as the settings go out of scope
    }
    // A missing key keeps the present value as its default.
    FOptions.ignoreWordsWithDigits
        = settings.value(IgnoreWordsWithDigitsKey, FOptions.ignoreWordsWithDigits).toBool();
    FOptions.ignoreAllCapitals
        = settings.value(IgnoreAllCapitalsKey, FOptions.ignoreAllCapitals).toBool();
}

QString WorkstationConfigFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Orvik.Cfg"));
}

// Each character outside the allowed set becomes "_"; for example " j.doe " becomes "j_doe".
QString LoginFileName(const QString &login)
{
    QString name = login.trimmed();
    for (QChar &c : name) {
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'_'))
            c = u'_';
    }
    return name;
}

bool SetUpSiteSpellChecker(TAddictSpell3 &checker, const QString &configFolder,
    const QString &siteIniFolder, const QString &login)
{
    QDir().mkpath(configFolder);
    const QString mainDictionary = QDir(configFolder).filePath(checker.MainDictionary());
    const QString siteCopy = QDir(siteIniFolder).filePath(checker.MainDictionary());
    // QFile::copy never replaces an existing file.
    if (!QFile::exists(mainDictionary) && QFile::exists(siteCopy))
        QFile::copy(siteCopy, mainDictionary);
    if (!QFile::exists(mainDictionary))
        return false;
    // The settings section uses the trimmed login as typed, while the learning file's name uses
    // its LoginFileName form.
    checker.UseConfiguration(
        QDir(configFolder).filePath(QStringLiteral("spell.cfg")), login.trimmed());
    checker.SetLearningDictionary(
        QDir(configFolder).filePath(LoginFileName(login) + QStringLiteral("_sp.adl")));
    checker.SetDictionaryFolder(configFolder);
    return true;
}
