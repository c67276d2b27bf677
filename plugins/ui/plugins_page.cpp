/*
 * Builds three settings pages: one manages installed plug-ins and the server's catalogue, the
 * others edit catalogue and proxy settings. On the first, list rows are indexes into parallel
 * vectors: local_ into listed_, server_ into records_ and updates_, so a vector and its list must
 * change together. A transfer starts in RunWorker(), works on copies in a thread, and posts its
 * result to the UI bridge, where EndTransfer() comes first and transferEnded last. The two small
 * pages check their input in Store() before writing anything, and later transfers read the stored
 * values through ReadHttpSettings().
 */
#include "plugins/ui/plugins_page.h"

#include "common/confirmation.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/ui/confirm_dialog.h"
#include "common/ui/lang_text.h"
#include "platform/open_web_address.h"
#include "platform/ui/message_box.h"
#include "plugins/catalogue_client.h"
#include "plugins/plugin_updates.h"

#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mornbell::plugins {
namespace {

QString Own(int line) {
    return QString::fromStdString(OwnText(line));
}

// Only shows a notice, with an OK button and a countdown of 30 seconds. The result of Run() is not
// used, so callers go on the same way however the box closes.
void Restart(const char* flag, QWidget* parent) {
    ConfirmSetup s;
    s.valueName = flag;
    s.message = Lang(410);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    s.countdownSeconds = 30;
    CConfirmDialog box(s, parent);
    box.Run();
}

// Opens the key anew for each value and returns false when either the opening or the writing
// fails, which lets callers chain several values with &&.
bool StoreRoot(const char* name, const std::string& value) {
    CSettingsKey root;
    return root.OpenOrCreate(Hive::CurrentUser, kSettingsRoot) && root.WriteString(name, value);
}

} // namespace

CPluginsPage::CPluginsPage(QWidget* parent, UiBridge& bridge, Options options)
    : SetupPage(parent), bridge_(bridge), options_(std::move(options)) {
    setObjectName("CPluginsPage");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(L(413), this));
    local_ = new QListWidget(this);
    local_->setObjectName("localList");
    layout->addWidget(local_);
    auto* localRow = new QHBoxLayout;
    toggle_ = new QPushButton(L(417), this);
    delete_ = new QPushButton(L(418), this);
    localRow->addWidget(toggle_);
    localRow->addWidget(delete_);
    localRow->addStretch();
    layout->addLayout(localRow);
    layout->addWidget(new QLabel(L(419), this));

    layout->addWidget(new QLabel(L(414), this));
    server_ = new QListWidget(this);
    server_->setObjectName("serverList");
    layout->addWidget(server_);
    auto* serverRow = new QHBoxLayout;
    fetchList_ = new QPushButton(L(415), this);
    download_ = new QPushButton(L(416), this);
    size_ = new QLabel(this);
    size_->setObjectName("size");
    size_->setWordWrap(true);
    serverRow->addWidget(fetchList_);
    serverRow->addWidget(download_);
    serverRow->addWidget(size_, 1);
    layout->addLayout(serverRow);
    // Its own line: beside the buttons it would wrap into a narrow column.
    updateNote_ = new QLabel(this);
    updateNote_->setObjectName("updateNote");
    updateNote_->setWordWrap(true);
    updateNote_->hide();
    layout->addWidget(updateNote_);
    status_ = new QLabel(this);
    status_->setObjectName("status");
    layout->addWidget(status_);

    connect(toggle_, &QPushButton::clicked, this, &CPluginsPage::ToggleSelected);
    connect(delete_, &QPushButton::clicked, this, &CPluginsPage::DeleteSelected);
    connect(fetchList_, &QPushButton::clicked, this, &CPluginsPage::FetchList);
    connect(download_, &QPushButton::clicked, this, &CPluginsPage::DownloadSelected);
    connect(server_, &QListWidget::currentRowChanged, this, &CPluginsPage::ServerSelectionChanged);
    // The row is looked up again in listed_, because the item itself carries only the display text
    // and not the file name.
    connect(local_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        int row = local_->row(item);
        if (row >= 0 && static_cast<size_t>(row) < listed_.size()) {
            OpenDescription(listed_[static_cast<size_t>(row)].file);
        }
    });
    connect(server_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        if (const CatalogueRecord* r = SelectedRecord()) {
            OpenDescription(r->file);
        }
    });
    // Comes last because it fills local_, which must exist by then.
    RebuildLocalList();
}

