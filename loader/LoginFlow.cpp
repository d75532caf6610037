// The login: the user's choices saved, the connection settings fetched and
// completed, the hand-over variable set, the client brought up to date (or
// found for an off-line start) and the terminal started.
#include "loader/LoginFlow.h"

#include "errors/SmartException.h"
#include "loader/CommonUtils.h"
#include "loader/ConnectionAnswer.h"
#include "loader/LoaderSettings.h"
#include "loader/PasswordCipher.h"
#include "loader/Unit_Zorvan.h"
#include "loader/VersionUtils.h"
#include "localization/Unit_Language.h"
#include "platform/Conversions.h"
#include "platform/Exceptions.h"
#include "server/Unit_Progress.h"
#include "update/IndexSignature.h"
#include "update/UpdateCache.h"
#include "update/Unit_Updater.h"
#include "xml/XML_Utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <cerrno>
#include <cstdlib>

namespace {

// Returns the first child that is an element, skipping text and other node kinds; a null parent or
// an empty child list gives a null node.
IXMLNodePtr firstElement(const IXMLNodePtr &parent)
{
    const IXMLNodeListPtr children = parent ? parent->ChildNodes() : IXMLNodeListPtr();
    for (int i = 0; children && i < children->Count(); ++i)
        if (children->Get(i)->NodeType() == ntElement)
            return children->Get(i);
    return {};
}

// Counts element children only, so whitespace or comment nodes in the settings file never count
// toward the entry limit; a null list counts 0.
int elementCount(const IXMLNodeListPtr &list)
{
    int count = 0;
    for (int i = 0; list && i < list->Count(); ++i)
        count += list->Get(i)->NodeType() == ntElement ? 1 : 0;
    return count;
}

// Scans from the end, so the last element is found even when text nodes follow it; a null list
// starts at -1 and gives a null node.
IXMLNodePtr lastElement(const IXMLNodeListPtr &list)
{
    for (int i = list ? list->Count() - 1 : -1; i >= 0; --i)
        if (list->Get(i)->NodeType() == ntElement)
            return list->Get(i);
    return {};
}

// A cancel by the user, also when the progress dialog wrapped it.
bool isCancel(std::exception_ptr error)
{
    // Only an HTTP provider error with code httpAborted counts; a null pointer, as from a wrapper
    // holding no parent, gives false.
    const auto aborted = [](const std::exception *e) {
        const auto *http = dynamic_cast<const EHTTPDataProvider *>(e);
        return http && http->ErrorCode() == httpAborted;
    };
    // The wrapper is caught first so the error it carries is tested rather than the wrapper
    // itself; anything that is neither gives false.
    try {
        std::rethrow_exception(error);
    } catch (const ESmartException &e) {
        return aborted(e.ParentException());
    } catch (const std::exception &e) {
        return aborted(&e);
    } catch (...) {
        return false;
    }
}

// The client file's update keys; nothing when it names none (unsigned updates).
std::optional<QList<QByteArray>> updateKeys()
{
    // nullopt turns off signature checking in RequestIndex and digest checking in UpdateClient.
    const std::optional<QStringList> texts = UpdateKeyTexts();
    return texts ? std::optional(ParseUpdateKeys(*texts)) : std::nullopt;
}

// On the request's worker, before the index is parsed: the signature file
// beside it, fetched over the same connection, must verify the bytes received.
void verifyIndexAnswer(THTTPDataProvider &http, const QList<QByteArray> &keys, const QByteArray &index,
                       const QString &indexURL)
{
    // Reuses the provider that just fetched the index, so its URL now points at the signature
    // file: the index URL followed by IndexSignatureSuffix.
    http.URL.SetURL(indexURL + IndexSignatureSuffix);
    QByteArray signature;
    try {
        signature = http.GetString();
    } catch (const EHTTPDataProvider &e) {
        // Only a missing file (httpNotFound) becomes a NotTrusted refusal; any other HTTP error, a
        // cancel included, propagates unchanged.
        if (e.ErrorCode() != httpNotFound)
            throw;
        throw EIndexRefused(EIndexRefused::NotTrusted, indexURL, QStringLiteral("no signature file at ") + http.URL.URL_String());
    }
    // Raises unless the signature verifies the exact bytes received; the index is parsed only
    // after this returns.
    VerifyIndexSignature(keys, index, signature, indexURL);
}

// A refused index as the user is told of it: the language file's text naming
// the index, the technical reason in the details. Other errors stay as they are.
std::exception_ptr explainRefusal(QObject *sender, std::exception_ptr error)
{
    // Starts as the original error so that a refusal raised without a wrapper is still recognised
    // by the second pass.
    std::exception_ptr refusal = error;
    try {
        std::rethrow_exception(error);
    } catch (const ESmartException &e) {
        refusal = e.ParentExceptionPtr(); // the progress dialog wraps what its worker raised
    } catch (...) {
    }
    try {
        // A wrapper without a parent leaves refusal null; the original error is then returned.
        if (refusal)
            std::rethrow_exception(refusal);
    } catch (const EIndexRefused &e) {
        ESmartException shown(sender, refusal);
        // Reason Older picks "IndexOlderThanInstalled" and every other reason picks
        // "IndexNotTrusted"; the index URL fills the text's placeholder.
        const QString text = e.Reason() == EIndexRefused::Older ? QStringLiteral("IndexOlderThanInstalled")
                                                                : QStringLiteral("IndexNotTrusted");
        shown.setMessage(FormatPlaceholders(Language()->Get(text), {e.URL()}));
        shown.Details = e.message();
        return std::make_exception_ptr(shown);
    } catch (...) {
    }
    // Errors that are no refusal come back untouched, still wrapped if they were wrapped.
    return error;
}

QString firstLineAsVersion(const QString &text)
{
    // Only a carriage return ends the first line; a text with bare line feeds is used whole.
    // Example: "4-5-2\r\nx" gives "4.5.2".
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    QString version = cr < 0 ? text : text.left(cr);
    return version.replace(QLatin1Char('-'), QLatin1Char('.'));
}

} // namespace

