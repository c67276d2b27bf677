#pragma once

#include "common/ui_bridge.h"
#include "plugins/catalogue.h"
#include "plugins/plugin_folder.h"
#include "setup_pages/ui/setup_page.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace mornbell::plugins {

// "Downloading and installing.": the libraries of the Plugins folder (from
// their notes: listing runs none of them), enabling, disabling and
// deleting them, and the server's catalogue with verified downloads; a
// record that is another build of an installed library is offered as its
// update. The transfers (and the hashing of the installed libraries) run on
// a worker thread; progress and results come back through the UI bridge.
class CPluginsPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    struct Options {
        std::string pluginsFolder; // ends in '/'
        uint32_t runningQt = 0;
        // True for a library this run has loaded: it is not deleted.
        std::function<bool(const std::string& path)> loadedThisRun;
    };

    CPluginsPage(QWidget* parent, UiBridge& bridge, Options options);
    ~CPluginsPage() override;

    bool Store() override { return true; }
    QList<QWidget*> NotChanges() const override;

    void RebuildLocalList();
    void ToggleSelected();
    void DeleteSelected();
    void FetchList();
    void DownloadSelected();

    QListWidget* LocalList() const { return local_; }
    QListWidget* ServerList() const { return server_; }
    QLabel* Status() const { return status_; }
    QLabel* SizeLabel() const { return size_; }
    QLabel* UpdateNote() const { return updateNote_; }
    QPushButton* DownloadListButton() const { return fetchList_; }
    QPushButton* DownloadButton() const { return download_; }
    bool Busy() const { return busy_; }

signals:
    // A transfer ended (after its result was shown).
    void transferEnded();

private:
    void OpenDescription(const std::string& file);
    void ServerSelectionChanged();
    void RunWorker(std::function<void()> work);
    void EndTransfer();
    void ShowConnectionError(const std::string& error);
    void ShowAlreadyInstalled();
    void ShowServerList();
    void ClearUpdate(const std::string& file);
    const CatalogueRecord* SelectedRecord() const;
    // The selected record is another build of an installed library.
    bool SelectedIsUpdate() const;

    UiBridge& bridge_;
    Options options_;
    std::vector<ListedPlugin> listed_;
    std::vector<CatalogueRecord> records_;
    std::vector<bool> updates_; // per record: another build of an installed library
    QListWidget* local_;
    QListWidget* server_;
    QLabel* size_;
    QLabel* updateNote_;
    QLabel* status_;
    QPushButton* toggle_;
    QPushButton* delete_;
    QPushButton* fetchList_;
    QPushButton* download_;
    bool busy_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::thread worker_;
};

// "More settings.": short names, versions in tab titles, and the base
// address of the catalogue.
class CPluginsMorePage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CPluginsMorePage(QWidget* parent);
    bool Store() override;

    QCheckBox* shortNames;
    QCheckBox* hideVersion;
    QLineEdit* catalogueUrl;
};

// "Proxy server.": the proxy for HTTP connections.
class CProxyPage : public setup_pages::SetupPage {
    Q_OBJECT
public:
    explicit CProxyPage(QWidget* parent);
    bool Store() override;

    QCheckBox* use;
    QLineEdit* server;
    QLineEdit* port;
};

} // namespace mornbell::plugins