CPluginsPage::~CPluginsPage() {
    if (cancel_) {
        *cancel_ = true;
    }
    // A std::thread that is still joinable when destroyed ends the program, so the worker is
    // joined here. Callbacks it has already posted may still run after the page is gone; they test
    // their QPointer for that reason.
    if (worker_.joinable()) {
        worker_.join();
    }
}

// These four buttons act at once, and Store() of this page has nothing to save.
QList<QWidget*> CPluginsPage::NotChanges() const {
    return {toggle_, delete_, fetchList_, download_};
}

// Reads the folder again and rebuilds listed_ and local_ in the same order, so that row n is
// always listed_[n]. A library that cannot be loaded keeps its row, greyed and with the reason as
// its tooltip, and can still be toggled or deleted.
void CPluginsPage::RebuildLocalList() {
    listed_ = ListPlugins(options_.pluginsFolder, options_.runningQt);
    local_->clear();
    for (const ListedPlugin& p : listed_) {
        // A note without a name falls back to the file name: "Clock" in clock.so shows as "Clock
        // (clock.so)", a nameless one as "clock.so   (clock.so)".
        std::string name = p.note.name.empty() ? p.file : p.note.name;
        auto* item = new QListWidgetItem(QString::fromStdString(name + "   (" + p.file + ")"));
        // Without Qt::ItemIsUserCheckable the check mark only displays the state. A click on it
        // changes nothing; the change has to go through ToggleSelected(), which also stores it.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(p.enabled ? Qt::Checked : Qt::Unchecked);
        if (!p.loadable) {
            item->setToolTip(QString::fromStdString(OwnText(kLinePluginTabNotLoaded, {p.reason})));
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        }
        local_->addItem(item);
    }
}

void CPluginsPage::ToggleSelected() {
    int row = local_->currentRow();
    // currentRow() is -1 when nothing is selected. That has to be tested before the cast, which
    // would turn it into a huge index.
    if (row < 0 || static_cast<size_t>(row) >= listed_.size()) {
        QApplication::beep();
        return;
    }
    ListedPlugin& p = listed_[static_cast<size_t>(row)];
    // The setting is stored first, and listed_ and the check mark follow only on success, so a
    // failed write leaves the page showing what is stored. The row is updated in place, which
    // keeps the selection.
    if (!SetPluginEnabled(p.file, !p.enabled)) {
        platform::ShowMessageBox(
            OwnText(kLineSettingsNotSaved, {SettingsStoreProblem(Hive::CurrentUser)}), Lang(45),
            kIconError, this);
        return;
    }
    p.enabled = !p.enabled;
    local_->item(row)->setCheckState(p.enabled ? Qt::Checked : Qt::Unchecked);
    Restart("DONT_SHOW_setup_plugins_enable_reboot", this);
}

void CPluginsPage::DeleteSelected() {
    int row = local_->currentRow();
    if (row < 0 || static_cast<size_t>(row) >= listed_.size()) {
        QApplication::beep();
        return;
    }
    // A copy, because listed_ may be rebuilt by a finished download while one of the boxes below
    // is open, and a reference into it would then dangle.
    const ListedPlugin p = listed_[static_cast<size_t>(row)];
    // Unlinking would work on Linux, but the running library and its tab
    // stay: deleting waits for a run without it.
    if (options_.loadedThisRun && options_.loadedThisRun(p.path)) {
        platform::ShowMessageBox(Lang(420), Lang(404), kIconInformation, this);
        return;
    }
    if (!platform::AskYesNo(Lang(407), Lang(403), this)) {
        return;
    }
    if (unlink(p.path.c_str()) != 0) {
        platform::ShowMessageBox(Lang(420), Lang(404), kIconInformation, this);
        return;
    }
    // Reached only once the file is gone; a failed unlink leaves the settings as they were. Both
    // records go by file name and would otherwise outlive the library.
    SetPluginEnabled(p.file, false);
    ForgetDelivery(p.file);
    RebuildLocalList();
}

// Builds the page name from the part before the first dot: "clock.so" gives "clock.html". For the
// check the 5 characters of ".html" are cut off again and "clock.so" is tested, so a name that is
// not a plain plug-in file name never becomes part of the address.
void CPluginsPage::OpenDescription(const std::string& file) {
    std::string page = file.substr(0, file.find('.')) + ".html";
    if (!IsPlainPluginFileName(page.substr(0, page.size() - 5) + ".so")) {
        return;
    }
    platform::OpenWebAddress(ReadHttpSettings().baseUrl + page);
}