// --- Helpers without widgets ---------------------------------------------

QString AlternateServerURL(const QString &templateURL, const QString &server, const QString &port)
{
    TURL url;
    url.SetURL(templateURL);
    url.Host = server;
    int number = 0;
    // Example: port "9000" gives 9000, while "" or "abc" gives 0.
    url.Port = TryDecimalToInt(port, number) ? number : 0;
    // The request URL keeps no query; the composed text does.
    const qsizetype query = templateURL.indexOf(QLatin1Char('?'));
    return url.URL_String() + (query < 0 ? QString() : templateURL.mid(query));
}

QStringList ConnectionCandidates(const IXMLNodePtr &alternateServer)
{
    // Configuration servers come first, so the alternate server is tried last.
    QStringList candidates = ConfigurationServers();
    const QString server = alternateServer ? alternateServer->ReadAttribute(QStringLiteral("server")) : QString();
    const IXMLNodePtr entryServers = MainSettings ? MainSettings->ChildNodes()->FindNode(QStringLiteral("entry_servers"))
                                                  : IXMLNodePtr();
    // Only the first entry-server element serves as template; without it, or without a "server"
    // attribute, the alternate server is left out.
    const IXMLNodePtr templateServer = firstElement(entryServers);
    if (!server.isEmpty() && templateServer) {
        candidates << AlternateServerURL(templateServer->ReadAttribute(QStringLiteral("url")), server,
                                         alternateServer->ReadAttribute(QStringLiteral("port")));
    }
    return candidates;
}

QString ChildrenXML(const QString &tag, const IXMLNodePtr &parent)
{
    // Example: tag "skins" with two children gives "<skins>", then both children's XML, then
    // "</skins>"; every child node is written, element or not.
    QString text = QLatin1Char('<') + tag + QLatin1Char('>');
    const IXMLNodeListPtr children = parent ? parent->ChildNodes() : IXMLNodeListPtr();
    for (int i = 0; children && i < children->Count(); ++i)
        text += IXMLNodeToXML(children->Get(i), enUTF8, 0);
    return text + QStringLiteral("</") + tag + QLatin1Char('>');
}

void SetLoaderKey(Attributes::TAttributes &settings, const QString &name, const QString &value)
{
    const qsizetype first = settings.IndexOfName(name);
    for (qsizetype i = settings.Count() - 1; i > first; --i)
        if (settings.Names(i).compare(name, Qt::CaseInsensitive) == 0)
            settings.Delete(i);
    settings.SetValues(name, value);
}

