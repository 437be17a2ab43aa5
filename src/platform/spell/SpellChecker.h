#pragma once

#include "SpellCheckSession.h"

#include <QFont>
#include <QObject>
#include <QString>

#include <memory>

class HunspellDictionary;
class IUserPrompts;
class QPlainTextEdit;

// The spell checker of a window: a dialog that walks the text of a box and
// offers suggestions, Replace, Ignore and Add (to the user's learning
// dictionary). Its dialog's fonts follow the form's (see the themed forms).
class TAddictSpell3 : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QFont UILanguageFontControls READ UILanguageFontControls WRITE SetUILanguageFontControls)
    Q_PROPERTY(QFont UILanguageFontText READ UILanguageFontText WRITE SetUILanguageFontText)

public:
    explicit TAddictSpell3(QObject *parent = nullptr);
    ~TAddictSpell3() override;

    QFont UILanguageFontControls() const { return FUILanguageFontControls; }
    void SetUILanguageFontControls(const QFont &font) { FUILanguageFontControls = font; }
    QFont UILanguageFontText() const { return FUILanguageFontText; }
    void SetUILanguageFontText(const QFont &font) { FUILanguageFontText = font; }

    // The main dictionary's file name and the folder it is looked for in.
    QString MainDictionary() const { return FMainDictionary; }
    QString DictionaryFolder() const { return FDictionaryFolder; }
    void SetDictionaryFolder(const QString &folder);
    QString LearningDictionary() const { return FLearningDictionary; }
    void SetLearningDictionary(const QString &path);

    // The words a check passes over.
    SpellOptions Options() const { return FOptions; }
    void SetOptions(const SpellOptions &options) { FOptions = options; }

    // The settings file and the identity (a section of the file) whose
    // settings the checker takes. A missing file is made with the present
    // settings under that identity; an existing one is only read, never
    // written (a missing or unreadable identity keeps the present settings).
    void UseConfiguration(const QString &file, const QString &identity);
    QString ConfigurationFile() const { return FConfigurationFile; }
    QString ConfigurationID() const { return FConfigurationID; }

    // Checks the whole text of the box; the notices go to prompts.
    void CheckWinControl(QPlainTextEdit *edit, IUserPrompts &prompts);

    // The dictionary the next check uses, loaded on first use.
    HunspellDictionary &Dictionary();

private:
    QFont FUILanguageFontControls;
    QFont FUILanguageFontText;
    QString FMainDictionary = QStringLiteral("American.adm");
    QString FDictionaryFolder;
    QString FLearningDictionary;
    QString FConfigurationFile;
    QString FConfigurationID;
    SpellOptions FOptions;
    std::unique_ptr<HunspellDictionary> FDictionary;
};

// The workstation's own configuration folder of the suite, where each user's
// spelling files live: on this platform "Orvik.Cfg" in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString WorkstationConfigFolder();

// The site set-up of the checker for a login: the workstation's configuration
// folder is made when missing; the site's main dictionary is copied there
// from the folder of the site INI file unless one is there already (never
// overwritten). Only with that file present is the checker pointed at the
// folder, with its settings in "spell.cfg" there under the login's name and
// the learning dictionary "<login>_sp.adl"; otherwise it keeps the program
// folder and the operating-system user's name. Returns whether the site
// set-up applied.
bool SetUpSiteSpellChecker(TAddictSpell3 &checker, const QString &configFolder,
    const QString &siteIniFolder, const QString &login);

// A login as a file name: characters other than letters, digits, "-" and "_"
// become "_", so a name can never reach outside the folder.
QString LoginFileName(const QString &login);