// Returns null when no row is selected. The pointer goes into records_ and dies when a new
// catalogue replaces that vector, so code that outlasts the current call must copy the record, as
// DownloadSelected() does.
const CatalogueRecord* CPluginsPage::SelectedRecord() const {
    int row = server_->currentRow();
    return row >= 0 && static_cast<size_t>(row) < records_.size()
               ? &records_[static_cast<size_t>(row)]
               : nullptr;
}

bool CPluginsPage::SelectedIsUpdate() const {
    int row = server_->currentRow();
    return row >= 0 && static_cast<size_t>(row) < updates_.size() &&
           updates_[static_cast<size_t>(row)];
}

// Keeps the size text and the update note in step with the selected row. Without a selection the
// size is emptied and the note hidden.
void CPluginsPage::ServerSelectionChanged() {
    const CatalogueRecord* r = SelectedRecord();
    const bool update = r != nullptr && SelectedIsUpdate();
    updateNote_->setText(update ? QString::fromStdString(OwnText(kLinePluginUpdateOffered))
                                : QString());
    updateNote_->setVisible(update);
    if (r == nullptr) {
        size_->clear();
        return;
    }
    size_->setText(
        QString::fromStdString(Lang(411) + " " + std::to_string(r->size) + " " + Lang(412)));
}

// Redraws the rows from records_ and updates_, which the caller must have set before. Clearing the
// list drops the selection; ClearUpdate() puts it back itself.
void CPluginsPage::ShowServerList() {
    server_->clear();
    for (size_t i = 0; i < records_.size(); ++i) {
        const CatalogueRecord& r = records_[i];
        server_->addItem(QString::fromStdString(
            i < updates_.size() && updates_[i] ? OwnText(kLinePluginUpdateEntry, {r.name, r.file})
                                               : r.name + "   (" + r.file + ")"));
    }
}

void CPluginsPage::ShowAlreadyInstalled() {
    ConfirmSetup s;
    s.message = Lang(408);
    s.title = Lang(404);
    s.iconKind = kIconInformation;
    s.buttonSet = kButtonsOk;
    s.centred = true;
    s.enlargeSteps = 7;
    CConfirmDialog box(s, this);
    box.Run();
}

// Starts work on the thread and locks the page for a second transfer. Must be called on the UI
// thread with busy_ false, and each call needs one EndTransfer(), since Qt stacks override cursors
// and the wait cursor would otherwise stay.
void CPluginsPage::RunWorker(std::function<void()> work) {
    if (worker_.joinable()) {
        // Assigning to a joinable std::thread ends the program. The wait is short: busy_ was
        // cleared by the result the old worker posted as its last step.
        worker_.join();
    }
    busy_ = true;
    fetchList_->setEnabled(false);
    download_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    worker_ = std::thread(std::move(work));
}