QString OfflineNotAvailableMessage()
{
    return QStringLiteral("Off-line mode is not available either because your haven\u2019t logged in before.");
}

QString NewestOfflineClient(const QString &cacheRoot)
{
    // best starts at "0", so any readable version above 0 becomes the first candidate.
    QString best = QStringLiteral("0");
    QString result;
    // Hidden and system folders are listed too; cacheRoot is joined without a separator, so it
    // must end with "/".
    const QStringList folders =
        QDir(cacheRoot).entryList({QStringLiteral("APP#*")}, QDir::Dirs | QDir::Hidden | QDir::System, QDir::Unsorted);
    // With no folder at all the result is empty, and Button_OKClick turns that into the off-line
    // message.
    if (folders.isEmpty())
        return {};
    for (const QString &name : folders) {
        // An interrupted install is never started.
        if (!QFile::exists(cacheRoot + name + QStringLiteral("/index.xml")))
            continue;
        QString text;
        try {
            text = ReadTextFile(cacheRoot + name + QStringLiteral("/version.info"));
        } catch (const EFOpenError &) {
            // A folder whose version.info cannot be opened is skipped; other read errors
            // propagate.
            continue;
        }
        const QString version = firstLineAsVersion(text);
        // Example: folders at 4.4 and 5.0 leave best at "5.0" and the result as that folder's path
        // with a trailing "/".
        if (CompareVersions(version, best) > 0) {
            best = version;
            result = cacheRoot + name + QLatin1Char('/');
        }
    }
    // Also reached when every folder was skipped: best is still "0", so the message is raised
    // instead of an empty result.
    if (CompareVersions(best, QStringLiteral("4.5")) < 0)
        throw Exception(OfflineNotAvailableMessage());
    return result;
}

bool IsUserCancel(std::exception_ptr error)
{
    return isCancel(error);
}

void PublishSettingsText(const QString &text)
{
    // The overwrite flag 1 replaces any value already in this process's environment;
    // Button_OKClick calls this before RunProgram.
    if (::setenv(HandOverVariable.toUtf8().constData(), text.toUtf8().constData(), 1) != 0)
        EOSError::raiseLastOSError();
}

// --- The flow on the login dialog ------------------------------------------

void TForm_Zorvan::Button_OKClick(QObject *Sender)
{
    // Edits from the settings pages are saved before anything below reads them.
    SaveEditedSettings();
    // The preview button takes the same path using the preview node's entry, login and password,
    // so the login fields are not checked.
    IsPreviewMode = Sender == Button_Preview;
    if (!IsPreviewMode && !CheckLoginInput())
        return;
    // The typed entry is added before SaveUserChoices, whose SaveUserSettings writes it to the
    // file together with the choices.
    RememberTypedEntry();
    SaveUserChoices();
    const bool offline = CheckBox_OfflineMode->isChecked();
    // Off-line, no server is asked, and the connection settings are used as they stand.
    if (!offline)
        RequestConnectionSettings(GetSelectedEntry());
    // The user chose to open the setup link, so the dialog closes without starting the terminal.
    if (OfferNewVersion()) {
        EndLogin();
        return;
    }
    // Keys are added first because publishing sends the settings' text as it is at that moment.
    AddLoaderKeys();
    PublishConnectionSettings();
    QString folder;
    if (offline) {
        // NewestOfflineClient raises the same message itself when folders exist but none
        // qualifies.
        folder = FindOfflineClientDirectory();
        if (folder.isEmpty())
            throw Exception(OfflineNotAvailableMessage());
    } else if (!UpdateClient(folder)) {
        // The user declined to go on without an update: the handler returns without EndLogin, so
        // the dialog stays open.
        return;
    }
    // The application path is joined to the client folder without a separator.
    RunProgram(folder + ApplicationPath(), QString());
    EndLogin();
}

bool TForm_Zorvan::CheckLoginInput()
{
    // Entry and login must both be non-blank after trimming; the password may be empty.
    if (!CB_Entry->currentText().trimmed().isEmpty() && !Edit_Login->text().trimmed().isEmpty())
        return true;
    ShowMessageDialog(Language()->Get(QStringLiteral("Message")), Language()->Get(QStringLiteral("PleaseInputUsername")),
                      TMsgDlgType::Warning, {Language()->Get(QStringLiteral("mbOK"))}, QMessageBox::Ok);
    return false;
}

QString TForm_Zorvan::GetSelectedEntry() const
{
    // Preview mode ignores the box and takes the preview node's entry.
    if (IsPreviewMode)
        return PreviewNode->ReadAttribute(QStringLiteral("entry"));
    const QString text = CB_Entry->currentText();
    int index = CB_Entry->currentIndex();
    // A typed text stands for the item it equals exactly (whichever way the
    // user confirmed it); one that differs in letter case is sent as typed.
    if (index < 0 || CB_Entry->itemText(index) != text)
        index = CB_Entry->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Example: items "Main" and "Test" with text "main" find no exact match, so "main" is
    // returned; text "Test" returns EntryValues at 1, or empty when EntryValues is shorter.
    return index < 0 ? text : EntryValues.value(index);
}

void TForm_Zorvan::RememberTypedEntry()
{
    const QString typed = CB_Entry->currentText();
    // Without MatchCaseSensitive the match ignores case, so "main" is not saved while the box
    // holds "Main".
    if (CB_Entry->findText(typed, Qt::MatchFixedString) >= 0)
        return;
    // The box is not updated: the same text typed again in this run is saved already.
    for (int i = 0; UserEntries && i < UserEntries->Count(); ++i) {
        const IXMLNodePtr entry = UserEntries->Get(i);
        // Non-element nodes are skipped, and a saved name that differs only in case counts as
        // present.
        if (entry->NodeType() == ntElement
            && entry->ReadAttribute(QStringLiteral("name")).compare(typed, Qt::CaseInsensitive) == 0)
            return;
    }
    // Example: with MaxEntries 10, four user entries and six client entries make the list full, so
    // the last user entry is overwritten instead of a new one being added.
    const bool full = elementCount(UserEntries) + elementCount(ClientEntries) >= MaxEntries();
    IXMLNodePtr target = lastElement(UserEntries);
    // A new element is also added when the list is full but no user entry exists to overwrite.
    if (!target || !full)
        target = RequiredElement(UserSettings, QStringLiteral("entries"), UserSettingsFileName)
                     ->AddChild(QStringLiteral("entry"));
    // Name and value are both the typed text.
    target->WriteAttribute(QStringLiteral("name"), typed);
    target->WriteAttribute(QStringLiteral("value"), typed);
}

void TForm_Zorvan::SaveUserChoices()
{
    UserSettings->WriteAttribute(QStringLiteral("last_entry"), CB_Entry->currentText());
    UserSettings->WriteAttribute(QStringLiteral("last_login"), Edit_Login->text());
    // Unticked clears the saved password; ticked, a fresh random salt makes the stored text differ
    // on every save.
    UserSettings->WriteAttribute(QStringLiteral("password"), CheckBox_SavePassword->isChecked()
                                                                 ? EncodePassword(Edit_Password->text(), PasswordPhrase())
                                                                 : QString());
    // An index outside LanguageValues writes an empty language.
    UserSettings->WriteAttribute(QStringLiteral("language"), LanguageValues.value(CB_Language->currentIndex()));
    SaveUserSettings();
}

void TForm_Zorvan::RequestConnectionSettings(const QString &Entry)
{
    const QStringList candidates = ConnectionCandidates(AlternateServerNode);
    TURL &url = SharedDataProvider->HTTP.URL;
    QByteArray answer;
    // Candidates are tried in order, and the loop stops at the first answer.
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        url.SetURL(candidates[i]);
        url.Parameters.SetValues(QStringLiteral("entry"), Entry);
        // Only ESmartException is caught; any other exception ends the login at once.
        try {
            Form_Progress->HTTPRequest(&SharedDataProvider->HTTP);
            answer = Form_Progress->HTTPResponse;
            // url keeps the server that answered, and checkConnectionSettings is given its text.
            break;
        } catch (const ESmartException &) {
            // A cancel ends the login; the next server is not asked.
            if (i == candidates.size() - 1 || isCancel(std::current_exception()))
                throw;
        }
    }
    loadConnectionSettings(*ConnectionSettings, answer);
    checkConnectionSettings(*ConnectionSettings, UpdateUrlKey(), url.URL_String());
}