// Undoes what RunWorker() set. The result callbacks call it before they show a box, so the box
// appears with the normal cursor and the buttons usable.
void CPluginsPage::EndTransfer() {
    busy_ = false;
    fetchList_->setEnabled(true);
    download_->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void CPluginsPage::ShowConnectionError(const std::string& error) {
    platform::ShowMessageBox(error + "\r\n" + Lang(409), Lang(45), kIconError, this);
}

// Fetches the catalogue and marks the records that are updates. The worker gets copies of the
// settings and the folder and touches no member of the page; widgets, records_ and updates_ are
// used only in callbacks posted to the bridge. A click during a transfer is ignored.
void CPluginsPage::FetchList() {
    if (busy_) {
        return;
    }
    HttpSettings settings = ReadHttpSettings();
    QPointer<CPluginsPage> self(this);
    UiBridge& bridge = bridge_;
    std::string folder = options_.pluginsFolder;
    RunWorker([self, &bridge, settings, folder, cancel = cancel_] {
        auto progress = [self, &bridge](const std::string& text) {
            bridge.post([self, text] {
                if (self) {
                    self->status_->setText(QString::fromStdString(text));
                }
            });
        };
        FetchResult fetched = FetchCatalogue(settings, progress, cancel.get());
        // Parsing and hashing the installed libraries stay off the UI thread.
        CatalogueParse parse;
        std::vector<bool> updates;
        if (fetched.ok) {
            parse = ParseCatalogue(fetched.body);
            std::vector<PluginUpdate> found =
                FindPluginUpdates(parse.records, InstalledLibraries(folder));
            // Gives one flag per record, in record order: with three records and an update found
            // for the second, updates is {false, true, false}. File and hash must both agree, so
            // two records for the same file are told apart.
            for (const CatalogueRecord& r : parse.records) {
                updates.push_back(std::any_of(found.begin(), found.end(), [&r](const auto& u) {
                    return u.file == r.file && u.catalogueSha256 == r.sha256;
                }));
            }
        }
        // Everything is captured by value because the worker's locals are gone when this runs. If
        // the fetch or the parse failed, the old records_, updates_ and rows stay as they were.
        bridge.post([self, fetched, parse, updates] {
            if (!self) {
                return;
            }
            self->EndTransfer();
            if (!fetched.ok) {
                if (fetched.connectionError) {
                    self->ShowConnectionError(fetched.error);
                } else {
                    platform::ShowMessageBox(fetched.error, Lang(45), kIconError, self);
                }
            } else if (!parse.ok) {
                platform::ShowMessageBox(OwnText(kLineCorruptedData), Lang(45), kIconError, self);
            } else {
                // Both vectors are replaced before the redraw, which reads them by the same index.
                self->records_ = parse.records;
                self->updates_ = updates;
                self->ShowServerList();
            }
            emit self->transferEnded();
        });
    });
}

// Checks in order: a selection and no running transfer, no refusal for the record, and no
// installed library that is not offered as an update. Only then does the worker start. A click
// during a transfer is silent unless nothing is selected, which beeps.
void CPluginsPage::DownloadSelected() {
    const CatalogueRecord* selected = SelectedRecord();
    if (busy_ || selected == nullptr) {
        if (selected == nullptr) {
            QApplication::beep();
        }
        return;
    }
    CatalogueRecord record = *selected;
    // An empty text means that the record may be downloaded; any other is the message to show.
    std::string refusal = DownloadRefusal(record);
    if (!refusal.empty()) {
        platform::ShowMessageBox(refusal, Lang(45), kIconError, this);
        return;
    }
    // An installed library is refused here unless the list found another
    // build of it; the download compares again before it replaces anything.
    std::string base = PluginBaseName(record.file);
    if (FileExists(ResolveName(options_.pluginsFolder, base + ".so")) && !SelectedIsUpdate()) {
        ShowAlreadyInstalled();
        return;
    }
    HttpSettings settings = ReadHttpSettings();
    QPointer<CPluginsPage> self(this);
    UiBridge& bridge = bridge_;
    std::string folder = options_.pluginsFolder;
    RunWorker([self, &bridge, settings, record, folder, cancel = cancel_] {
        auto progress = [self, &bridge](const std::string& text) {
            bridge.post([self, text] {
                if (self) {
                    self->status_->setText(QString::fromStdString(text));
                }
            });
        };
        DownloadResult result = DownloadPlugin(settings, record, folder, progress, cancel.get(),
                                               nullptr, IfInstalled::ReplaceOtherBuild);
        bridge.post([self, result, record] {
            if (!self) {
                return;
            }
            self->EndTransfer();
            // Runs after failures too, so the local list shows the folder as it is now.
            self->RebuildLocalList();
            if (result.ok) {
                self->status_->clear();
                if (result.replaced) {
                    // The list still marks this record as an update, and without this the next
                    // click would pass the installed check again.
                    self->ClearUpdate(record.file);
                }
                platform::ShowMessageBox(
                    OwnText(result.replaced ? kLinePluginUpdated : kLinePluginInstalled,
                            {record.name}),
                    Lang(404), kIconInformation, self);
            } else if (result.alreadyInstalled) {
                self->status_->clear();
                self->ShowAlreadyInstalled();
            } else if (result.connectionError) {
                self->ShowConnectionError(result.error);
            } else {
                platform::ShowMessageBox(result.error, Lang(45), kIconError, self);
            }
            emit self->transferEnded();
        });
    });
}

// Drops the mark from every record with this file name, not just the first. The row is saved
// because the redraw clears the selection; setting it again also runs ServerSelectionChanged(),
// which hides the note for a record no longer marked.
void CPluginsPage::ClearUpdate(const std::string& file) {
    for (size_t i = 0; i < records_.size() && i < updates_.size(); ++i) {
        if (records_[i].file == file) {
            updates_[i] = false;
        }
    }
    int row = server_->currentRow();
    ShowServerList();
    server_->setCurrentRow(row);
}

CPluginsMorePage::CPluginsMorePage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CPluginsMorePage");
    auto* layout = new QVBoxLayout(this);
    shortNames = new QCheckBox(L(791), this);
    hideVersion = new QCheckBox(L(792), this);
    shortNames->setChecked(RootNumber("Setup_plugins_show_small_names") != 0);
    hideVersion->setChecked(RootNumber("Setup_plugins_dont_show_ver") != 0);
    layout->addWidget(shortNames);
    layout->addWidget(hideVersion);
    auto* form = new QFormLayout;
    catalogueUrl = new QLineEdit(QString::fromStdString(ReadHttpSettings().baseUrl), this);
    catalogueUrl->setMaxLength(1024);
    form->addRow(Own(kLinePluginCatalogueAddress), catalogueUrl);
    layout->addLayout(form);
    layout->addStretch();
}