bool TForm_Zorvan::OfferNewVersion()
{
    const QString setupLink = QStringLiteral("setup_link");
    // The offer needs both an executable older than the server's loader_version and a "setup_link"
    // file in the working directory.
    if (CompareVersions(ExecutableVersion().VersionString(), ConnectionSettings->Values(QStringLiteral("loader_version")))
            >= 0
        || !QFile::exists(setupLink))
        return false;
    const QMessageBox::StandardButton answer = ShowMessageDialog(
        Language()->Get(QStringLiteral("Confirm")), Language()->Get(QStringLiteral("NewVersionAvailable")),
        TMsgDlgType::Confirmation, {Language()->Get(QStringLiteral("mbYes")), Language()->Get(QStringLiteral("mbNo"))},
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    // The file's ASCII text is the link opened; returning true makes the caller end the login.
    OpenInBrowser(ReadTextFile(setupLink, TTextEncoding::Ascii));
    return true;
}

QString TForm_Zorvan::SkinsXML() const
{
    return ChildrenXML(QStringLiteral("skins"), SkinsNode);
}

QString TForm_Zorvan::ClientEntriesXML() const
{
    return ChildrenXML(QStringLiteral("entries"),
                       RequiredElement(ClientSettings, QStringLiteral("entries"), ClientSettingsFileName));
}

void TForm_Zorvan::AddLoaderKeys()
{
    Attributes::TAttributes &settings = *ConnectionSettings;
    // Each key goes through SetLoaderKey, so a copy the server sent is replaced, not doubled; with
    // no skin chosen, GetDefaultSkin supplies one.
    const auto set = [&settings](const QString &name, const QString &value) { SetLoaderKey(settings, name, value); };
    // The attribute as written: without one the terminal gets no key (its own default).
    set(QStringLiteral("application_icon"), ClientSettings->ReadAttribute(QStringLiteral("application_icon")));
    set(QStringLiteral("Language"), LanguageValues.value(CB_Language->currentIndex()));
    set(QStringLiteral("skin"), CB_Skin->currentIndex() >= 0 ? SkinValues.value(CB_Skin->currentIndex()) : GetDefaultSkin());
    set(QStringLiteral("skins"), SkinsXML());
    set(QStringLiteral("Country"), QString());
    const IXMLNodePtr proxy = GetProxyNode();
    // Proxy keys are written only when the proxy is enabled, with its password in clear.
    if (SettingsBoolean(proxy->ReadAttribute(QStringLiteral("enabled")))) {
        for (const QString &key : {QStringLiteral("server"), QStringLiteral("port"), QStringLiteral("login")})
            set(QStringLiteral("proxy_") + key, proxy->ReadAttribute(key));
        set(QStringLiteral("proxy_password"), ProxyPassword(proxy));
    }
    // Outside preview the login is trimmed and the password is sent as typed.
    if (IsPreviewMode) {
        set(QStringLiteral("login"), PreviewNode->ReadAttribute(QStringLiteral("login")));
        set(QStringLiteral("password"), PreviewNode->ReadAttribute(QStringLiteral("password")));
        set(QStringLiteral("preview_mode"), QStringLiteral("yes"));
    } else {
        set(QStringLiteral("login"), Edit_Login->text().trimmed());
        set(QStringLiteral("password"), Edit_Password->text());
        set(QStringLiteral("preview_mode"), QString());
    }
    // Registration keys, the client's entries among them, are sent only when a registration node
    // exists.
    if (RegistrationNode) {
        set(QStringLiteral("registration_type"), RegistrationNode->ReadAttribute(QStringLiteral("type")));
        set(QStringLiteral("registration_url"), RegistrationNode->ReadAttribute(QStringLiteral("url")));
        set(QStringLiteral("registration_provider"), RegistrationNode->ReadAttribute(QStringLiteral("provider")));
        set(QStringLiteral("entries"), ClientEntriesXML());
        set(QStringLiteral("registration_show_user_credentials"), RegistrationNode->ReadAttribute(QStringLiteral("show_user_credentials")));
    }
    set(QStringLiteral("loader"), QCoreApplication::applicationFilePath());
    set(QStringLiteral("office_id"), OfficeId());
    set(QStringLiteral("entry"), GetSelectedEntry());
}

void TForm_Zorvan::PublishConnectionSettings()
{
    PublishSettingsText(ConnectionSettings->Text());
}

IXMLNodePtr TForm_Zorvan::RequestIndex(const QString &BaseURL)
{
    TURL &url = SharedDataProvider->HTTP.URL;
    // Parameters left on the shared URL by the connection request, such as "entry", are cleared so
    // the index URL carries none.
    url.ClearParameters();
    url.SetURL(BaseURL + QStringLiteral("index.xml"));
    const QString indexURL = url.URL_String();
    const std::optional<QList<QByteArray>> keys = updateKeys();
    if (keys) {
        // The check runs on the provider's worker before parsing and holds a reference to the
        // local keys.
        SharedDataProvider->CheckAnswer = [provider = SharedDataProvider.get(), &keys, indexURL](const QByteArray &bytes) {
            verifyIndexAnswer(provider->HTTP, *keys, bytes, indexURL);
        };
    }
    // Declared after keys, so it is destroyed first: on every exit, a raise included, the callback
    // is cleared before the keys it refers to go away, and later requests on the shared provider
    // run without it.
    const auto noCheckAfter = qScopeGuard([] { SharedDataProvider->CheckAnswer = nullptr; });
    Form_Progress->XMLRequest(SharedDataProvider.get());
    const IXMLNodePtr root = SharedDataProvider->XMLData();
    if (!root)
        throw Exception(QStringLiteral("The update index has no root element: ") + indexURL);
    if (keys)
        TPublishedStore(TPublishedStore::PathIn(GetCacheRoot())).Accept(indexURL, CheckSignedIndexContent(root, indexURL));
    return root;
}

bool TForm_Zorvan::UpdateClient(QString &Folder)
{
    QString url;
    QString privateURL;
    IXMLNodePtr index;
    IXMLNodePtr privateIndex;
    try {
        url = ConnectionSettings->GetString(QStringLiteral("tarvo_update_url"));
        index = RequestIndex(url);
        // The private index is asked for only after the main one succeeded, and only when a
        // private URL is configured.
        privateURL = privateIndexURL(*ConnectionSettings);
        if (!privateURL.isEmpty())
            privateIndex = RequestIndex(privateURL);
    } catch (...) {
        // A cancel aborts the login; any other failure is shown, a refused index in its explained
        // form, and the user decides whether to go on.
        if (isCancel(std::current_exception()))
            throw;
        ApplicationEventsException(this, explainRefusal(this, std::current_exception()));
        if (!ContinueWithoutUpdate())
            return false;
        // Going on uses an empty element as index and drops any private index already fetched; url
        // keeps whatever was read before the failure.
        index = CreateXMLElementNode(QStringLiteral("empty"));
        privateIndex = nullptr;
    }
    // The private index is merged into the main one before installing.
    if (privateIndex)
        MergePrivateIndex(index, privateIndex);
    // Digests are required whenever the client file names update keys.
    Form_Updater->RequireDigests = UpdateKeyTexts().has_value();
    Form_Updater->MaxConnections = UpdateMaxConnections();
    // Folder receives the path InstallUpdate returns; the proxy is handed over with its password
    // in clear.
    Folder = InstallUpdate(index, url, privateURL, *Form_Updater, ProxyWithClearPassword(GetProxyNode()));
    return true;
}

bool TForm_Zorvan::ContinueWithoutUpdate()
{
    // Only Yes goes on; any other answer returns false and ends this login attempt.
    return ShowMessageDialog(QStringLiteral("Warning"),
                             QStringLiteral("The application auto-update is currently unavailable, which could cause "
                                            "program errors.\r\nDo you want to continue anyway?"),
                             TMsgDlgType::Warning, {}, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

QString TForm_Zorvan::FindOfflineClientDirectory()
{
    return NewestOfflineClient(GetCacheRoot());
}

void TForm_Zorvan::EndLogin()
{
    // The dialog is closed before the process ends.
    close();
    EndProcess();
}