bool CPluginsMorePage::Store() {
    std::string url = catalogueUrl->text().trimmed().toStdString();
    // Tested before anything is written, so a refused address leaves all three settings unchanged.
    if (!AcceptableBaseUrl(url)) {
        platform::ShowMessageBox(OwnText(kLinePluginCatalogueNotHttps), Lang(45), kIconError, this);
        return false;
    }
    Restart("DONT_SHOW_setup_plugins_reeboot_needed_on_shortnames", this);
    // The chain stops at the first failed write and returns false; values written before it stay
    // stored.
    return StoreRoot("Setup_plugins_show_small_names", shortNames->isChecked() ? "1" : "0") &&
           StoreRoot("Setup_plugins_dont_show_ver", hideVersion->isChecked() ? "1" : "0") &&
           StoreRoot(kCatalogueUrlValue, NormalisedBaseUrl(url));
}

CProxyPage::CProxyPage(QWidget* parent) : SetupPage(parent) {
    setObjectName("CProxyPage");
    HttpSettings s = ReadHttpSettings();
    auto* layout = new QVBoxLayout(this);
    use = new QCheckBox(L(1128), this);
    use->setChecked(s.proxyUse);
    layout->addWidget(use);
    auto* form = new QFormLayout;
    server = new QLineEdit(QString::fromStdString(s.proxyServer), this);
    server->setMaxLength(255);
    // Port 0 stands for none and shows as an empty field; Store() turns the empty field back into
    // 0.
    port = new QLineEdit(s.proxyPort > 0 ? QString::number(s.proxyPort) : QString(), this);
    port->setValidator(new QIntValidator(0, 65535, port));
    form->addRow(L(1129), server);
    form->addRow(L(1130), port);
    layout->addLayout(form);
    layout->addStretch();
    auto enable = [this] {
        server->setEnabled(use->isChecked());
        port->setEnabled(use->isChecked());
    };
    connect(use, &QCheckBox::toggled, this, enable);
    // Called once by hand, because setChecked() ran before the connection and toggled reported
    // nothing for the initial state.
    enable();
}

// Checks and stores both fields even when the proxy is switched off, so the entries survive for
// later use. Spaces around the host are trimmed, but one inside, as in "my host", is refused.
bool CProxyPage::Store() {
    QString host = server->text().trimmed();
    for (QChar c : host) {
        if (c.isSpace() || c.unicode() < 0x20) {
            platform::ShowMessageBox(L(1129).toStdString(), Lang(45), kIconError, this);
            return false;
        }
    }
    bool ok = false;
    int number = port->text().isEmpty() ? 0 : port->text().toInt(&ok);
    // The validator limits typing but not text set by code, so the range is tested again: 70000
    // converts but exceeds 65535, and letters leave ok false. An empty field skips the test, since
    // ok is still false then.
    if (!port->text().isEmpty() && (!ok || number < 0 || number > 65535)) {
        platform::ShowMessageBox(L(1130).toStdString(), Lang(45), kIconError, this);
        return false;
    }
    return StoreRoot("PROXY_USE", use->isChecked() ? "1" : "0") &&
           StoreRoot("PROXY_SERVER", host.toStdString()) &&
           StoreRoot("PROXY_PORT", std::to_string(number));
}

} // namespace mornbell::plugins
